#include "PositionSetting.h"

#include "CommandSet.h"
#include "ControllerLink.h"
#include "NumberReading.h"
#include "StatusMonitor.h"
#include "dlgSetPosition.h"

#include <QLineEdit>

namespace vantik {

PositionSetting::PositionSetting(ControllerLink& link, StatusMonitor& monitor, MessageBox& messages,
                                 QWidget* window)
    : link_(link)
    , monitor_(monitor)
    , messages_(messages)
    , window_(window)
{
}

void PositionSetting::Run()
{
    if (!link_.bLinkReady())
        return;
    dlgSetPosition dialog(messages_, window_);
    dialog.exec();
    if (!dialog.OK)
        return;
    SetPosition(RoundToInt32(NumberValue(dialog.txtNewPosition->text())));
    monitor_.RefreshStatus();
}

void PositionSetting::SetPosition(std::int32_t position)
{
    link_.SendCommand(command::PositionPreset(monitor_.AxisNumber(), position));
}

} // namespace vantik
