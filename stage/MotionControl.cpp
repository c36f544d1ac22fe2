/*
 * Turns presses and releases of the move buttons into controller commands, by the selected move
 * style. Style 0 jogs from Press until Release calls Stop; in the other styles Press does nothing,
 * and Release sends the move and then waits for its end. Timer1 is started with each movement, and
 * bMoving_ holds back MayUnload during the wait. Both paths check the number fields before a
 * movement goes out.
 */
#include "MotionControl.h"

#include "CommandSet.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <chrono>
#include <thread>

namespace vantik {
namespace {

constexpr int kJogRefreshMs = 100;
constexpr int kMoveRefreshMs = 300;
constexpr std::chrono::milliseconds kOriginPause{100};

struct FieldRule {
    QLineEdit* WindowFields::*field;
    std::int32_t low;
    std::int32_t high;
    const char* pressMessage; // null: not examined on press
    const char* releaseMessage;
};

// In the order they are checked; the first that fails is the one reported.
const FieldRule kFieldRules[] = {
    {&WindowFields::txtLSpeed, 10, 9999, "The Initial speed is erroneous",
     "The initial speed is erroneous"},
    {&WindowFields::txtRate, 1, 9999, "The Acceleration rate is erroneous",
     "The acceleration speed is erroneous"},
    {&WindowFields::txtSpeed, 1, 999999, "The driving speed is erroneous",
     "The driving speed is erroneous"},
    {&WindowFields::txtStep, 0, 8000000, nullptr, "The travelling range is erroneous"},
};

// A button number other than 0 counts as minus.
Direction direction(int button)
{
    return button == 0 ? Direction::Plus : Direction::Minus;
}

} // namespace

MotionControl::MotionControl(WindowFields& fields, ControllerLink& link, StatusMonitor& monitor,
                             MessageBox& messages, FieldCheck numberCheck)
    : fields_(fields)
    , link_(link)
    , monitor_(monitor)
    , messages_(messages)
    , numberCheck_(std::move(numberCheck))
{
}

bool MotionControl::fieldsValid(Path path)
{
    for (const FieldRule& rule : kFieldRules) {
        const char* message = path == Path::Press ? rule.pressMessage : rule.releaseMessage;
        // A press skips txtStep, since a jog does not use the travelling range.
        if (!message)
            continue;
        if (!numberCheck_(fields_.*rule.field, rule.low, rule.high)) {
            messages_.show({QString::fromLatin1(message), MessageIcon::None, QString()});
            return false;
        }
    }
    return true;
}

SpeedProfile MotionControl::profile() const
{
    return {fields_.txtLSpeed->text(), fields_.txtRate->text(), fields_.txtSpeed->text()};
}

void MotionControl::Press(int i)
{
    // The style is tested first, so a press in another style shows no message; the release checks
    // the fields then.
    if (SelectedMoveStyle(fields_) != 0 || !fieldsValid(Path::Press))
        return;
    link_.SendCommand(command::ContinuousJog(monitor_.AxisNumber(), profile(), direction(i)));
    fields_.Timer1->setInterval(kJogRefreshMs);
    fields_.Timer1->start();
}

void MotionControl::pauseBetweenOriginCommands()
{
    // Elapsed time, not the time of day; and no event may run meanwhile.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + kOriginPause;
    for (Clock::time_point now = Clock::now(); now < end; now = Clock::now())
        std::this_thread::sleep_for(end - now);
}

void MotionControl::Release(int i)
{
    const int style = SelectedMoveStyle(fields_);
    // A jog ends here without a field check, so that an erroneous number cannot keep Stop from
    // going out.
    if (style == 0)
        return Stop();
    if (!fieldsValid(Path::Release))
        return;
    const int axis = monitor_.AxisNumber();
    if (style == 1) {
        link_.SendCommand(
            command::StepMove(axis, profile(), fields_.txtStep->text(), direction(i)));
    } else {
        // Sleeping between the two commands keeps this thread from serving Timer1 or the buttons
        // before the origin return is out.
        link_.SendCommand(command::OriginType(axis, SelectedItemData(fields_.cmbOrg)));
        pauseBetweenOriginCommands();
        link_.SendCommand(command::OriginReturn(axis, profile()));
    }
    // Set before the wait, so that MayUnload already refuses when WaitForStop begins.
    bMoving_ = true;
    link_.SetControlsEnabled(false);
    fields_.Timer1->setInterval(kMoveRefreshMs);
    fields_.Timer1->start();
    if (!monitor_.WaitForStop())
        return;
    bMoving_ = false;
    link_.SetControlsEnabled(true);
    fields_.Timer1->stop();
    monitor_.RefreshStatus();
}

void MotionControl::Stop()
{
    link_.SendCommand(command::Stop());
    bMoving_ = false;
    fields_.Timer1->stop();
    monitor_.RefreshStatus();
}

void MotionControl::Close()
{
    // With the port closed no Stop is sent, and bMoving_ keeps its value.
    if (link_.PortOpen())
        Stop();
}

void MotionControl::Unload()
{
    // The timer stops first, so that no tick follows once the port is closed.
    fields_.Timer1->stop();
    if (link_.PortOpen())
        link_.ClosePort();
}

} // namespace vantik
