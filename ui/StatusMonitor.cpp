#include "StatusMonitor.h"

#include "AxisConnection.h"
#include "MotionWait.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace vantik {

StatusMonitor::StatusMonitor(WindowFields& fields, WindowLink& link, Stage& stage,
                             StageCutIn& stops)
    : fields_(fields)
    , link_(link)
    , stage_(stage)
    , stops_(stops)
{
}

void StatusMonitor::PortSelection()
{
    if (link_.OpenPort(fields_.cmbCommport->currentIndex()))
        AxisSelection();
    else
        ShowText(fields_.txtStatus, PortNotOpenedText());
}

void StatusMonitor::AxisSelection()
{
    // Deliberately the port's state, not the link's: an open port whose link failed still
    // gets the refresh, which reports the broken link.
    if (!link_.link().PortOpen())
        return;
    show(ConnectAxis(stage_, AxisNumber()));
}

int StatusMonitor::AxisNumber() const
{
    return SelectedItemData(fields_.cmbAxis);
}

void StatusMonitor::showStatus(const StatusReading& reading)
{
    if (!reading.ok()) {
        link_.Report(reading.link);
        // The reason replaces the generic text that the broken link leaves.
        link_.SetLinkState(false);
    }
    ShowText(fields_.txtStatus, reading.text);
}

void StatusMonitor::RefreshStatus()
{
    show(stage_.RefreshStatus(AxisNumber()));
}

void StatusMonitor::show(const Readout& readout)
{
    // The timer runs exactly while the axis is driven; a refresh that fails then stops the axis
    // before any box can hold the operator up.
    const bool failedNow =
        (!readout.status.ok() && readout.status.failure != StatusReading::Failure::NotSent) ||
        readout.position.link.brokeTheLink();
    if (failedNow && fields_.Timer1->isActive())
        stops_.Stop();
    // No event runs during the exchanges, so showing their results afterwards, in their order,
    // looks to the operator as showing each at once.
    showStatus(readout.status);
    link_.Report(readout.position.link);
    ShowText(fields_.txtPosition, QString::number(readout.position.position));
}

bool StatusMonitor::WaitForStop()
{
    // The fields die with the window, which the dispatch below can close and destroy.
    const QPointer<QPushButton> window(fields_.btnClose);
    fields_.btnClose->setEnabled(false);
    WaitOptions options;
    // Served between polls: Timer1 refreshes, and a handler that fails while the axis moves
    // sends Stop itself. The move reads the axis once its controls are back.
    options.abandoned = [&window] {
        QCoreApplication::processEvents();
        return window.isNull();
    };
    options.refreshInterval.reset();
    options.readAtRest = false;
    options.stopWhenFoundFailed = false;
    options.chosenAxis = [this] { return AxisNumber(); };
    options.stop = [this] { return stops_.Stop(); };
    const AxisOutcome outcome = WaitUntilStopped(stage_, AxisNumber(), options);
    if (outcome.failure == AxisOutcome::Failure::Abandoned)
        return false;
    link_.Report(outcome.link); // after the wait's Stop: the move may still run
    fields_.btnClose->setEnabled(true);
    return true;
}

} // namespace vantik
