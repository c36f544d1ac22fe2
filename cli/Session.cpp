#include "Session.h"

#include "AnswerFormat.h"
#include "ArgumentRules.h"
#include "FailureAnswers.h"
#include "StopThroughHolder.h"

#include <algorithm>
#include <map>

namespace vantik::cli {
namespace {

// For readAfterStop: after a Stop that was sent, either kind leaves open whether the axis obeyed.
bool noReply(FailureKind kind)
{
    return kind == FailureKind::NoStatusReply || kind == FailureKind::NoTextReply;
}

// A profile that is missing, unreadable or without a scale leaves the answer as it is; it does not
// turn it into a failure.
Answer withProfile(Answer answer, const std::optional<ProfileReading>& reading)
{
    if (reading && reading->ok() && reading->profile.hasScale())
        answer.profile = reading->profile;
    return answer;
}

Answer about(Answer answer, Command command, int axis)
{
    answer.command = command;
    answer.axis = axis;
    return answer;
}

Answer about(const Failure& failure, Command command, int axis)
{
    return about(FailureAnswer(failure), command, axis);
}

// A call ended by this command's own hand: a signal or a stop line between two exchanges, or
// the Stop that a signal cut in with (this program's, as the command never asks the core).
bool calledOffHere(const std::optional<Failure>& failure, StopSource source)
{
    return failure &&
           (failure->kind == FailureKind::Interrupted ||
            (failure->kind == FailureKind::Stopped && source == StopSource::ThisProgram));
}

} // namespace

Session::Session(const LineChoice& target, const SignalWatch& watch, LiveLine& live, JogMode jogMode)
    : session_(target, ProfileFiles::Standard(), AxisCheck::OnChange)
    , watch_(watch)
    , stopOnSignal_([this] { return watch_.interruption() != 0; })
    , live_(live)
    , jogMode_(jogMode)
{
}

// A background jog would have nobody left to end it, so closing stops it. In the other mode a move
// started with noWait is meant to run on.
Session::~Session()
{
    session_.Close(jogMode_ == JogMode::InBackground ? StageSession::MovesAtClose::Stop
                                                     : StageSession::MovesAtClose::Leave);
}

void Session::setJogging(int axis)
{
    joggingAxis_ = axis;
    if (axis == 0) {
        jogHold_.reset();
        return;
    }
    jogSince_ = request_.value_or(session_.Mark());
    if (!jogHold_)
        jogHold_.emplace();
}

void Session::noteJogStopped()
{
    if (Jogging() && session_.StopSince(jogSince_) != StopSource::None)
        setJogging(0);
}

// The result must hold a failure, since it is dereferenced unchecked. The result's own reading
// only fills in where the failure brought none.
Answer Session::failed(const StageResult& result, Command command, int axis)
{
    if (result.stopSent)
        setJogging(0);
    Answer failure = about(*result.failure, command, axis);
    if (!failure.reading)
        failure.reading = result.reading;
    return failure;
}

std::optional<Answer> Session::open()
{
    if (session_.LinkReady())
        return std::nullopt;
    // After a failure, only the device the shell had open: the port may lead elsewhere now.
    if (const std::optional<Failure> failure = session_.Reopen())
        return FailureAnswer(*failure);
    // A jog whose link failed may still run: opening has sent Stop first.
    setJogging(0);
    return std::nullopt;
}

std::optional<Answer> Session::connect(int axis)
{
    if (std::optional<Answer> failure = open())
        return failure;
    const StageResult checked = session_.CheckAxis(axis);
    if (!checked.ok())
        return failed(checked, Command::Status, axis);
    return std::nullopt;
}

Answer Session::answer(Command command, int axis, const AxisReading& reading) const
{
    Answer a;
    a.command = command;
    a.axis = axis;
    a.reading = reading;
    // Without the test for 0, an answer that names no axis would count as jogging whenever no jog
    // is on.
    a.jogging = joggingAxis_ == axis && axis != 0;
    return a;
}

Answer Session::refreshed(Command command, int axis)
{
    const StageResult now = session_.Read(axis, request_);
    if (!now.ok())
        return failed(now, command, axis);
    return answer(command, axis, *now.reading);
}

std::vector<Answer> Session::Run(const Request& request)
{
    noteJogStopped();
    // A Stop since the request began ends each call of it as stopped; Stop's own reads are not.
    if (request.command != Command::Stop)
        request_ = session_.Mark();
    std::vector<Answer> answers =
        request.axes.empty() ? std::vector<Answer>{run(request)} : runOnList(request);
    request_.reset();
    noteJogStopped();
    return answers;
}

Answer Session::run(const Request& request)
{
    const int axis = request.axis;
    if (Jogging() && ChangesTheAxis(request.command))
        return about(JoggingRefusal(), request.command, axis);
    if (request.command == Command::Stop)
        return stop({axis}).front();
    const std::optional<ProfileReading> profile = session_.ProfileOf(axis);
    if (request.command == Command::Profile) {
        if (profile && !profile->ok())
            return about(BadProfile(*profile->error), request.command, axis);
        Answer shown = about(Answer{}, request.command, axis);
        if (profile) {
            shown.profile = profile->profile;
            shown.profileFiles = ProfileFiles::Standard();
        }
        return shown;
    }
    return withProfile(execute(request), profile);
}

std::vector<Answer> Session::runOnList(const Request& request)
{
    // Stop and Wait treat the axes as a group; the other commands run once for each axis, in turn.
    switch (request.command) {
    case Command::Stop:
        return stop(request.axes);
    case Command::Wait:
        return waitOnList(request);
    default:
        break;
    }
    std::vector<Answer> answers;
    for (const int axis : request.axes) {
        Request one = request;
        one.axis = axis;
        one.axes.clear();
        answers.push_back(run(one));
        // For axes 1, 2 and 3, a lost line at 2 gives two answers, and 3 is not tried.
        if (!linkHeld(answers.back()))
            break;
    }
    return answers;
}

bool Session::linkHeld(const Answer& answer)
{
    // After an axis the controller cannot select the next one is read, on the port opened
    // again as the window does.
    return answer.ok() || !LeavesLineDown(answer.failure->kind);
}

Answer Session::execute(const Request& request)
{
    const int axis = request.axis;
    // The axis is checked by the call on it; a wait has no call of its own before it.
    if (std::optional<Answer> failure =
            request.command == Command::Wait ? connect(axis) : open())
        return about(*failure, request.command, axis);
    switch (request.command) {
    case Command::Status:
    case Command::Position:
    case Command::Axis:
        // Checking the axis reads both; a later command of the shell reads them again.
        return refreshed(request.command, axis);
    case Command::SetPosition: {
        if (watch_.caught())
            return about(Interrupted(watch_.caught(), false), request.command, axis);
        const StageResult preset = session_.Preset(axis, request.position, request_);
        if (!preset.ok())
            return failed(preset, request.command, axis);
        return answer(request.command, axis, *preset.reading);
    }
    case Command::Wait: {
        const SignalWatch::SuspendHold hold;
        return finishMove(request.command, axis, request.timeoutSeconds);
    }
    case Command::Jog:
        return jog(request);
    case Command::Step:
    case Command::Origin:
    case Command::MoveTo:
    case Command::MoveBy:
    case Command::Goto:
        return move(request);
    case Command::Stop:
    case Command::Profile:
    case Command::Ports:
    case Command::Shell:
        break;
    }
    return about(UsageFailure(QStringLiteral("%1 is no command for the controller")
                                  .arg(CommandWord(request.command))),
                 request.command, 0);
}

// The list must not be empty, as its first axis is used unchecked; both callers see to that.
std::vector<Answer> Session::stop(const std::vector<int>& axes)
{
    // Stop before any query: it needs no reply, so a controller that has fallen silent gets it.
    if (std::optional<Answer> failure = open()) {
        // The list shares one answer here: for axes 1 and 2 it names axis 0, for axis 2 alone it
        // names 2.
        const HolderStopAnswer asked = StopThroughHolder(*failure->failure);
        // The holder's one Stop halts every axis; it reads none.
        Answer answer = about(asked.failure ? FailureAnswer(*asked.failure) : Answer{},
                              Command::Stop, axes.size() == 1 ? axes.front() : 0);
        answer.holder = asked.holder;
        return {withProfile(answer, session_.ProfileOf(axes.front()))};
    }
    // If Stop could not be sent, the jog still counts as running, and the axes are read all the
    // same.
    const bool sent = session_.Stop();
    if (sent)
        setJogging(0);
    std::vector<Answer> answers;
    for (const int axis : axes) {
        // Only now the profile: Stop goes out before any file is read.
        answers.push_back(withProfile(readAfterStop(axis, sent), session_.ProfileOf(axis)));
        if (!linkHeld(answers.back()))
            break;
    }
    return answers;
}

Answer Session::readAfterStop(int axis, bool sent)
{
    std::optional<Answer> after = open();
    if (!after)
        after = refreshed(Command::Stop, axis);
    if (after->ok())
        return *after;
    if (sent && noReply(after->failure->kind))
        return about(StopUnconfirmed(*after->failure), Command::Stop, axis);
    return about(*after, Command::Stop, axis);
}

Answer Session::move(const Request& request)
{
    const int axis = request.axis;
    const SignalWatch::SuspendHold hold;
    MoveOptions options;
    options.wait = !request.noWait;
    options.since = request_;
    WaitShown shown;
    options.waiting = waitRequest(shown, request.timeoutSeconds);
    // Asked to end before the axis moved: it stays where it is.
    options.calledOff = [this] { return watch_.caught() != 0; };
    StageResult moved = session_.Move(axis, request.order, options);
    live_.erase();
    if (calledOffHere(moved.failure, moved.stopSource))
        moved.failure = moved.started ? calledOff(shown) : Interrupted(watch_.caught(), false);
    if (!moved.ok())
        return failed(moved, request.command, axis);
    if (!request.noWait)
        return answer(request.command, axis, *moved.reading);
    Answer moving = about(Answer{}, request.command, axis);
    moving.moving = true;
    moving.target = moved.target;
    return moving;
}

WaitRequest Session::waitRequest(WaitShown& shown, std::optional<double> timeoutSeconds)
{
    WaitRequest wait;
    wait.timeout = DurationOf(timeoutSeconds);
    wait.cancelled = [this, &shown] {
        if (watch_.interruption() == 0)
            shown.stopLine = stopRequested_ && stopRequested_();
        return watch_.interruption() != 0 || shown.stopLine;
    };
    wait.onRefresh = [this, &shown](int axis, const AxisReading& reading) {
        shown.lines[axis] = ReadingText(axis, reading);
        QStringList line(shown.lines.begin()->second);
        for (auto each = std::next(shown.lines.begin()); each != shown.lines.end(); ++each)
            line << each->second;
        live_.show(line.join(QStringLiteral("; ")));
    };
    return wait;
}

Failure Session::calledOff(const WaitShown& shown) const
{
    return shown.stopLine ? StoppedByLine() : Interrupted(watch_.interruption(), true);
}

// Connects the axes one by one, then waits for all of them together. If the line is lost while
// connecting, there is no wait: for axes 1, 2 and 3 with the loss at 2, only 2 gets an answer.
std::vector<Answer> Session::waitOnList(const Request& request)
{
    std::map<int, Answer> notConnected;
    std::vector<int> connected;
    bool lineHeld = true;
    for (const int axis : request.axes) {
        if (std::optional<Answer> failure = connect(axis)) {
            notConnected.emplace(axis, about(*failure, request.command, axis));
            lineHeld = linkHeld(*failure);
            if (!lineHeld)
                break;
            continue;
        }
        connected.push_back(axis);
    }
    std::vector<Answer> waited;
    if (lineHeld && !connected.empty()) {
        // An axis that could not be selected has left the link to be opened again.
        if (std::optional<Answer> failure = open()) {
            for (const int axis : connected)
                notConnected.emplace(axis, about(*failure, request.command, axis));
        } else {
            const SignalWatch::SuspendHold hold;
            waited = finishMoves(request.command, connected, request.timeoutSeconds);
        }
    }
    // Puts the failures and the waited answers back into the order of the request; an axis found
    // in neither is left out.
    std::vector<Answer> answers;
    for (const int axis : request.axes) {
        if (const auto failure = notConnected.find(axis); failure != notConnected.end())
            answers.push_back(withProfile(failure->second, session_.ProfileOf(axis)));
        for (const Answer& answer : waited) {
            if (answer.axis == axis)
                answers.push_back(withProfile(answer, session_.ProfileOf(axis)));
        }
    }
    return answers;
}

std::vector<Answer> Session::finishMoves(Command command, const std::vector<int>& axes,
                                         std::optional<double> timeoutSeconds)
{
    WaitShown shown;
    const AxesResult ended = session_.WaitAll(axes, waitRequest(shown, timeoutSeconds), request_);
    live_.erase();
    // A wait of the shell during its jog: that jog has had its Stop too.
    if (ended.stopSent)
        setJogging(0);
    std::optional<Failure> failure = ended.failure;
    // A Stop that ended their moves before the wait: every axis answers so.
    const bool stopped = failure && failure->kind == FailureKind::Stopped;
    if (calledOffHere(failure, ended.stopSource))
        failure = calledOff(shown);
    std::vector<Answer> answers;
    for (const int axis : axes) {
        const auto reading = ended.readings.find(axis);
        const bool halted =
            std::find(ended.halted.begin(), ended.halted.end(), axis) != ended.halted.end();
        // An axis that came to rest before the wait ended otherwise has its answer.
        if (!failure || (reading != ended.readings.end() && !halted && !stopped)) {
            answers.push_back(answer(command, axis, reading->second));
            continue;
        }
        Answer failed = about(*failure, command, axis);
        if (axis != ended.failedAxis)
            failed.reading.reset(); // the failure's reading is its own axis's
        if (!failed.reading && reading != ended.readings.end())
            failed.reading = reading->second;
        answers.push_back(failed);
    }
    return answers;
}

Answer Session::jog(const Request& request)
{
    const int axis = request.axis;
    const SignalWatch::SuspendHold hold;
    MoveOptions options;
    options.since = request_;
    options.calledOff = [this] { return watch_.caught() != 0; };
    const bool inBackground = jogMode_ == JogMode::InBackground && !request.jogSeconds;
    if (inBackground) {
        options.refreshAfterStart = true; // one that fails has stopped the jog
    } else {
        JogHold held;
        held.lasting = DurationOf(request.jogSeconds);
        held.pause = [this](std::chrono::milliseconds pause) {
            return watch_.wait(pause) == SignalWatch::Woke::Signal;
        };
        options.hold = held;
        options.waiting.onRefresh = [this](int jogged, const AxisReading& reading) {
            live_.show(ReadingText(jogged, reading));
        };
    }
    StageResult jogged = session_.Move(axis, request.order, options);
    live_.erase();
    if (jogged.failure && jogged.failure->kind == FailureKind::Interrupted)
        jogged.failure = jogged.started ? Interrupted(watch_.interruption(), true)
                                        : Interrupted(watch_.caught(), false);
    if (inBackground && jogged.started)
        setJogging(axis);
    if (!jogged.ok())
        return failed(jogged, request.command, axis);
    if (inBackground && !AxisBusy(jogged.reading->statusByte))
        setJogging(0);
    return answer(request.command, axis, *jogged.reading);
}

void Session::RefreshJog()
{
    noteJogStopped();
    if (!Jogging())
        return;
    // A refresh that fails has stopped the jog, or left it running as far as anyone knows
    // when the port could not take the Stop: it then counts as jogging.
    const StageResult now = session_.Read(joggingAxis_);
    // A signal or Ctrl-Z, whose Stop may have cut in on this read: the way out that follows
    // answers for the jog.
    if (watch_.interruption() != 0)
        return;
    if (now.ok() ? !AxisBusy(now.reading->statusByte) : now.stopSent)
        setJogging(0);
}

Answer Session::StopJog()
{
    // Kept because setJogging clears the member before the reading needs it. Call this only while
    // Jogging() holds.
    const int axis = joggingAxis_;
    if (session_.Stop())
        setJogging(0);
    return refreshed(Command::Stop, axis);
}

} // namespace vantik::cli
