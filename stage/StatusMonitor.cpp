/*
 * Selects an axis on the controller, asks for its status and position, and shows the answers in
 * the window's text fields. Opening a port leads to selecting the axis, which leads to a refresh
 * of both fields. Each exchange is a command followed by its reply on the one shared link, so the
 * order of sends and receives matters.
 */
#include "StatusMonitor.h"

#include "CommandSet.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace vantik {

StatusMonitor::StatusMonitor(WindowFields& fields, ControllerLink& link)
    : fields_(fields)
    , link_(link)
{
}

void StatusMonitor::PortSelection()
{
    if (link_.OpenPort(fields_.cmbCommport->currentIndex()))
        AxisSelection();
    else
        ShowText(fields_.txtStatus, QStringLiteral("Commport cannot be opened"));
}

void StatusMonitor::AxisSelection()
{
    // Deliberately the port's state, not the link's: an open port whose link failed still
    // gets the refresh, which reports the broken link.
    if (!link_.PortOpen())
        return;
    link_.SendCommand(AxisPrefix());
    RefreshStatus();
}

int StatusMonitor::AxisNumber() const
{
    return SelectedItemData(fields_.cmbAxis);
}

QString StatusMonitor::AxisPrefix() const
{
    return command::AxisSelect(AxisNumber());
}

void StatusMonitor::linkFailed(const QString& reason)
{
    // Marks the link as down as well as showing the reason, so the failure outlasts the text in
    // the field.
    link_.SetLinkState(false);
    ShowText(fields_.txtStatus, reason);
}

void StatusMonitor::UpdateStatus()
{
    if (!link_.SendCommand(command::AxisCheck(AxisNumber())))
        return linkFailed(QStringLiteral("Commport transmission error has occured"));
    std::int16_t status = 0;
    if (!link_.ReceiveStatus(status))
        return linkFailed(QStringLiteral("RS232C receiving error occurrence"));
    // The first reply only tells whether the axis can be selected; the status shown comes from the
    // second query, which reuses the same variable.
    if (!AxisSelectable(status))
        return linkFailed(QStringLiteral("Axis selection is impossible"));
    link_.SendCommand(command::AxisStatus(AxisNumber()));
    if (!link_.ReceiveStatus(status))
        return linkFailed(QStringLiteral("RS232C receiving error occurrence"));
    ShowText(fields_.txtStatus, AxisStatusText(status));
}

std::int32_t StatusMonitor::ReadPosition()
{
    link_.SendCommand(command::PositionQuery(AxisNumber()));
    QString reply;
    // A failed read gives 0, which a caller cannot tell from an axis standing at 0.
    return link_.ReceiveText(reply) ? PositionValue(reply) : 0;
}

void StatusMonitor::RefreshStatus()
{
    UpdateStatus();
    // Runs even when UpdateStatus failed, so the position field is rewritten on every refresh.
    ShowText(fields_.txtPosition, QString::number(ReadPosition()));
}

bool StatusMonitor::WaitForStop()
{
    // The fields die with the window, which the dispatch below can close and destroy.
    const QPointer<QPushButton> window(fields_.btnClose);
    fields_.btnClose->setEnabled(false);
    for (;;) {
        link_.SendCommand(command::AxisStatus(AxisNumber()));
        std::int16_t status = 0;
        // A missing reply ends the wait just as a stopped axis does: true from this method means
        // the window still exists, not that the axis is known to stand still.
        if (!link_.ReceiveStatus(status) || !AxisBusy(status))
            break;
        QCoreApplication::processEvents();
        // Once the window is gone neither fields_ nor its button may be touched, so this leaves
        // without enabling it again.
        if (!window)
            return false;
    }
    fields_.btnClose->setEnabled(true);
    return true;
}

} // namespace vantik
