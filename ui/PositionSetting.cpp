/*
 * Asks for a number in a modal dialog, sends it to the selected axis as its position, then
 * refreshes the displays.
 */
#include "PositionSetting.h"

#include "NumberReading.h"
#include "Stage.h"
#include "StatusMonitor.h"
#include "dlgSetPosition.h"

#include <QLineEdit>

namespace vantik {

PositionSetting::PositionSetting(Stage& stage, StatusMonitor& monitor, MessageBox& messages,
                                 QWidget* window)
    : stage_(stage)
    , monitor_(monitor)
    , messages_(messages)
    , window_(window)
{
}

void PositionSetting::Run()
{
    if (!stage_.link().bLinkReady())
        return;
    dlgSetPosition dialog(messages_, window_);
    dialog.exec();
    // Leaving without OK sends nothing and skips the refresh.
    if (!dialog.OK)
        return;
    SetPosition(RoundToInt32(NumberValue(dialog.txtNewPosition->text())));
    monitor_.RefreshStatus();
}

void PositionSetting::SetPosition(std::int32_t position)
{
    // In a run from the button, the axis is read only after the dialog has closed.
    stage_.SetPosition(monitor_.AxisNumber(), position);
}

} // namespace vantik
