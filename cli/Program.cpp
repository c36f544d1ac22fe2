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
        std::fputs(HelpText().toUtf8().constData(), stdout);
        return exit_status::kSuccess;
    case ParseOutcome::Kind::Version:
        WriteLine(stdout, VersionText());
        return exit_status::kSuccess;
    case ParseOutcome::Kind::Refused:
        PrintAnswer(RefusalAnswer(parsed), request.json);
        return exit_status::kBadUsage;
    case ParseOutcome::Kind::Run:
        break;
    }
    if (request.command == Command::Ports) {
        WriteLine(stdout, request.json ? QString::fromUtf8(PortsReportJson()) : PortsReportText());
        return exit_status::kSuccess;
    }
    if (request.command == Command::Shell)
        return RunShell(request);

    // Watching before the port opens: from here on a signal stops a moving axis first.
    SignalWatch watch;
    LiveLine live(true);
    Session session(request.target, watch, live, Session::JogMode::UntilEnded);
    const Answer answer = session.Run(request);
    PrintAnswer(answer, request.json);
    if (answer.ok() && watch.caught())
        return exit_status::ForSignal(watch.caught());
    return answer.exitStatus;
}

} // namespace vantik::cli
