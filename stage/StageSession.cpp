/*
 * Carries out the opening, checking, reading, moving, waiting and closing of one stage. Work on
 * the line is handed to turns_ as a function that receives the StageLine, and a turn that does not
 * run leaves the closed result its method began with. Readings go into record_, which knows
 * whether a move may still run and so whether a failure must be followed by Stop. A mark taken
 * when a call begins lets its end find out whether a Stop came in meanwhile.
 */
#include "StageSession.h"

#include "AxisConnection.h"
#include "DeviceHolders.h"
#include "MotionWait.h"
#include "MovePlanStart.h"
#include "MoveStart.h"

namespace vantik {

StageSession::StageSession(const LineChoice& choice, ProfileFiles files, AxisCheck check)
    : choice_(choice)
    , files_(std::move(files))
    , check_(check)
{
}

StageSession::~StageSession()
{
    Close();
}

QString StageSession::device() const
{
    std::lock_guard<std::mutex> lock(deviceMutex_);
    return device_;
}

bool StageSession::LinkReady()
{
    bool ready = false;
    turns_.OnLine([&](StageLine& line) { ready = line.link.bLinkReady(); });
    return ready;
}

// checked_ holds one bit for each axis: after axes 1 and 3 it is 2 | 8 = 10, and OnFirstUse checks
// neither again. OnChange compares the whole mask, which then holds just the last axis: after axis
// 3 it is 8, so axis 1 (bit 2) is checked, and axis 3 again after that.
bool StageSession::needsCheck(int axis) const
{
    const unsigned bit = 1u << axis;
    switch (check_) {
    case AxisCheck::ByCaller:
        return false;
    case AxisCheck::OnFirstUse:
        return (checked_ & bit) == 0;
    case AxisCheck::OnChange:
        return checked_ != bit;
    }
    return false;
}

void StageSession::noteChecked(int axis)
{
    const unsigned bit = 1u << axis;
    checked_ = check_ == AxisCheck::OnChange ? bit : checked_ | bit;
}

bool StageSession::StopIfOverdue(int axis, const AxisReading& reading)
{
    // Stop is called only for an axis found overdue, so true means both that it was and that Stop
    // reported success.
    return record_.Overdue(axis, reading) && Stop();
}

StageResult StageSession::readInTurn(StageLine& line, int axis)
{
    const AxisOutcome now = ReadAxis(line.stage, axis);
    record_.NoteReading(axis, now.reading);
    return ResultOf(now, line.link);
}

void StageSession::stopAfterFailure(StageLine& line, StageResult& result)
{
    StopAfterFailure(result, record_.AnyMayMove(), [&] { return turns_.SendStop(line); });
}

void StageSession::noteCutIn(StageResult& result, int axis, const StopMark& since)
{
    // Reported here: not again by a wait.
    if (CutIn(result, turns_.SourceSince(since)))
        record_.Reported({axis});
}

std::optional<Failure> StageSession::Open()
{
    return open(false);
}

std::optional<Failure> StageSession::Reopen()
{
    return open(true);
}

std::optional<Failure> StageSession::open(bool sameDevice)
{
    LinkResult opened{LinkError::NotReady, {}, {}};
    // The port's notifiers are made where it opens: on the thread that owns it.
    const bool ran = turns_.OnLine(
        turns_.StopsWritten(),
        [&](StageLine& line) {
            ControllerLink& link = line.link;
            // Taken before the port is opened, to be compared afterwards with the identity of what
            // was opened.
            const std::optional<DeviceIdentity> before = link.identity();
            // Without an earlier identity a reopen falls back to the choice made at construction:
            // the device path if there is one, otherwise the port number less one, so port 3 is
            // passed as 2.
            if (sameDevice && before)
                opened = link.Reopen();
            else
                opened = choice_.device.isEmpty() ? link.OpenPort(choice_.port - 1)
                                                  : link.OpenDevice(choice_.device);
            {
                // device() reads this copy under the same lock and needs no turn on the line.
                std::lock_guard<std::mutex> lock(deviceMutex_);
                device_ = link.devicePath();
            }
            // Another controller: what ours was doing does not run there.
            if (opened.ok() && link.identity() != before)
                record_.Forget();
            // Cleared even when opening failed, so that no axis counts as checked on the strength
            // of an earlier connection.
            checked_ = 0;
            // A move whose link failed may still run: Stop before anything else.
            if (opened.ok() && record_.AnyMayMove())
                turns_.SendStop(line);
        },
        LineTurns::Where::StageThread);
    if (!ran)
        return ClosedResult().failure;
    if (!opened.ok()) {
        Failure failure = PortFailure(opened);
        // Which program, so that the operator knows what to end.
        if (failure.kind == FailureKind::PortInUse)
            failure.holder = DescribeHolders(failure.device);
        return failure;
    }
    return std::nullopt;
}

StageResult StageSession::Connect(int axis)
{
    // This stays the answer if the turn does not run; the other calls on the line begin the same
    // way.
    StageResult result = ClosedResult();
    turns_.OnLine(turns_.StopsWritten(),
                  [&](StageLine& line) { result = connectInTurn(line, axis); });
    return result;
}

StageResult StageSession::connectInTurn(StageLine& line, int axis)
{
    const AxisOutcome connected = OutcomeOf(ConnectAxis(line.stage, axis));
    record_.NoteReading(axis, connected.reading);
    StageResult result = ResultOf(connected, line.link);
    // A failed check is not noted, so the next call that needs one makes it again.
    if (result.ok())
        noteChecked(axis);
    stopAfterFailure(line, result);
    return result;
}

StageResult StageSession::checkInTurn(StageLine& line, int axis)
{
    if (!needsCheck(axis))
        return {};
    // A check that was not needed succeeds with no reading, as above. Callers tell the two cases
    // apart by the reading: Read then makes its own, while a move or preset is started without
    // one.
    return connectInTurn(line, axis);
}

StageResult StageSession::CheckAxis(int axis)
{
    StageResult result = ClosedResult();
    turns_.OnLine(turns_.StopsWritten(),
                  [&](StageLine& line) { result = checkInTurn(line, axis); });
    return result;
}

StageResult StageSession::Read(int axis, std::optional<StopMark> since)
{
    StageResult result = ClosedResult();
    turns_.OnLine(turns_.StopsWritten(), [&](StageLine& line) {
        result = checkInTurn(line, axis);
        // A check that has just been made brought a reading with it, and the axis is not asked
        // twice.
        if (result.ok() && !result.reading) {
            result = readInTurn(line, axis);
            stopAfterFailure(line, result);
        }
        // Not the wait's report: a move halted before it still ends the next wait as stopped.
        if (since)
            CutIn(result, turns_.SourceSince(*since));
    });
    return result;
}

std::optional<ProfileReading> StageSession::ProfileOf(int axis) const
{
    // Profiles are looked up by port number, so a stage chosen by its device path has none here.
    if (!choice_.device.isEmpty())
        return std::nullopt;
    return ReadAxisProfile(files_, choice_.port, axis);
}

StageResult StageSession::Move(int axis, const MoveOrder& order, const MoveOptions& options)
{
    // Taken before the profile is read and the axis checked, so that a Stop at any later point of
    // the call is noticed. Both turns and the wait use this same mark.
    const StopMark since = options.since.value_or(Mark());
    const std::optional<ProfileReading> reading = options.profile ? options.profile : ProfileOf(axis);
    // An order that can be refused without the stage costs no exchange on the line.
    if (const std::optional<Failure> refused = RefusedAnywhere(order, reading))
        return Failed(*refused);
    const AxisProfile profile = reading ? reading->profile : AxisProfile{};
    StageResult checked = ClosedResult();
    // The check has a turn of its own because it can take time: calledOff and sendBy are asked
    // after it, just before the turn that starts the move.
    turns_.OnLine(since.written, [&](StageLine& line) {
        checked = checkInTurn(line, axis);
        noteCutIn(checked, axis, since);
    });
    if (!checked.ok())
        return checked;
    if (options.calledOff && options.calledOff()) {
        return Failed(MakeFailure(FailureKind::Interrupted,
                                  QStringLiteral("called off before the move went out")),
                      checked.reading);
    }
    if (options.sendBy && Clock::now() > *options.sendBy)
        return Failed(TooSlow(), checked.reading);
    StageResult result = ClosedResult();
    turns_.OnLine(since.written, [&](StageLine& line) {
        // The test above cannot cover the time spent waiting for this turn or in the exchanges
        // before the move, so the limit also holds inside the turn.
        turns_.SendOnlyUntil(options.sendBy);
        result = StartAtRest(line, record_, axis, order, profile, checked.reading);
        // Asked while the limit is still set. The limit is then lifted, so that it does not bear
        // on the refresh or on later turns.
        const bool late = turns_.SendByPassed();
        turns_.SendOnlyUntil(std::nullopt);
        if (late) {
            result = Failed(TooSlow(), result.reading);
            return;
        }
        if (result.ok() && options.refreshAfterStart)
            RefreshAfterStart(line, record_, axis, result, options.refreshBy);
        // Read anew, as the refresh may have found the port gone. noteCutIn relies on it to tell a
        // command held back by a Stop from a lost line, and so has to come after.
        result.lineGone = !line.link.CanSendStop();
        noteCutIn(result, axis, since);
        stopAfterFailure(line, result);
    });
    if (result.ok() && order.kind == MoveOrder::Kind::Jog && options.hold)
        return HoldJog(*this, axis, *options.hold, options.waiting.onRefresh, since);
    // A jog is not waited for even if wait is set; it is followed only through hold, above.
    if (!result.ok() || !options.wait || order.kind == MoveOrder::Kind::Jog)
        return result;
    StageResult ended = OneOf(waitAll({axis}, options.waiting, since), axis);
    // The wait's result knows nothing of the start, so these two are carried over from it.
    ended.started = true;
    ended.target = result.target;
    return ended;
}

StageResult StageSession::Preset(int axis, std::int32_t position, std::optional<StopMark> since)
{
    const StopMark base = since.value_or(Mark());
    StageResult result = ClosedResult();
    turns_.OnLine(base.written, [&](StageLine& line) {
        result = checkInTurn(line, axis);
        if (result.ok()) {
            // The check's reading serves as the one the axis is tested by. After a preset that
            // went out, the axis is read again, so that the result shows the position as it now
            // stands.
            const AxisOutcome preset = PresetPosition(line.stage, axis, position, result.reading);
            result = preset.ok() ? readInTurn(line, axis) : ResultOf(preset, line.link);
        }
        noteCutIn(result, axis, base);
        stopAfterFailure(line, result);
    });
    return result;
}

StageResult StageSession::Wait(int axis, const WaitRequest& request)
{
    return OneOf(WaitAll({axis}, request), axis);
}

AxesResult StageSession::WaitAll(const std::vector<int>& axes, const WaitRequest& request,
                                 std::optional<StopMark> since)
{
    return waitAll(axes, request, since.value_or(Mark()));
}

AxesResult StageSession::waitAll(const std::vector<int>& axes, const WaitRequest& request,
                                 const StopMark& since)
{
    // A Stop that halted a move of one of them before this wait: it ends as that Stop did.
    StopSource earlier = StopSource::None;
    const std::vector<AxisToWait> waits = record_.TakeWaits(axes, &earlier);
    WaitOptions options;
    // Counted from here, so time spent waiting for the line uses up the timeout too. Without a
    // timeout no deadline is set.
    if (request.timeout)
        options.deadline = Clock::now() + *request.timeout;
    options.cancelled = request.cancelled;
    options.refreshInterval = request.refreshInterval;
    options.onRefresh = request.onRefresh;
    bool lost = false;
    // Once one turn could not run, no other is tried, and what the wait returns is dropped below
    // in favour of the closed result.
    options.onLine = [&](const std::function<void()>& turn) {
        if (lost || !turns_.OnLine(since.written, [&](StageLine&) { turn(); }))
            lost = true;
    };
    // Filled in as closed beforehand, for the two early returns below and for a last turn that
    // does not run.
    AxesResult result;
    result.lineGone = true;
    result.failure = ClosedResult().failure;
    // Only touched within the line's turns.
    StageLine* held = nullptr;
    turns_.OnLine([&](StageLine& line) { held = &line; });
    if (!held)
        return result;
    options.stop = [&] { return turns_.SendOwnStop(*held); };
    // Whoever moved them, this wait stops them on its way out: a caller's StopCutIn may too.
    const MoveRecord::Watch watch(record_, axes);
    const AxesOutcome outcome = WaitUntilAllStopped(held->stage, waits, options);
    if (lost)
        return result;
    turns_.OnLine([&](StageLine& line) {
        for (const auto& [axis, reading] : outcome.readings)
            record_.NoteReading(axis, reading);
        // A Stop since the mark comes before one that had halted a move earlier; the earlier one
        // counts only if there is no newer.
        StopSource source = turns_.SourceSince(since);
        if (source == StopSource::None)
            source = earlier;
        // E carries no axis: every axis has had its Stop.
        if (outcome.ended.stopSent)
            record_.NoteStopped();
        // What this wait has reported is not reported again.
        record_.Reported(axes);
        result = WaitResultOf(outcome, axes.size(), source, line.link);
    });
    return result;
}

void StageSession::Close(MovesAtClose moves)
{
    // The destructor calls Close even after a caller has done so; a close that may not begin ends
    // here.
    if (!turns_.BeginClose())
        return;
    // The count is taken before the test and the Stop request. If it was 4 and is 5 in the final
    // turn, a move slipped in after them, and a further Stop goes out for it.
    const std::uint64_t movesBefore = record_.MovesSent();
    if (record_.AnyMayMove() && moves == MovesAtClose::Stop)
        turns_.RequestStop();
    turns_.Finish([this, moves, movesBefore](StageLine& line) {
        // A move that went out meanwhile.
        if (moves == MovesAtClose::Stop && record_.MovesSent() != movesBefore)
            line.link.SendStop();
    });
}

} // namespace vantik
