/*
 * Turns the words of a command line, or of one shell line, into a checked Request or a refusal
 * naming the word to blame. Two tables hold the grammar: the parser, the word lists and the small
 * lookups about a command read them, while the help texts are written by hand. Parser reads the
 * words once from left to right, keeping numeric options as text, then checks them in finish,
 * because which options are allowed depends on the command, and the command may come after them.
 * Refusals are returned, not thrown, and the first one met ends the parse.
 */
#include "CommandLine.h"

#include "ArgumentRules.h"

#include <QRegularExpression>
#include <algorithm>

namespace vantik::cli {
namespace {

// Picks which of the two flags of a command row counts, and whether options that concern the whole
// shell are refused.
enum class Context { CommandLine, ShellLine };

using Kind = MoveOrder::Kind;

// One row of the grammar. Rows are filled by position, so a field added in the middle shifts the
// values of every row below.
struct KnownCommand {
    Command command;
    const char* word;
    // Also the word shown in the usage line and, for a movement, the name a refused amount is
    // reported under.
    const char* argument; // null: takes none
    bool onCommandLine;
    bool inShell;
    // Empty for commands that build no move order; finish then checks and keeps only the speed.
    std::optional<Kind> move; // the movement it is
    bool changesTheAxis;      // a movement, or the counter of an axis that must be at rest
    // Decides whether --no-wait and --timeout are accepted. Jog is a movement but has false here:
    // it has no end of its own to wait for.
    bool waited;              // a movement waited for unless --no-wait
    bool axisList;            // takes --axis 1,2,3
};

// The row order is also the order in which the word lists give the commands. A command needs its
// row here to be recognised at all.
const KnownCommand kCommands[] = {
    {Command::Status, "status", nullptr, true, true, {}, false, false, true},
    {Command::Position, "position", nullptr, true, true, {}, false, false, true},
    {Command::Step, "step", "PULSES", true, true, Kind::Step, true, true, false},
    {Command::Origin, "origin", "TYPE", true, true, Kind::Origin, true, true, false},
    {Command::Jog, "jog", "+|-", true, true, Kind::Jog, true, false, false},
    {Command::Stop, "stop", nullptr, true, true, {}, false, false, true},
    {Command::SetPosition, "set-position", "N", true, true, {}, true, false, false},
    {Command::Wait, "wait", nullptr, true, true, {}, false, false, true},
    {Command::MoveTo, "move-to", "X", true, true, Kind::MoveTo, true, true, false},
    {Command::MoveBy, "move-by", "DX", true, true, Kind::MoveBy, true, true, false},
    {Command::Goto, "goto", "NAME", true, true, Kind::Goto, true, true, false},
    {Command::Profile, "profile", nullptr, true, true, {}, false, false, false},
    {Command::Axis, "axis", "N", false, true, {}, false, false, false},
    {Command::Ports, "ports", nullptr, true, false, {}, false, false, false},
    {Command::Shell, "shell", nullptr, true, false, {}, false, false, false},
};

// Falls back to the first row for a Command without a row. Such a command would pass for status:
// no change to the axis, and an axis list accepted.
const KnownCommand& knownOf(Command command)
{
    for (const KnownCommand& known : kCommands) {
        if (known.command == command)
            return known;
    }
    return kCommands[0];
}

enum class Option {
    Port,
    Device,
    Axis,
    InitialSpeed,
    Rate,
    Speed,
    For,
    Timeout,
    NoWait,
    Json,
    Help,
    Version
};

// A row of the option table. An option with takesValue false refuses a value even in the form
// --json=1.
struct KnownOption {
    Option option;
    const char* name;
    bool takesValue;
    bool inShell; // otherwise it concerns the whole shell and is given when starting it
};

// The short form -h has no row: parseWords rewrites it to --help before looking here.
const KnownOption kOptions[] = {
    {Option::Port, "--port", true, false},
    {Option::Device, "--device", true, false},
    {Option::Axis, "--axis", true, true},
    {Option::InitialSpeed, "--initial-speed", true, true},
    {Option::Rate, "--rate", true, true},
    {Option::Speed, "--speed", true, true},
    {Option::For, "--for", true, true},
    {Option::Timeout, "--timeout", true, true},
    {Option::NoWait, "--no-wait", false, true},
    {Option::Json, "--json", false, false},
    {Option::Help, "--help", false, false},
    {Option::Version, "--version", false, false},
};

// The names a refused speed is reported under, spelled as the user typed them. A movement works on
// a copy in which finish sets the amount's name.
const FieldNames kFieldNames{QStringLiteral("--initial-speed"), QStringLiteral("--rate"),
                             QStringLiteral("--speed"), {}};

// The request in this outcome is a blank one; parse puts the json flag back afterwards.
ParseOutcome refused(const Failure& refusal)
{
    ParseOutcome outcome;
    outcome.kind = ParseOutcome::Kind::Refused;
    outcome.refusal = refusal;
    return outcome;
}

ParseOutcome usage(const QString& message)
{
    return refused(MakeFailure(FailureKind::Usage, message));
}

// Bridges the checks, which return a failure or nothing, to the parser's steps, which return an
// outcome or nothing. Nothing means carry on.
std::optional<ParseOutcome> refusedBy(const std::optional<Failure>& refusal)
{
    if (!refusal)
        return std::nullopt;
    return refused(*refusal);
}

// Only a full name matches: --time does not stand for --timeout. The pointer leads into the static
// table and stays valid.
const KnownOption* findOption(const QString& name)
{
    for (const KnownOption& known : kOptions) {
        if (name == QLatin1String(known.name))
            return &known;
    }
    return nullptr;
}

// A word that exists only in the other context gives null here too; finish asks a second time with
// the other context to tell the two cases apart.
const KnownCommand* findCommand(const QString& word, Context context)
{
    for (const KnownCommand& known : kCommands) {
        if (word == QLatin1String(known.word) &&
            (context == Context::CommandLine ? known.onCommandLine : known.inShell))
            return &known;
    }
    return nullptr;
}

// Holds the state of one parse. The option texts and flags are not cleared between calls, so each
// line gets a new Parser.
class Parser {
public:
    // The speed starts from the defaults, so an option replaces its own field alone: with --rate
    // 300 the initial and driving speeds stay as they were.
    Parser(Context context, const Request& defaults)
        : context_(context)
        , request_(defaults)
        , typedSpeed_(defaults.order.speed)
    {
    }

    ParseOutcome parse(const QStringList& words)
    {
        // Every outcome passes through here, whichever step ended the parse. A --json counts for a
        // refusal once it has been read, that is, when it stands before the refused word.
        ParseOutcome outcome = parseWords(words);
        outcome.request.json = request_.json; // a refusal answers in the form asked for too
        return outcome;
    }

private:
    ParseOutcome parseWords(const QStringList& words)
    {
        QStringList positional;
        bool optionsEnded = false;
        for (qsizetype i = 0; i < words.size(); ++i) {
            const QString& word = words[i];
            // A dash followed by a digit, a plus or a point starts a number, so -100 and -.5 need
            // no -- in front. A lone - is kept for jog.
            if (optionsEnded || !word.startsWith(QLatin1String("-")) || word == u'-' ||
                (word.size() > 1 && (word[1].isDigit() || word[1] == u'+' || word[1] == u'.'))) {
                positional << word; // -100 is a step, - a direction
                continue;
            }
            // The marker itself is dropped and all words after it are positional: goto -- --home
            // asks for the position named --home.
            if (word == QLatin1String("--")) {
                optionsEnded = true;
                continue;
            }
            QString name = word == QLatin1String("-h") ? QStringLiteral("--help") : word;
            std::optional<QString> value;
            // Splits at the first equals sign, so --port=2 becomes --port and 2. An empty value,
            // as in --device=, still counts as given, and the next word is not taken in its place.
            if (const qsizetype eq = name.indexOf(u'='); eq > 0) {
                value = name.mid(eq + 1);
                name.truncate(eq);
            }
            const KnownOption* known = findOption(name);
            if (!known)
                return usage(QStringLiteral("unknown option %1").arg(name));
            if (context_ == Context::ShellLine && !known->inShell)
                return usage(
                    QStringLiteral("%1 applies to the whole shell: give it when starting the shell")
                        .arg(name));
            if (known->takesValue && !value) {
                if (i + 1 >= words.size())
                    return usage(QStringLiteral("%1 needs a value").arg(name));
                // The next word is the value whatever it looks like, even with a leading dash, and
                // the increment keeps the loop from reading it again as a word of its own.
                value = words[++i];
            }
            if (!known->takesValue && value)
                return usage(QStringLiteral("%1 takes no value").arg(name));
            // Options without a value hand over an empty string, which take does not read for
            // them.
            if (const std::optional<ParseOutcome> stop =
                    take(known->option, value.value_or(QString())))
                return *stop;
        }
        // Comes before finish, so help and version need no command and no valid numbers. With both
        // given, help wins.
        if (help_)
            return {ParseOutcome::Kind::Help, request_, {}};
        if (version_)
            return {ParseOutcome::Kind::Version, request_, {}};
        return finish(positional);
    }

    // Stores an option; an outcome when it cannot be taken.
    std::optional<ParseOutcome> take(Option option, const QString& value)
    {
        switch (option) {
        case Option::Port:
            // Kept as text and checked in finish. An option given twice simply overwrites: the
            // last one counts.
            portText_ = value;
            break;
        case Option::Device:
            // finish tells that a device was given by its path not being empty, so an empty path
            // has to be refused here.
            if (value.isEmpty())
                return usage(QStringLiteral("--device needs the path of a serial device"));
            request_.target.device = value;
            break;
        case Option::Axis:
            axisText_ = value;
            break;
        case Option::InitialSpeed:
            typedSpeed_.initialSpeed = value;
            break;
        case Option::Rate:
            typedSpeed_.rate = value;
            break;
        case Option::Speed:
            typedSpeed_.drivingSpeed = value;
            break;
        case Option::For:
            forText_ = value;
            break;
        case Option::Timeout:
            timeoutText_ = value;
            break;
        case Option::NoWait:
            request_.noWait = true;
            break;
        case Option::Json:
            request_.json = true;
            break;
        case Option::Help:
            help_ = true;
            break;
        case Option::Version:
            version_ = true;
            break;
        }
        return std::nullopt;
    }

    // Runs once all the words are read. The command is settled first because the checks of the
    // axis list, the argument and the options all depend on it.
    ParseOutcome finish(const QStringList& positional)
    {
        if (positional.isEmpty())
            return usage(QStringLiteral("no command given; vantik --help lists them"));
        const KnownCommand* known = findCommand(positional[0], context_);
        if (!known) {
            // Tells a word of the other context from an unknown one: typing shell inside the shell
            // answers that it is on the command line only.
            const bool elsewhere =
                findCommand(positional[0], context_ == Context::ShellLine ? Context::CommandLine
                                                                          : Context::ShellLine);
            const char* where =
                context_ == Context::ShellLine ? "on the command line only" : "in the shell only";
            return usage(elsewhere
                             ? QStringLiteral("%1 is %2").arg(positional[0], QLatin1String(where))
                             : QStringLiteral("unknown command %1").arg(positional[0]));
        }
        request_.command = known->command;
        // The count includes the command word: step 100 has two words, status one. Both a missing
        // and a surplus argument get the usage line, for example step PULSES.
        if (positional.size() != (known->argument ? 2 : 1)) {
            const QString form = known->argument
                                     ? QStringLiteral("%1 %2").arg(QLatin1String(known->word),
                                                                   QLatin1String(known->argument))
                                     : QLatin1String(known->word);
            return usage(QStringLiteral("usage: %1").arg(form));
        }
        if (portText_ && !request_.target.device.isEmpty())
            return usage(QStringLiteral("give --port or --device, not both"));
        // Without --port the port of the defaults stays in the request.
        if (portText_) {
            if (std::optional<ParseOutcome> bad =
                    refusedBy(CheckCount(Count::Port, *portText_, QStringLiteral("--port"),
                                         request_.target.port)))
                return *bad;
        }
        // Needs the command set above, since only some commands take a list.
        if (axisText_) {
            if (const std::optional<ParseOutcome> bad = takeAxes(*axisText_))
                return *bad;
        }
        // value(1) yields an empty string when there is no argument, where indexing would run past
        // the end. It comes after the axis option, so in axis 2 --axis 3 the argument is written
        // last and 2 stands.
        if (const std::optional<ParseOutcome> bad = takeArgument(positional.value(1)))
            return *bad;
        if (forText_) {
            if (request_.command != Command::Jog)
                return usage(QStringLiteral("--for goes with jog only"));
            double seconds = 0;
            if (std::optional<ParseOutcome> bad =
                    refusedBy(CheckSecondsText(Time::JogTime, *forText_, QStringLiteral("--for"), seconds)))
                return *bad;
            // Stays empty without --for, which tells a jog without a set time from a timed one.
            request_.jogSeconds = seconds;
        }
        const bool waitedMove = known->waited;
        if (request_.noWait && !waitedMove)
            return usage(
                QStringLiteral("--no-wait goes with step, origin, move-to, move-by and goto only"));
        // Wait is accepted here though it is no movement: it too can outlast its time.
        if (timeoutText_) {
            if (!waitedMove && request_.command != Command::Wait)
                return usage(QStringLiteral(
                    "--timeout goes with step, origin, move-to, move-by, goto and wait only"));
            // A move answered as soon as it is sent has no wait left to limit.
            if (request_.noWait)
                return usage(QStringLiteral("--timeout and --no-wait exclude each other"));
            double seconds = 0;
            if (std::optional<ParseOutcome> bad =
                    refusedBy(CheckSecondsText(Time::Timeout, *timeoutText_, QStringLiteral("--timeout"), seconds)))
                return *bad;
            request_.timeoutSeconds = seconds;
        }
        const std::optional<MoveOrder::Kind> kind = known->move;
        if (!kind) {
            // The speed options are checked as a step's, whatever the command.
            if (const std::optional<Failure> bad =
                    RefusedSpeed(MovePath::Release, typedSpeed_, kFieldNames))
                return refused(*bad);
            // Kept even for commands that move nothing: when this request serves as the defaults
            // of a later line, its Parser starts from this speed.
            request_.order.speed = PlainSpeed(typedSpeed_);
            return {ParseOutcome::Kind::Run, request_, {}};
        }
        // takeArgument has already stored the amount, type, direction or name; with the kind and
        // speed added, the typed move is complete for OrderOf.
        typed_.kind = *kind;
        typed_.speed = typedSpeed_;
        FieldNames names = kFieldNames;
        // Lets a refusal name the argument as the usage line does, such as PULSES for step.
        names.amount = QLatin1String(known->argument);
        const OrderOutcome order = OrderOf(typed_, names);
        if (order.refused)
            return refused(*order.refused);
        // Relies on OrderOf giving an order whenever it gives no refusal.
        request_.order = *order.order;
        return {ParseOutcome::Kind::Run, request_, {}};
    }

    // One axis, or a list of them for the commands that take one.
    std::optional<ParseOutcome> takeAxes(const QString& text)
    {
        std::vector<int> axes;
        // Empty parts are kept, so in 1,,2 the middle one goes through the same check as a number.
        // There is at least one part even for an empty text, which is why front() below has an
        // element.
        for (const QString& part : text.split(u',')) {
            int axis = 0;
            if (std::optional<ParseOutcome> bad =
                    refusedBy(CheckCount(Count::Axis, part, QStringLiteral("--axis"), axis)))
                return bad;
            // Compares the checked numbers, not the typed text. Each axis gets one answer, so a
            // repeated one is refused rather than dropped.
            if (std::find(axes.begin(), axes.end(), axis) != axes.end())
                return usage(QStringLiteral("--axis names axis %1 twice").arg(axis));
            axes.push_back(axis);
        }
        if (axes.size() > 1 && !TakesAxisList(request_.command))
            return usage(
                QStringLiteral("an axis list goes with status, position, wait and stop only"));
        // With a list, the single axis is the first one named.
        request_.axis = axes.front();
        // Filled only for two axes or more: --axis 2 gives axis 2 and an empty list, --axis 1,2,3
        // gives axis 1 and all three in the list.
        request_.axes = axes.size() > 1 ? axes : std::vector<int>{};
        return std::nullopt;
    }

    // Stores the argument where its command needs it. Step, origin and goto keep the text for
    // OrderOf to judge; the others are checked here. Commands without an argument fall to the
    // default.
    std::optional<ParseOutcome> takeArgument(const QString& argument)
    {
        switch (request_.command) {
        case Command::Step:
            typed_.pulses = argument;
            break;
        case Command::Origin:
            typed_.originType = argument;
            break;
        case Command::Jog:
            // Exactly one sign is taken: +100 is refused, as a jog has no length in pulses.
            if (argument != u'+' && argument != u'-')
                return usage(QStringLiteral("jog takes + or -"));
            typed_.direction = argument == u'+' ? Direction::Plus : Direction::Minus;
            break;
        case Command::SetPosition:
            return refusedBy(CheckPosition(argument, QStringLiteral("N"), request_.position));
        case Command::Axis:
            return refusedBy(CheckCount(Count::Axis, argument, QStringLiteral("N"), request_.axis));
        case Command::MoveTo:
        case Command::MoveBy: {
            const char* field = request_.command == Command::MoveTo ? "X" : "DX";
            // The number stays in the axis's unit: the parser is given no profile to turn it into
            // pulses.
            const std::optional<double> value = PlaceOrDistanceOf(argument);
            if (!value)
                return refused(MakeFailure(FailureKind::InvalidNumber,
                                           QStringLiteral("%1 takes a number in the axis's unit")
                                               .arg(CommandWord(request_.command)),
                                           QLatin1String(field)));
            typed_.value = *value;
            break;
        }
        case Command::Goto:
            typed_.name = argument;
            break;
        default:
            break;
        }
        return std::nullopt;
    }

    Context context_;
    Request request_;
    SpeedProfile typedSpeed_; // as given, until checked
    // Filled in two steps, by takeArgument and then by finish.
    TypedMove typed_;
    // Optional, so that an option not given differs from one given with empty text, which must
    // still reach its check.
    std::optional<QString> portText_;
    std::optional<QString> axisText_;
    std::optional<QString> forText_;
    std::optional<QString> timeoutText_;
    // Only noted while reading; acted on after the last word, so a bad option further on is still
    // refused.
    bool help_ = false;
    bool version_ = false;
};

} // namespace

// True for set-position as well as the movements, but false for stop, which must be able to reach
// an axis that is moving.
bool ChangesTheAxis(Command command)
{
    return knownOf(command).changesTheAxis;
}

// Also asked by the parser itself, so callers and grammar agree on which commands accept a list.
bool TakesAxisList(Command command)
{
    return knownOf(command).axisList;
}

QString CommandWord(Command command)
{
    return QLatin1String(knownOf(command).word);
}

// Starts from a default Request, which supplies whatever the arguments leave out.
ParseOutcome ParseCommandLine(const QStringList& arguments)
{
    return Parser(Context::CommandLine, Request{}).parse(arguments);
}

ParseOutcome ParseShellLine(const QString& line, const Request& defaults)
{
    // Blanks of every kind separate words, so a carriage return can never reach a command.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Empty parts are skipped, so leading blanks do no harm and a blank line is refused as having
    // no command. There is no quoting: an argument cannot contain a blank here.
    const QStringList words = line.split(blanks, Qt::SkipEmptyParts);
    // A word of the shell alone and not in the command table. Whatever follows it on the line is
    // ignored.
    if (words.value(0) == QLatin1String("help"))
        return {ParseOutcome::Kind::Help, defaults, {}};
    Request lineDefaults = defaults;
    // A time or an axis list belongs to the line that gave it. Left in, a list would turn a later
    // status without --axis into one over several axes. Axis and speeds do carry over.
    lineDefaults.jogSeconds.reset();
    lineDefaults.timeoutSeconds.reset();
    lineDefaults.axes.clear();
    return Parser(Context::ShellLine, lineDefaults).parse(words);
}

// Gives all options without a filter, since each one in the table is accepted on the command line.
GrammarWords CommandLineWords()
{
    GrammarWords words;
    for (const KnownCommand& known : kCommands) {
        if (known.onCommandLine)
            words.commands << QLatin1String(known.word);
    }
    for (const KnownOption& known : kOptions)
        words.options << QLatin1String(known.name);
    return words;
}

// Leaves out the options that parseWords refuses inside the shell, by the same flag.
GrammarWords ShellLineWords()
{
    GrammarWords words;
    for (const KnownCommand& known : kCommands) {
        if (known.inShell)
            words.commands << QLatin1String(known.word);
    }
    for (const KnownOption& known : kOptions) {
        if (known.inShell)
            words.options << QLatin1String(known.name);
    }
    return words;
}

// Not built from the tables: a new command or option needs its lines here as well. The default
// values and exit statuses are repeated as plain text and must follow the code.
QString HelpText()
{
    return QStringLiteral(
        "Usage: vantik [OPTIONS] COMMAND [ARGUMENT]\n"
        "Drives the axes of a Vantik stage controller on a serial port, with the traffic\n"
        "of vantik-control for the same action.\n"
        "\n"
        "Commands:\n"
        "  status           the axis status and position\n"
        "  position         the axis position alone\n"
        "  step PULSES      move by PULSES: +100 or 100 in plus, -100 in minus\n"
        "  origin TYPE      return to the mechanical origin by origin type TYPE\n"
        "  jog + | jog -    move until interrupted (Ctrl-C), or for --for SECONDS\n"
        "  stop             stop the axis; a port in use: through the program holding it\n"
        "  set-position N   preset the axis position counter to N\n"
        "  wait             wait until the axis is no longer busy\n"
        "  move-to X        move to X in the axis profile's unit (to the nearest pulse)\n"
        "  move-by DX       move by DX in the axis profile's unit\n"
        "  goto NAME        move to a named position of the axis profile\n"
        "  profile          the axis profile in effect and the file of each value; opens\n"
        "                   no port\n"
        "  ports            what ports 1 to 5 open, and the serial devices present\n"
        "  shell            read commands from standard input, one a line, and answer\n"
        "                   each with one line, over one open port\n"
        "\n"
        "Options:\n"
        "  --port N           the window's port number (default 1)\n"
        "  --device PATH      a serial device instead of a port number\n"
        "  --axis N           the axis (default 1); status, position, wait and stop take\n"
        "                     a list, --axis 1,2,3: one answer per axis in that order\n"
        "  --initial-speed N  initial speed in pulses per second (default 100)\n"
        "  --rate N           acceleration rate (default 200)\n"
        "  --speed N          driving speed in pulses per second (default 1000)\n"
        "  --for SECONDS      jog for this long, then stop\n"
        "  --timeout SECONDS  a move or wait: stop the axis and fail after this long\n"
        "                     (a step's or move's default: twice its profile's time plus\n"
        "                     5 s; an origin return's: 10 minutes; a wait's: none)\n"
        "  --no-wait          a move: answer as soon as it is sent\n"
        "  --json             answer with one JSON object a line\n"
        "  -h, --help         show this help\n"
        "  --version          show the version\n"
        "\n"
        "Numbers are whole numbers, checked as the window checks its fields; man vantik\n"
        "gives the ranges. A move goes only to an axis that is not busy.\n"
        "Axis profiles ($XDG_CONFIG_HOME/vantik/axes.conf, /etc/xdg/vantik/axes.conf) give\n"
        "a port's axis a unit, soft limits and named positions; no move leaves the limits,\n"
        "and a jog toward one goes out as the step to it. --device takes no profile.\n"
        "Exit status: 0 done; 1 the controller did not answer, the line broke, the axis\n"
        "cannot be selected or is busy, a move timed out or was stopped, or the answer\n"
        "could not be written; 2 invalid command line or number, or a move the profile\n"
        "refuses (no-profile, bad-profile, soft-limit, unknown-position): no move sent;\n"
        "3 the port cannot be opened; 128+N stopped by signal N (130 Ctrl-C, 143 SIGTERM,\n"
        "129 SIGHUP, 131 SIGQUIT), after sending Stop to an axis that was moving; 148 a\n"
        "move that Ctrl-Z stopped, once continued. With an axis list: the status of the\n"
        "first axis in the list whose answer is a failure, else 0 (or 128+N).\n"
        "Stop carries no axis: it halts every axis; stop --axis 1,2 sends it once.\n");
}

// Must stay free of line ends, as the shell answers each line with exactly one. The pieces join
// without a separator, so each carries its own trailing blank.
QString ShellHelpText()
{
    return QStringLiteral(
        "commands: status, position, step PULSES, origin TYPE, jog +|-, stop, "
        "set-position N, wait, move-to X, move-by DX, goto NAME, profile, axis N; options for "
        "one line: --axis (a list, --axis 1,2, for status, position, wait and stop: a line per "
        "axis), "
        "--initial-speed, --rate, --speed, --for, --timeout, --no-wait; while "
        "a move is waited for, stop stops it and any other line is answered axis-busy; end of "
        "input (Ctrl-D) ends the shell and stops a jog");
}

// VANTIK_VERSION has to be a string literal, because it is joined to the text at compile time.
QString VersionText()
{
    return QStringLiteral("vantik " VANTIK_VERSION);
}

} // namespace vantik::cli
