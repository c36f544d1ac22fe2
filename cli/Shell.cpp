#include "Shell.h"

#include "AnswerFormat.h"
#include "AnswerOutput.h"
#include "CommandLine.h"
#include "ExitStatus.h"
#include "FailureAnswers.h"
#include "InputLines.h"
#include "Session.h"

#include <unistd.h>

namespace vantik::cli {

int RunShell(const Request& shell)
{
    SignalWatch watch;
    LiveLine noLiveLine(false); // the shell answers in lines only
    Session session(shell.target, watch, noLiveLine, Session::JogMode::InBackground);
    Request defaults = shell;
    defaults.command = Command::Status;
    const Answer connected = session.Run(defaults);
    if (!connected.ok())
        return AfterWriting(PrintShellAnswer(connected, shell.json), connected.exitStatus);

    InputLines input(STDIN_FILENO);
    bool written = true; // false: nobody reads the answers any more, so the shell ends
    while (!watch.caught() && written) {
        if (watch.suspendRequested()) {
            // Ctrl-Z while a jog goes on: it ends with Stop, as a stop line would, then the
            // shell suspends; once continued it reads on.
            if (session.Jogging())
                session.StopJog();
            watch.SuspendIfRequested();
            continue;
        }
        const std::optional<InputLines::Line> line = input.takeLine();
        if (!line) {
            if (input.ended())
                break;
            const SignalWatch::Woke woke = watch.wait(
                session.Jogging() ? Stage::kJogRefresh : SignalWatch::kForever, input.fd());
            if (woke == SignalWatch::Woke::Input)
                input.readAvailable();
            else if (woke == SignalWatch::Woke::Timeout && session.Jogging())
                session.RefreshJog();
            continue;
        }
        if (line->tooLong) {
            written = PrintShellAnswer(LineTooLong(), shell.json);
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
        const Answer answer = session.Run(parsed.request);
        watch.SuspendIfRequested(); // the move that Ctrl-Z interrupted has been stopped
        written = PrintShellAnswer(answer, shell.json);
        if (answer.signal != 0 && watch.caught())
            return AfterWriting(written, answer.exitStatus); // the move it ended was stopped
        if (answer.ok() && parsed.request.command == Command::Axis)
            defaults.axis = parsed.request.axis;
    }
    if (session.Jogging()) {
        Answer stopped = session.StopJog();
        if (watch.caught()) {
            Answer interrupted = Interrupted(watch.caught(), true);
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
