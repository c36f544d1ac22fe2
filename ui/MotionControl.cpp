#include "MotionControl.h"

#include "ArgumentRules.h"
#include "NumberCheck.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

namespace vantik {
namespace {

Direction direction(int button)
{
    return button == 0 ? Direction::Plus : Direction::Minus;
}

QLineEdit* fieldOf(const WindowFields& f, MoveField field)
{
    switch (field) {
    case MoveField::InitialSpeed:
        return f.txtLSpeed;
    case MoveField::Rate:
        return f.txtRate;
    case MoveField::DrivingSpeed:
        return f.txtSpeed;
    case MoveField::StepPulses:
        break;
    }
    return f.txtStep;
}

} // namespace

MotionControl::MotionControl(WindowFields& fields, WindowLink& link, Stage& stage,
                             StageCutIn& stops, StatusMonitor& monitor, MessageBox& messages,
                             ProfileGuard& guard)
    : fields_(fields)
    , link_(link)
    , stage_(stage)
    , stops_(stops)
    , monitor_(monitor)
    , messages_(messages)
    , guard_(guard)
{
}

int MotionControl::port() const
{
    // The first entry, index 0, is port 1; with nothing selected, index -1 gives 0.
    return fields_.cmbCommport->currentIndex() + 1;
}

bool MotionControl::fieldsValid(MovePath path)
{
    const MoveFields typed{fields_.txtLSpeed->text(), fields_.txtRate->text(),
                           fields_.txtSpeed->text(), fields_.txtStep->text()};
    const std::optional<FieldRule> refused = FirstRefusedField(path, typed);
    if (!refused)
        return true;
    // Comes before the box, since show may not return until the box is dismissed.
    SelectForRetyping(fieldOf(fields_, refused->name));
    messages_.show({QString::fromLatin1(refused->message(path)), MessageIcon::None, QString()});
    return false;
}

SpeedProfile MotionControl::profile() const
{
    // Reads the fields afresh, so fieldsValid has to pass first.
    return PlainSpeed({fields_.txtLSpeed->text(), fields_.txtRate->text(), fields_.txtSpeed->text()});
}

void MotionControl::Press(int i)
{
    if (SelectedMoveStyle(fields_) != 0 || !fieldsValid(MovePath::Press))
        return;
    const int axis = monitor_.AxisNumber();
    MoveOrder jog;
    jog.kind = MoveOrder::Kind::Jog;
    jog.direction = direction(i);
    const std::optional<MovePlan> plan = guard_.Plan(port(), axis, jog);
    if (!plan)
        return;
    if (plan->jog)
        stage_.Jog(axis, profile(), direction(i));
    else // stops at the soft limit by itself, even if the release never comes
        stage_.Step(axis, profile(), QString::number(*plan->pulses), plan->direction);
    fields_.Timer1->setInterval(Stage::kJogRefresh);
    fields_.Timer1->start();
}

void MotionControl::Release(int i)
{
    const int style = SelectedMoveStyle(fields_);
    if (style == 0)
        return Stop();
    if (!fieldsValid(MovePath::Release))
        return;
    const int axis = monitor_.AxisNumber();
    MoveOrder order;
    order.direction = direction(i);
    if (style == 1) {
        order.pulses = PlainDecimal(fields_.txtStep->text());
        if (!guard_.Plan(port(), axis, order))
            return;
        stage_.Step(axis, profile(), order.pulses, order.direction);
    } else {
        order.kind = MoveOrder::Kind::Origin;
        if (!guard_.Plan(port(), axis, order))
            return;
        stage_.ReturnToOrigin(axis, profile(), SelectedItemData(fields_.cmbOrg));
    }
    bMoving_ = true;
    link_.SetControlsEnabled(false);
    fields_.Timer1->setInterval(Stage::kMoveRefresh);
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
    stops_.Stop();
    bMoving_ = false;
    fields_.Timer1->stop();
    monitor_.RefreshStatus();
}

void MotionControl::Close()
{
    if (link_.link().PortOpen())
        Stop();
}

void MotionControl::Unload()
{
    // The timer goes first, so that no later tick finds the port closed.
    fields_.Timer1->stop();
    if (link_.link().PortOpen())
        link_.ClosePort();
}

} // namespace vantik
