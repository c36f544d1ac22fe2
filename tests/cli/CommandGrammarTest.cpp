// The grammar of the command line and of a shell line, in process: what each form asks for,
// what is refused and in which words; and that every command and option is documented.

#include "CommandLine.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace vantik;
using namespace vantik::cli;

namespace {

// Chooses the parser a row goes through: the two grammars share most words but differ in some
// commands and options.
enum class Where { CommandLine, ShellLine };

// What a request asks for, in the few words that tell requests apart.
QString described(const Request& r)
{
    // The parts are joined by a comma and a blank, as in "step, port 1, axis 1, +5, timeout 2.5".
    // The expected outcomes spell this out, so a change of wording or order here changes the rows
    // too.
    QStringList parts{CommandWord(r.command)};
    parts << (r.target.device.isEmpty() ? QStringLiteral("port %1").arg(r.target.port)
                                        : QStringLiteral("device ") + r.target.device);
    // axes is filled for a list of several axes only. For a single axis, even one given through
    // --axis, it stays empty and axis holds the number.
    if (r.axes.empty()) {
        parts << QStringLiteral("axis %1").arg(r.axis);
    } else {
        QStringList axes;
        for (const int axis : r.axes)
            axes << QString::number(axis);
        parts << QStringLiteral("axes ") + axes.join(u',');
    }
    // The direction is kept apart from the pulses, so the sign has to be put back. Zero pulses
    // show as +0.
    const QString sign = r.order.direction == Direction::Plus ? QStringLiteral("+") : QStringLiteral("-");
    // Commands that fall to the default carry no argument of their own to show; the shell's axis
    // command shows its number through the axis part above.
    switch (r.command) {
    case Command::Step:
        parts << sign + r.order.pulses;
        break;
    case Command::Jog:
        parts << sign;
        break;
    case Command::Origin:
        parts << QStringLiteral("type %1").arg(r.order.originType);
        break;
    case Command::SetPosition:
        parts << QString::number(r.position);
        break;
    case Command::MoveTo:
    case Command::MoveBy:
        // QString::number writes at most six significant digits here, so -1.5e-1 shows as -0.15. A
        // row with a longer number would be shown rounded.
        parts << QString::number(r.order.units);
        break;
    case Command::Goto:
        parts << r.order.name;
        break;
    default:
        break;
    }
    // The profile appears only when one of its three values differs from the default, so a row
    // without it also checks that the speeds were left alone.
    const SpeedProfile defaults = DefaultSpeedProfile();
    if (r.order.speed.initialSpeed != defaults.initialSpeed || r.order.speed.rate != defaults.rate ||
        r.order.speed.drivingSpeed != defaults.drivingSpeed)
        parts << QStringLiteral("profile %1/%2/%3")
                     .arg(r.order.speed.initialSpeed, r.order.speed.rate, r.order.speed.drivingSpeed);
    // Shown when the option was given, whatever its value: an optional that is set, not a number
    // above zero, decides.
    if (r.jogSeconds)
        parts << QStringLiteral("for %1").arg(*r.jogSeconds);
    if (r.timeoutSeconds)
        parts << QStringLiteral("timeout %1").arg(*r.timeoutSeconds);
    if (r.noWait)
        parts << QStringLiteral("no wait");
    if (r.json)
        parts << QStringLiteral("json");
    return parts.join(QStringLiteral(", "));
}

// "run" and the request, "help", "version", or the refusal's key and its words.
QString outcomeOf(const ParseOutcome& o)
{
    // There is no default case, so a compiler that warns of unhandled enum values points here when
    // a Kind is added.
    switch (o.kind) {
    case ParseOutcome::Kind::Run:
        return QStringLiteral("run: ") + described(o.request);
    case ParseOutcome::Kind::Help:
        return QStringLiteral("help");
    case ParseOutcome::Kind::Version:
        return QStringLiteral("version");
    case ParseOutcome::Kind::Refused:
        break;
    }
    // The key comes first, so a row checks both the machine-readable reason and the words a person
    // reads.
    return o.refusal.key() + QStringLiteral(": ") + FailureText(o.refusal);
}

// A file that cannot be opened gives an empty string, which the check for a non-empty document
// later turns into a failure.
QString readAll(const char* path)
{
    QFile file(QString::fromUtf8(path));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The words of a document that are not part of a longer word or option name.
bool mentions(const QString& text, const QString& word)
{
    // The hyphen counts as part of a word: "wait" is not found in "--no-wait", nor "--port" in
    // "--ports". A comma does not, so "1,2" is found in "1,2,3". The word is escaped to be matched
    // literally.
    const QRegularExpression alone(
        QStringLiteral("(?<![\\w-])%1(?![\\w-])").arg(QRegularExpression::escape(word)));
    return alone.match(text).hasMatch();
}

} // namespace

// Lets a QVariant hold Where, which a test data column needs. It has to stand at global scope,
// after the enum and before the first use as a column.
Q_DECLARE_METATYPE(Where)

class CommandGrammarTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs the slots by name: the one ending in _data runs first, and the other then runs
    // once for each row it made.
    void eachFormAsksForItsRequest_data();
    void eachFormAsksForItsRequest();
    void everyCommandAndOptionIsDocumented_data();
    void everyCommandAndOptionIsDocumented();
};

void CommandGrammarTest::eachFormAsksForItsRequest_data()
{
    QTest::addColumn<Where>("where");
    QTest::addColumn<QStringList>("words"); // a shell line: joined by blanks
    // Values are streamed into a row in the order of these columns. Plain string literals are
    // stored as QString, so they fit this column.
    QTest::addColumn<QString>("outcome");

    const Where line = Where::CommandLine;
    const Where shell = Where::ShellLine;
    // Port 1 and axis 1 apply when nothing is said, and no speed, timeout or flag shows up
    // uninvited.
    QTest::newRow("defaults") << line << QStringList{"status"} << "run: status, port 1, axis 1";
    // Options may stand before the command, and one without a value does not swallow the word
    // after it.
    QTest::newRow("a device") << line << QStringList{"--device", "/dev/ttyUSB0", "--json", "wait"}
                              << "run: wait, device /dev/ttyUSB0, axis 1, json";
    QTest::newRow("--port with --device")
        << line << QStringList{"--port", "2", "--device", "/dev/ttyUSB0", "status"}
        << "usage: give --port or --device, not both";
    // The same conflict the other way round, with one option after the command: neither order lets
    // the later option win.
    QTest::newRow("--device with --port")
        << line << QStringList{"--device", "/dev/ttyUSB0", "status", "--port", "2"}
        << "usage: give --port or --device, not both";
    // Given but empty is not the same as left out: it must not fall back to port 1.
    QTest::newRow("an empty device") << line << QStringList{"--device=", "status"}
                                     << "usage: --device needs the path of a serial device";
    QTest::newRow("--for without jog")
        << line << QStringList{"step", "100", "--for", "1"} << "usage: --for goes with jog only";
    // A lone dash is the direction minus, not the start of an option.
    QTest::newRow("jog for a while") << line << QStringList{"jog", "-", "--for", "0.5"}
                                     << "run: jog, port 1, axis 1, -, for 0.5";
    QTest::newRow("--timeout of a step") << line << QStringList{"step", "+5", "--timeout", "2.5"}
                                         << "run: step, port 1, axis 1, +5, timeout 2.5";
    QTest::newRow("--timeout of a jog") << line << QStringList{"jog", "+", "--timeout", "1"}
                                        << "usage: --timeout goes with step, origin, move-to, move-by, goto and wait only";
    QTest::newRow("a move in units") << line << QStringList{"move-to", "12.5", "--timeout", "9"}
                                     << "run: move-to, port 1, axis 1, 12.5, timeout 9";
    // A word that starts with a dash and goes on as a number is an argument, so no -- is needed
    // before it.
    QTest::newRow("a move back in units")
        << line << QStringList{"move-by", "-1.5e-1"} << "run: move-by, port 1, axis 1, -0.15";
    QTest::newRow("a move by no number")
        << line << QStringList{"move-by", "far"}
        << "invalid-number: move-by takes a number in the axis's unit (DX)";
    // 1e999 is beyond the range of a double and reads as infinity. It counts as a number, so the
    // refusal names the target, unlike the one for "far".
    QTest::newRow("a move to no finite place")
        << line << QStringList{"move-to", "1e999"}
        << "invalid-number: target inf: a target is a finite number in the axis's unit (X)";
    // Read as a script's language writes it, to be refused as the module's float is.
    QTest::newRow("a move by infinity")
        << line << QStringList{"move-by", "--", "-Infinity"}
        << "invalid-number: distance -inf: a distance is a finite number in the axis's unit (DX)";
    QTest::newRow("a named position") << line << QStringList{"goto", "load", "--no-wait"}
                                      << "run: goto, port 1, axis 1, load, no wait";
    QTest::newRow("--no-wait of a jog")
        << line << QStringList{"jog", "+", "--no-wait"}
        << "usage: --no-wait goes with step, origin, move-to, move-by and goto only";
    QTest::newRow("--no-wait with --timeout")
        << line << QStringList{"origin", "1", "--no-wait", "--timeout", "5"}
        << "usage: --timeout and --no-wait exclude each other";
    // The lower bound is not itself allowed, so 0 is refused although the range starts there.
    QTest::newRow("--timeout of no time")
        << line << QStringList{"wait", "--timeout", "0"}
        << "invalid-number: timeout 0: timeouts are more than 0 and at most 1000000 seconds "
           "(--timeout)";
    // A word known to the other grammar gets its own refusal rather than "unknown command", which
    // tells the user where it works.
    QTest::newRow("a command of the shell")
        << line << QStringList{"axis", "2"} << "usage: axis is in the shell only";
    QTest::newRow("an unknown option")
        << line << QStringList{"--fast", "status"} << "usage: unknown option --fast";
    // The option is the last word, so nothing is left to be its value.
    QTest::newRow("a value missing")
        << line << QStringList{"status", "--axis"} << "usage: --axis needs a value";
    QTest::newRow("a value after =")
        << line << QStringList{"--axis=3", "status"} << "run: status, port 1, axis 3";
    QTest::newRow("a value for a flag")
        << line << QStringList{"--json=yes", "status"} << "usage: --json takes no value";
    // The doubled word is right: the first is the refusal's key, the second begins its text.
    QTest::newRow("an argument too many")
        << line << QStringList{"status", "now"} << "usage: usage: status";
    QTest::newRow("an argument missing")
        << line << QStringList{"step"} << "usage: usage: step PULSES";
    QTest::newRow("no command") << line << QStringList{"--axis", "2"}
                                << "usage: no command given; vantik --help lists them";
    QTest::newRow("-100 is a step")
        << line << QStringList{"step", "-100"} << "run: step, port 1, axis 1, -100";
    // After -- the word -h is no longer the help option; it becomes the argument of step and fails
    // as a number.
    QTest::newRow("-- ends the options")
        << line << QStringList{"step", "--", "-h"}
        << "invalid-number: step -h: steps are 0 to 8000000 pulses (PULSES)";
    // Even the command is taken literally after --, so --json is looked up as a command word.
    QTest::newRow("an option after --")
        << line << QStringList{"--", "--json"} << "usage: unknown command --json";
    // Help wins over a command that would be complete without it.
    QTest::newRow("-h") << line << QStringList{"status", "-h"} << "help";
    QTest::newRow("--version") << line << QStringList{"--version"} << "version";

    // Whole numbers are never rounded: a fraction is refused in whatever form it comes.
    QTest::newRow("pulses with an exponent")
        << line << QStringList{"step", "1E3"} << "run: step, port 1, axis 1, +1000";
    // 49e-1 is 4.9: rounding would make it a valid step of 5 pulses. The refusal quotes the text
    // as typed.
    QTest::newRow("a fraction of a pulse")
        << line << QStringList{"step", "49e-1"}
        << "invalid-number: step 49e-1: steps are 0 to 8000000 pulses (PULSES)";
    // Read as a double it is 0: the digits say it is a fraction all the same.
    QTest::newRow("a fraction too small for a double")
        << line << QStringList{"step", "1e-400"}
        << "invalid-number: step 1e-400: steps are 0 to 8000000 pulses (PULSES)";
    // Counterpart of the row before: the digits are zero, so the value is exactly 0 whatever the
    // exponent, and is accepted.
    QTest::newRow("a zero with a tiny exponent")
        << line << QStringList{"step", "0e-400"} << "run: step, port 1, axis 1, +0";
    QTest::newRow("a speed too small for a double")
        << line << QStringList{"step", "1", "--rate", "5e-400"}
        << "invalid-number: acceleration rate 5e-400: acceleration rates are 1 to 9999 (--rate)";
    // As a double this is zero, which would be a valid position, so only a check of the digits can
    // refuse it.
    QTest::newRow("a position too small for a double")
        << line << QStringList{"set-position", "-1e-400"}
        << QStringLiteral("invalid-number: position -1e-400: positions are -8000000 to 8000000 pulses (N)");
    QTest::newRow("no number: nan")
        << line << QStringList{"step", "nan"}
        << "invalid-number: step nan: steps are 0 to 8000000 pulses (PULSES)";
    QTest::newRow("no number: inf")
        << line << QStringList{"origin", "inf"}
        << "invalid-number: origin type inf: origin types are 1 to 5 (TYPE)";
    QTest::newRow("a fraction of a pulse with a point")
        << line << QStringList{"step", "-2.5"}
        << "invalid-number: step -2.5: steps are 0 to 8000000 pulses (PULSES)";
    // 15e-1 is 1.5, inside the range of 1 to 999999: it is refused for being a fraction, not for
    // its size.
    QTest::newRow("a fractional speed")
        << line << QStringList{"step", "1", "--speed", "15e-1"}
        << "invalid-number: driving speed 15e-1: driving speeds are 1 to 999999 (--speed)";
    QTest::newRow("a fractional axis")
        << line << QStringList{"--axis", "15e-1", "status"}
        << "invalid-number: axis 15e-1: axes are 1 to 6 (--axis)";
    QTest::newRow("a fractional position")
        << line << QStringList{"set-position", "-25e-1"}
        << QStringLiteral("invalid-number: position -25e-1: positions are -8000000 to 8000000 pulses (N)");
    QTest::newRow("a position with an exponent") << line << QStringList{"set-position", "-2E3"}
                                                 << "run: set-position, port 1, axis 1, -2000";
    // Numbers are brought to plain form: 2E3 becomes 2000, and 0100 becomes 100, not an octal 64.
    // The 200 in the middle is the default rate, which shows because the other two were given.
    QTest::newRow("speeds written plain")
        << line << QStringList{"jog", "+", "--speed", "2E3", "--initial-speed", "0100"}
        << "run: jog, port 1, axis 1, +, profile 100/200/2000";

    // Speeds and a timeout belong to a single line, so the shell accepts them, unlike the options
    // that hold for the whole session.
    QTest::newRow("shell: a line's options")
        << shell << QStringList{"step", "-5", "--speed", "2000", "--timeout", "1"}
        << "run: step, port 1, axis 1, -5, profile 100/200/2000, timeout 1";
    // One element, so joining adds no blanks: the tab has to separate the words and the carriage
    // return at the end has to be dropped.
    QTest::newRow("shell: blanks of every kind")
        << shell << QStringList{"origin\t2\r"} << "run: origin, port 1, axis 1, type 2";
    QTest::newRow("shell: another axis")
        << shell << QStringList{"axis", "3"} << "run: axis, port 1, axis 3";
    // The port is settled when the shell starts, so a line cannot change it, though the same words
    // are valid on the command line.
    QTest::newRow("shell: --port is the shell's")
        << shell << QStringList{"status", "--port", "2"}
        << "usage: --port applies to the whole shell: give it when starting the shell";
    QTest::newRow("shell: --json is the shell's")
        << shell << QStringList{"--json", "status"}
        << "usage: --json applies to the whole shell: give it when starting the shell";
    QTest::newRow("shell: no shell in the shell")
        << shell << QStringList{"shell"} << "usage: shell is on the command line only";
    QTest::newRow("shell: --for without jog")
        << shell << QStringList{"wait", "--for", "1"} << "usage: --for goes with jog only";
    QTest::newRow("shell: a move not waited for")
        << shell << QStringList{"step", "+5", "--no-wait"}
        << "run: step, port 1, axis 1, +5, no wait";
    QTest::newRow("shell: help") << shell << QStringList{"help"} << "help";

    // Axis lists: status, position, wait and stop only, each axis once, in the order given.
    QTest::newRow("status on a list") << line << QStringList{"status", "--axis", "3,1,2"}
                                      << "run: status, port 1, axes 3,1,2";
    // The axes stay in the order 2,1: they are not sorted.
    QTest::newRow("position on a list after =")
        << line << QStringList{"--axis=2,1", "--json", "position"} << "run: position, port 1, axes 2,1, json";
    QTest::newRow("stop on a list") << line << QStringList{"stop", "--axis", "1,2"}
                                    << "run: stop, port 1, axes 1,2";
    QTest::newRow("wait on a list with its timeout")
        << line << QStringList{"wait", "--axis", "1,2", "--timeout", "5"}
        << "run: wait, port 1, axes 1,2, timeout 5";
    // A list of one is the same request as a plain axis number, hence "axis 4" and not "axes 4".
    QTest::newRow("a list of one axis") << line << QStringList{"status", "--axis", "4"}
                                        << "run: status, port 1, axis 4";
    // The refusal depends on the command, not on where the option stands: here the list comes
    // after step, in the shell's row before it.
    QTest::newRow("a list for a step")
        << line << QStringList{"step", "+5", "--axis", "1,2"}
        << "usage: an axis list goes with status, position, wait and stop only";
    QTest::newRow("a list for the profile")
        << line << QStringList{"profile", "--axis", "1,2"}
        << "usage: an axis list goes with status, position, wait and stop only";
    QTest::newRow("a list for the shell")
        << line << QStringList{"--axis", "1,2", "shell"}
        << "usage: an axis list goes with status, position, wait and stop only";
    QTest::newRow("an axis named twice") << line << QStringList{"status", "--axis", "1,2,1"}
                                         << "usage: --axis names axis 1 twice";
    // 2e0 is 2, so the repeat is found by value and not by text.
    QTest::newRow("an axis twice, written apart")
        << line << QStringList{"status", "--axis", "2,2e0"} << "usage: --axis names axis 2 twice";
    // The refusal names the entry at fault, 7, rather than the whole list.
    QTest::newRow("a list with an axis out of range")
        << line << QStringList{"status", "--axis", "1,7"}
        << "invalid-number: axis 7: axes are 1 to 6 (--axis)";
    QTest::newRow("a list with an empty entry")
        << line << QStringList{"wait", "--axis", "1,,2"}
        << "invalid-number: axis \"\": axes are 1 to 6 (--axis)";
    // The comma leaves an empty last entry, which is refused instead of ignored, so a mistyped
    // list never stops fewer axes than meant.
    QTest::newRow("a list ending in a comma")
        << line << QStringList{"stop", "--axis", "1,"}
        << "invalid-number: axis \"\": axes are 1 to 6 (--axis)";
    QTest::newRow("shell: wait on a list")
        << shell << QStringList{"wait", "--axis", "1,2"} << "run: wait, port 1, axes 1,2";
    QTest::newRow("shell: a list for a move")
        << shell << QStringList{"step", "+5", "--no-wait", "--axis", "1,2"}
        << "usage: an axis list goes with status, position, wait and stop only";
    // The shell's axis command takes one number, so 1,2 is judged as a whole and the hint is its
    // argument N, not --axis.
    QTest::newRow("shell: no list to select")
        << shell << QStringList{"axis", "1,2"}
        << "invalid-number: axis 1,2: axes are 1 to 6 (N)";
}

void CommandGrammarTest::eachFormAsksForItsRequest()
{
    QFETCH(Where, where);
    QFETCH(QStringList, words);
    QFETCH(QString, outcome);

    // A command line comes as separate words without the program's name, a shell line as one
    // string. The empty Request stands for what the shell was started with, which is where the
    // rows get port 1 and axis 1.
    const ParseOutcome parsed = where == Where::CommandLine
                                    ? ParseCommandLine(words)
                                    : ParseShellLine(words.join(u' '), Request{});
    QCOMPARE(outcomeOf(parsed), outcome);
}

void CommandGrammarTest::everyCommandAndOptionIsDocumented_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QStringList>("words");

    // The words come from the grammar itself, so a new command or option is checked against the
    // documents without a change here.
    const GrammarWords commandLine = CommandLineWords();
    const GrammarWords shellLine = ShellLineWords();
    // The manual's source writes a hyphen as a backslash and a dash; without the replacement no
    // option such as --port would be found in it.
    const QString manual =
        readAll(VANTIK_MANUAL).replace(QStringLiteral("\\-"), QStringLiteral("-"));
    // An axis list, in the form it takes.
    const QStringList list{QStringLiteral("1,2")};
    QTest::newRow("--help") << HelpText() << commandLine.commands + commandLine.options + list;
    QTest::newRow("the shell's help")
        << ShellHelpText() << shellLine.commands + shellLine.options + list;
    // The manual covers the shell's commands too; its options are checked through the command
    // line's list only.
    QTest::newRow("manual page")
        << manual << commandLine.commands + commandLine.options + shellLine.commands + list;
    // The completion is held to the command line's words alone, with neither the shell's commands
    // nor the axis list.
    QTest::newRow("bash completion")
        << readAll(VANTIK_COMPLETION) << commandLine.commands + commandLine.options;
}

void CommandGrammarTest::everyCommandAndOptionIsDocumented()
{
    QFETCH(QString, document);
    QFETCH(QStringList, words);

    // Separates a document that could not be read from one that lacks words; otherwise every word
    // would be reported missing.
    QVERIFY(!document.isEmpty());
    // Gathers all the missing words before failing, so one run names everything left to document.
    QStringList missing;
    for (const QString& word : words) {
        if (!mentions(document, word))
            missing << word;
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u' ')));
}

// Makes no QCoreApplication, so nothing these tests call may depend on one.
QTEST_APPLESS_MAIN(CommandGrammarTest)
#include "CommandGrammarTest.moc"
