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
    if (!connected.ok()) {
        PrintShellAnswer(connected, shell.json);
        return connected.exitStatus;
    }

    InputLines input(STDIN_FILENO);
    while (!watch.caught()) {
        const std::optional<QString> line = input.takeLine();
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
        const QString trimmed = line->trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        const ParseOutcome parsed = ParseShellLine(trimmed, defaults);
        if (parsed.kind == ParseOutcome::Kind::Help) {
            WriteLine(stdout, ShellHelpText());
            continue;
        }
        if (parsed.kind != ParseOutcome::Kind::Run) {
            PrintShellAnswer(RefusalAnswer(parsed), shell.json);
            continue;
        }
        const Answer answer = session.Run(parsed.request);
        PrintShellAnswer(answer, shell.json);
        if (answer.signal != 0)
            return answer.exitStatus; // the move it interrupted has been stopped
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
            PrintShellAnswer(interrupted, shell.json);
        }
    }
    return watch.caught() ? exit_status::ForSignal(watch.caught()) : exit_status::kSuccess;
}

} // namespace vantik::cli
