// vantik: the stage controller from the command line, for scripts and for a person at a
// terminal.

#include "Program.h"
#include "StandardStreams.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    vantik::cli::HoldStandardDescriptors();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vantik"));
    return vantik::cli::RunProgram(QCoreApplication::arguments().mid(1));
}
