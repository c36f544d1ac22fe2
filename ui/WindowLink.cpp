/*
 * Keeps the window's controls in step with the controller link. Opening, closing and failed
 * exchanges all lead to SetLinkState(), which enables or disables the controls and, when the link
 * is lost, marks it not ready and changes the status text.
 */
#include "WindowLink.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace vantik {

WindowLink::WindowLink(WindowFields& fields, ControllerLink& link, MessageBox& messages)
    : fields_(fields)
    , link_(link)
    , messages_(messages)
{
}

bool WindowLink::OpenPort(int index)
{
    const LinkResult result = link_.OpenPort(index);
    if (result.ok()) {
        SetLinkState(true);
        return true;
    }
    // A failure with an empty box text is shown only through the controls.
    if (!result.box.text.isEmpty())
        messages_.show(result.box);
    SetLinkState(false);
    return false;
}

void WindowLink::ClosePort()
{
    if (link_.bLinkReady())
        SetLinkState(false);
    link_.ClosePort();
}

bool WindowLink::Report(const LinkResult& result)
{
    // A failure that leaves the link intact changes no control and shows no box; the caller learns
    // of it only from the return value.
    if (result.brokeTheLink()) {
        SetLinkState(false);
        if (!result.box.text.isEmpty())
            messages_.show(result.box);
    }
    return result.ok();
}

void WindowLink::SetLinkState(bool ready)
{
    // The order matters: this switches the axis and port lists off with the rest, and the next two
    // lines turn them back on, so a port can still be picked after a failure.
    SetControlsEnabled(ready);
    fields_.cmbAxis->setEnabled(true);
    fields_.cmbCommport->setEnabled(true);
    if (!ready)
        link_.MarkNotReady();
    // Stop needs no reply: a failed exchange must not take it from the operator.
    fields_.btnStop->setEnabled(ready || link_.CanSendStop());
    if (!ready) {
        ShowText(fields_.txtStatus, QStringLiteral("Movementis impossible"));
    }
}

void WindowLink::SetControlsEnabled(bool enabled)
{
    QWidget* const controls[] = {fields_.cmbCommport,     fields_.cmbAxis,
                                 fields_.optMoveStyle[0], fields_.optMoveStyle[1],
                                 fields_.optMoveStyle[2], fields_.txtStep,
                                 fields_.cmbOrg,          fields_.btnMove[0],
                                 fields_.btnMove[1],      fields_.btnSetPosition};
    for (QWidget* control : controls)
        control->setEnabled(enabled);
}

} // namespace vantik
