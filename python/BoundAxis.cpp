/*
 * Turns calls on one axis into exchanges of the controller's session, and failed results into
 * Python exceptions. Beyond the shared controller it keeps just the axis number: the speed lives
 * in the controller and is read afresh for each movement. OrderOf builds a movement's order first,
 * so a refused number raises before the session is asked to move. Waiting and stopping go through
 * the controller, which makes its own checks; the profile lookups do not ask for an open
 * controller.
 */
#include "BoundAxis.h"

#include "Errors.h"
#include "Numbers.h"
#include "ProfileMoves.h"

namespace vantik::python {

BoundAxis::BoundAxis(std::shared_ptr<BoundController> controller, int axis)
    : controller_(std::move(controller))
    , axis_(axis)
{
}

AxisReading BoundAxis::Refresh()
{
    controller_->RequireOpen();
    // Copied while the interpreter lock is held: the lambda runs without it, when another Python
    // thread may run.
    const int axis = axis_;
    const StageResult now = Interruptible([&] { return controller_->session().Read(axis); });
    if (now.failure)
        RaiseFailure(*now.failure, now.lineGone);
    return *now.reading;
}

bool BoundAxis::IsMoving()
{
    return AxisBusy(Refresh().statusByte);
}

std::optional<std::int32_t> BoundAxis::Move(TypedMove typed, const QString& field, bool wait,
                                            std::optional<double> timeoutSeconds)
{
    controller_->RequireOpen();
    typed.speed = speed();
    FieldNames names;
    names.amount = field;
    const OrderOutcome order = OrderOf(typed, names);
    controller_->RaiseRefusal(order.refused);
    const std::optional<AxisReading> last =
        controller_->Move(axis_, *order.order, wait, timeoutSeconds);
    if (!wait)
        return std::nullopt;
    // The controller's Move has raised for a failure by now, so a waited move must come back with
    // a reading here.
    return last->position;
}

void BoundAxis::Jog(Direction direction)
{
    controller_->RequireOpen();
    TypedMove typed;
    typed.kind = MoveOrder::Kind::Jog;
    typed.speed = speed();
    typed.direction = direction;
    const OrderOutcome order = OrderOf(typed, FieldNames{});
    controller_->RaiseRefusal(order.refused);
    const int axis = axis_;
    StageSession& session = controller_->session();
    // Kept apart from the result, which may be that of the refresh: a jog that went out counts as
    // moved even when its refresh failed.
    bool sent = false;
    const StageResult result = Interruptible([&] {
        MoveOptions options;
        options.wait = false;
        StageResult started = session.Move(axis, *order.order, options);
        sent = started.started;
        // The refresh that shows a plain jog runs; one that fails stops it. Toward a limit it
        // went out as a step, which stops by itself.
        return started.ok() && !started.target ? session.Read(axis) : started;
    });
    if (sent)
        controller_->NoteMoved(axis);
    controller_->Check(result, axis);
}

std::optional<AxisProfile> BoundAxis::Profile() const
{
    const std::optional<ProfileReading> reading = controller_->session().ProfileOf(axis_);
    if (!reading)
        return std::nullopt;
    if (!reading->ok())
        RaiseFailure(BadProfile(*reading->error), false);
    return reading->profile;
}

AxisProfile BoundAxis::ScaledProfile() const
{
    const std::optional<ProfileReading> reading = controller_->session().ProfileOf(axis_);
    // RefusedInUnits gets the optional itself and must refuse an empty one too, as the return
    // dereferences it.
    RaiseIf(RefusedInUnits(reading));
    return reading->profile;
}

std::int32_t BoundAxis::Wait(std::optional<double> timeoutSeconds)
{
    return controller_->Wait({axis_}, timeoutSeconds).at(axis_);
}

void BoundAxis::Stop()
{
    controller_->Stop();
}

std::int32_t BoundAxis::SetPosition(std::int32_t position)
{
    controller_->RequireOpen();
    const int axis = axis_;
    const StageResult preset =
        Interruptible([&] { return controller_->session().Preset(axis, position); });
    controller_->Check(preset, axis);
    return preset.reading->position;
}

} // namespace vantik::python
