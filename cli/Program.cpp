/*
 * Carries one command line from parsing to the exit status. Help, version, refused arguments, the
 * port report and the shell each return early; other commands run in a Session, and their answers
 * are printed in order once it has finished.
 */
#include "Program.h"

#include "AnswerFormat.h"
#include "AnswerOutput.h"
#include "CommandLine.h"
#include "ExitStatus.h"
#include "PortsReport.h"
#include "Session.h"
#include "Shell.h"

namespace vantik::cli {

int RunProgram(const QStringList& arguments)
{
    const ParseOutcome parsed = ParseCommandLine(arguments);
    const Request& request = parsed.request;
    switch (parsed.kind) {
    case ParseOutcome::Kind::Help:
        return AfterWriting(WriteLine(stdout, HelpText().chopped(1)), exit_status::kSuccess);
    case ParseOutcome::Kind::Version:
        return AfterWriting(WriteLine(stdout, VersionText()), exit_status::kSuccess);
    case ParseOutcome::Kind::Refused:
        PrintAnswer(RefusalAnswer(parsed), request.json);
        return exit_status::kBadUsage;
    case ParseOutcome::Kind::Run:
        break;
    }
    if (request.command == Command::Ports)
        return AfterWriting(WriteLine(stdout, request.json ? QString::fromUtf8(PortsReportJson())
                                                           : PortsReportText()),
                            exit_status::kSuccess);
    if (request.command == Command::Shell)
        return RunShell(request);

    // Watching before the port opens: from here on a signal stops a moving axis first.
    SignalWatch watch;
    // The session is given watch and live, so both are declared before it and destroyed after it.
    LiveLine live(true);
    Session session(request.target, watch, live, Session::JogMode::UntilEnded);
    const std::vector<Answer> answers = session.Run(request);
    watch.SuspendIfRequested(); // the move that Ctrl-Z interrupted has been stopped
    bool written = true;
    std::optional<int> failed; // an axis list: the first failure's status
    for (const Answer& answer : answers) {
        // PrintAnswer stands left of the && so that later answers are still printed after one
        // could not be written.
        written = PrintAnswer(answer, request.json) && written;
        if (!answer.ok() && !failed)
            failed = answer.exitStatus();
    }
    // A failed answer decides before a caught signal, and a signal before success: SIGINT with an
    // answer of status 1 gives 1, SIGINT with none failed gives 130.
    return AfterWriting(written, failed        ? *failed
                                 : watch.caught() ? exit_status::ForSignal(watch.caught())
                                                  : exit_status::kSuccess);
}

} // namespace vantik::cli
