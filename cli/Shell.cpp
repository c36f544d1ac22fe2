#include "Shell.h"

#include "AnswerFormat.h"
#include "AnswerOutput.h"
#include "CommandLine.h"
#include "ExitStatus.h"
#include "FailureAnswers.h"
#include "InputLines.h"
#include "Session.h"

#include <deque>
#include <unistd.h>

namespace vantik::cli {
namespace {

// A script's lines that are already there when a move starts wait their turn; only what comes
// later can stop the move. Bounded, so that an endless input cannot hold the move off.
constexpr int kMostReadsQueued = 256;

bool waited(const Request& request)
{
    switch (request.command) {
    case Command::Step:
    case Command::Origin:
    case Command::MoveTo:
    case Command::MoveBy:
    case Command::Goto:
        return !request.noWait;
    case Command::Wait:
        return true;
    default:
        return false;
    }
}

void queueWaitingLines(InputLines& input, const SignalWatch& watch,
                       std::deque<InputLines::Line>& queued)
{
    for (int reads = 0; reads < kMostReadsQueued; ++reads) {
        if (watch.wait(std::chrono::milliseconds(0), input.fd()) != SignalWatch::Woke::Input ||
            !input.readAvailable())
            break;
    }
    while (std::optional<InputLines::Line> line = input.takeLine())
        queued.push_back(*line);
}

} // namespace

int RunShell(const Request& shell)
{
    SignalWatch watch;
    LiveLine noLiveLine(false); // the shell answers in lines only
    Session session(shell.target, watch, noLiveLine, Session::JogMode::InBackground);
    Request defaults = shell;
    defaults.command = Command::Status;
    const Answer connected = session.Run(defaults).front();
    if (!connected.ok())
        return AfterWriting(PrintShellAnswer(connected, shell.json), connected.exitStatus());

    InputLines input(STDIN_FILENO);
    bool written = true; // false: nobody reads the answers any more, so the shell ends
    bool stopLineTaken = false;
    std::deque<InputLines::Line> queued;
    // While a move is waited for, the lines that come are answered at once, in their order,
    // and not run; a stop line ends the move, and is answered after it.
    session.StopWaitsWhen([&] {
        for (;;) {
            const std::optional<InputLines::Line> line = input.takeLine();
            if (!line) {
                if (input.ended() || watch.wait(std::chrono::milliseconds(0), input.fd()) !=
                                         SignalWatch::Woke::Input)
                    return false;
                input.readAvailable();
                continue;
            }
            if (line->tooLong) {
                written = PrintShellAnswer(FailureAnswer(LineTooLong()), shell.json) && written;
                continue;
            }
            const QString trimmed = line->text.trimmed();
            if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
                continue;
            const ParseOutcome parsed = ParseShellLine(trimmed, defaults);
            const bool run = parsed.kind == ParseOutcome::Kind::Run;
            if (run && parsed.request.command == Command::Stop) {
                stopLineTaken = true;
                return true;
            }
            Answer busy = FailureAnswer(BusyWhileWaiting());
            if (run) {
                busy.command = parsed.request.command;
                busy.axis = parsed.request.axis;
            }
            written = PrintShellAnswer(busy, shell.json) && written;
        }
    });
    // The end of input ends a jog as a signal does: its Stop does not wait for a slow reply.
    const auto refreshJog = [&] {
        const StageSession::StopCutIn stopAtEnd([&] {
            if (watch.interruption() != 0)
                return true;
            if (watch.wait(std::chrono::milliseconds(0), input.fd()) == SignalWatch::Woke::Input)
                input.readAvailable();
            return input.ended();
        });
        session.RefreshJog();
    };
    while (!watch.caught() && written) {
        if (watch.suspendRequested()) {
            // Ctrl-Z while a jog goes on: it ends with Stop, as a stop line would, then the
            // shell suspends; once continued it reads on.
            if (session.Jogging())
                session.StopJog();
            watch.SuspendIfRequested();
            continue;
        }
        std::optional<InputLines::Line> line;
        if (!queued.empty()) {
            line = queued.front();
            queued.pop_front();
        } else {
            line = input.takeLine();
        }
        if (!line) {
            if (input.ended())
                break;
            // Other programs' Stop requests are served meanwhile, by the session itself.
            const SignalWatch::Woke woke = watch.wait(
                session.Jogging() ? Stage::kJogRefresh : SignalWatch::kForever, input.fd());
            if (woke == SignalWatch::Woke::Input)
                input.readAvailable();
            else if (woke == SignalWatch::Woke::Timeout && session.Jogging())
                refreshJog();
            continue;
        }
        if (line->tooLong) {
            written = PrintShellAnswer(FailureAnswer(LineTooLong()), shell.json);
            continue;
        }
        const QString trimmed = line->text.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        const ParseOutcome parsed = ParseShellLine(trimmed, defaults);
        if (parsed.kind == ParseOutcome::Kind::Help) {
            written = WriteLine(stdout, ShellHelpText());
            continue;
        }
        if (parsed.kind != ParseOutcome::Kind::Run) {
            written = PrintShellAnswer(RefusalAnswer(parsed), shell.json);
            continue;
        }
        if (waited(parsed.request))
            queueWaitingLines(input, watch, queued);
        // One answer for each axis of the line.
        const std::vector<Answer> answers = session.Run(parsed.request);
        watch.SuspendIfRequested(); // the move that Ctrl-Z interrupted has been stopped
        for (const Answer& answer : answers)
            written = PrintShellAnswer(answer, shell.json) && written;
        if (stopLineTaken) {
            // The stop line's own answer: each axis as the refresh after Stop found it.
            stopLineTaken = false;
            for (const Answer& answer : answers) {
                Answer stopped;
                stopped.command = Command::Stop;
                stopped.axis = answer.axis;
                stopped.reading = answer.reading;
                stopped.profile = answer.profile;
                written = PrintShellAnswer(stopped, shell.json) && written;
            }
        }
        for (const Answer& answer : answers) {
            if (answer.failure && answer.failure->signal != 0 && watch.caught())
                return AfterWriting(written, answer.exitStatus()); // the move it ended was stopped
        }
        if (answers.front().ok() && parsed.request.command == Command::Axis)
            defaults.axis = parsed.request.axis;
    }
    if (session.Jogging()) {
        Answer stopped = session.StopJog();
        if (watch.caught()) {
            Answer interrupted = FailureAnswer(Interrupted(watch.caught(), true));
            interrupted.command = stopped.command;
            interrupted.axis = stopped.axis;
            interrupted.reading = stopped.reading;
            written = PrintShellAnswer(interrupted, shell.json) && written;
        }
    }
    return AfterWriting(written, watch.caught() ? exit_status::ForSignal(watch.caught())
                                                : exit_status::kSuccess);
}

} // namespace vantik::cli
