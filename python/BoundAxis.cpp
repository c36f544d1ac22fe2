/*
 * Turns the operations of one axis into calls on the controller's session and raises Python
 * exceptions for their failures. A movement is checked first (open controller, speed fields,
 * profile), then built as an order and passed to move(), which connects the axis if needed, starts
 * the order and may wait; Jog() drives the session itself because it adds a refresh. The count of
 * stops written is taken at the start of a request and handed on to its later steps, so that a
 * Stop sent in between is noticed.
 */
#include "BoundAxis.h"

#include "Errors.h"
#include "Numbers.h"
#include "ProfileMoves.h"

namespace vantik::python {
namespace {

// The fields as the window would hold them: no step size but the step's own is examined.
MoveFields fieldsOf(const SpeedProfile& speed, const QString& stepPulses = QStringLiteral("0"))
{
    return {speed.initialSpeed, speed.rate, speed.drivingSpeed, stepPulses};
}

} // namespace

BoundAxis::BoundAxis(std::shared_ptr<BoundController> controller, int axis)
    : controller_(std::move(controller))
    , axis_(axis)
{
}

AxisReading BoundAxis::Refresh()
{
    // A first use already connects and reads the axis, so its reading is returned without a second
    // exchange.
    if (const std::optional<AxisReading> connected = controller_->CheckOnFirstUse(axis_))
        return *connected;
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

std::optional<std::int32_t> BoundAxis::move(const MoveOrder& order, bool wait,
                                            std::optional<double> timeoutSeconds)
{
    const int axis = axis_;
    StageSession& session = controller_->session();
    // Taken before the first-use check, which may spend time on the line: a Stop written during
    // that check still counts against this move.
    const std::uint64_t base = session.StopsWritten();
    const std::optional<AxisReading> connected = controller_->CheckOnFirstUse(axis);
    const StageResult started =
        Interruptible([&] { return session.Start(axis, order, connected, base); });
    // Noted before Check(), so that a move that started stays in MovedAxes() even when Check()
    // raises.
    if (started.ok())
        controller_->NoteMoved(axis);
    controller_->Check(started, axis);
    if (!wait)
        return std::nullopt;
    return waitFrom(base, timeoutSeconds);
}

std::optional<std::int32_t> BoundAxis::Step(const QString& pulses, Direction direction, bool wait,
                                            std::optional<double> timeoutSeconds)
{
    controller_->RequireOpen();
    // The pulses are checked as typed text, and only then converted by PlainDecimal() for the
    // order.
    CheckMoveFields(MovePath::Release, fieldsOf(speed(), pulses), "pulses");
    Profile(); // an axis whose profile cannot be trusted is not moved at all
    MoveOrder order;
    order.speed = PlainSpeed(speed());
    order.pulses = PlainDecimal(pulses);
    order.direction = direction;
    return move(order, wait, timeoutSeconds);
}

std::optional<std::int32_t> BoundAxis::ReturnToOrigin(int originType, bool wait,
                                                      std::optional<double> timeoutSeconds)
{
    controller_->RequireOpen();
    CheckMoveFields(MovePath::Release, fieldsOf(speed()), "pulses");
    Profile();
    MoveOrder order;
    order.kind = MoveOrder::Kind::Origin;
    order.speed = PlainSpeed(speed());
    order.originType = originType;
    return move(order, wait, timeoutSeconds);
}

void BoundAxis::Jog(Direction direction)
{
    controller_->RequireOpen();
    CheckMoveFields(MovePath::Press, fieldsOf(speed()), "pulses");
    Profile();
    MoveOrder order;
    order.kind = MoveOrder::Kind::Jog;
    order.speed = PlainSpeed(speed());
    order.direction = direction;
    const int axis = axis_;
    StageSession& session = controller_->session();
    const std::uint64_t base = session.StopsWritten();
    const std::optional<AxisReading> connected = controller_->CheckOnFirstUse(axis);
    // Kept apart from the result, which may be that of the refresh: a jog that started but could
    // not be read afterwards must still be noted as moved.
    bool sent = false;
    const StageResult result = Interruptible([&] {
        StageResult started = session.Start(axis, order, connected, base);
        sent = started.ok();
        // The refresh that shows a plain jog runs; one that fails stops it. Toward a limit it
        // went out as a step, which stops by itself.
        return started.ok() && !started.target ? session.Read(axis) : started;
    });
    if (sent)
        controller_->NoteMoved(axis);
    controller_->Check(result, axis);
}

std::optional<std::int32_t> BoundAxis::MoveInUnits(MoveOrder order, bool wait,
                                                   std::optional<double> timeoutSeconds)
{
    controller_->RequireOpen();
    // Called for its exceptions only; the returned profile is not used here, and the order keeps
    // the units or name it came with.
    ScaledProfile();
    CheckMoveFields(MovePath::Release, fieldsOf(speed()), "pulses");
    order.speed = PlainSpeed(speed());
    return move(order, wait, timeoutSeconds);
}

std::optional<AxisProfile> BoundAxis::Profile() const
{
    const std::optional<ProfileReading> reading = controller_->session().ProfileOf(axis_);
    // No reading is not an error here: Step(), ReturnToOrigin() and Jog() go on without a profile,
    // while ScaledProfile() raises for it.
    if (!reading)
        return std::nullopt;
    if (!reading->ok())
        RaiseFailure(BadProfile(*reading->error), false);
    return reading->profile;
}

AxisProfile BoundAxis::ScaledProfile() const
{
    const std::optional<AxisProfile> profile = Profile();
    if (!profile)
        RaiseFailure(NoProfileForDevice(), false);
    // Any move of an axis without a scale is refused, naming its group.
    if (!profile->hasScale())
        RaiseFailure(PlanRefusal(PlanMoveBy(*profile, 0, 0)), false);
    return *profile;
}

std::int32_t BoundAxis::Wait(std::optional<double> timeoutSeconds)
{
    controller_->RequireOpen();
    const std::uint64_t base = controller_->session().StopsWritten();
    controller_->CheckOnFirstUse(axis_);
    return waitFrom(base, timeoutSeconds);
}

std::int32_t BoundAxis::waitFrom(std::uint64_t stopBase, std::optional<double> timeoutSeconds)
{
    // at() throws if the returned map lacks this axis, where operator[] would make up a position
    // of 0.
    return controller_->Wait({axis_}, stopBase, timeoutSeconds).at(axis_);
}

void BoundAxis::Stop()
{
    // No first-use check comes before it, so a Stop does not wait for an axis to be connected.
    controller_->Stop();
}

std::int32_t BoundAxis::SetPosition(std::int32_t position)
{
    const std::optional<AxisReading> connected = controller_->CheckOnFirstUse(axis_);
    const int axis = axis_;
    const StageResult preset =
        Interruptible([&] { return controller_->session().Preset(axis, position, connected); });
    controller_->Check(preset, axis);
    // Reached only when Check() did not raise. The position comes from the session's reading, not
    // from the argument.
    return preset.reading->position;
}

} // namespace vantik::python
