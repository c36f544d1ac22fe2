#include "AbruptEndAction.h"
#include "ProgramIdentity.h"
#include "TerminationSignals.h"
#include "VantikControl.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstring>

namespace {

// --help and --version answer without a display, as a script or a package check asks them.
bool asksOnlyForHelpOrVersion(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        for (const char* option : {"-h", "--help", "--help-all", "-v", "--version"}) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

// Answers --help and --version and refuses anything else; both end the program.
void processCommandLine(const QCoreApplication& app)
{
    QCoreApplication::setApplicationName(QStringLiteral("vantik-control"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VANTIK_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Operates a pulse-motor positioning stage through a Vantik controller on "
                       "serial port 1 to 5, in a window."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);
}

} // namespace

int main(int argc, char* argv[])
{
    if (asksOnlyForHelpOrVersion(argc, argv)) {
        QCoreApplication app(argc, argv);
        processCommandLine(app);
    }
    QApplication app(argc, argv);
    processCommandLine(app); // Qt has taken its own options, -platform and the like
    vantik::SetProgramIdentity();
    vantik::VantikControl window;
    vantik::TerminationSignals signalsEnd([&window] { window.EndOnRequest(); });
    vantik::AbruptEndAction displayLossStop([&window] { window.StopBeforeAbruptEnd(); });
    window.show();
    return app.exec();
}
