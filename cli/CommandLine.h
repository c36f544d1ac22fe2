#pragma once

#include "Failure.h"
#include "Request.h"

#include <QString>
#include <QStringList>

namespace vantik::cli {

// What a command line, or a line of the shell, asks for.
struct ParseOutcome {
    enum class Kind { Run, Help, Version, Refused };
    Kind kind = Kind::Run;
    Request request;
    // Refused: why (usage or invalid-number), naming the option or argument to blame.
    Failure refusal;
};

// The program's arguments, without the program's name. Every number is checked before
// anything is opened.
ParseOutcome ParseCommandLine(const QStringList& arguments);

// One line of the shell: the same command words and options, taken on top of defaults for
// this line alone; what concerns the whole shell (port, device, --json) cannot change here.
ParseOutcome ParseShellLine(const QString& line, const Request& defaults);

// The command words and option names of each context, for what documents them.
struct GrammarWords {
    QStringList commands;
    QStringList options;
};
GrammarWords CommandLineWords();
GrammarWords ShellLineWords();

QString HelpText();
QString ShellHelpText(); // one line
QString VersionText();

} // namespace vantik::cli
