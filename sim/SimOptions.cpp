/*
 * Declares the simulator's command-line options and turns the parsed ones into a SimOptions.
 * AddSimOptions must run before the parser parses, and ReadSimOptions after it. Both spell out the
 * option names, which have to match. Checks stop at the first bad value, leaving its reason in
 * error and the options partly filled, so these are of use only after a true return.
 * PublishedController later applies the axis lists and faults to the controller it builds.
 */
#include "SimOptions.h"

#include <QCommandLineParser>

namespace vantik::sim {
namespace {

// A position reply that no reading can take for a number: a letter O among the digits, as a
// garbled line gives it.
const QByteArray kGarbledPosition = "12O4";

// An option that was not given counts as success and leaves *value alone, so the default already
// there stands. The value is written before its range is checked: with limits 0 and 3600000,
// 3600001 is stored and then refused.
bool readCount(const QCommandLineParser& parser, const QString& name, int lowest, int highest,
               int* value, QString* error)
{
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    *value = parser.value(name).toInt(&ok, 10);
    if (ok && *value >= lowest && *value <= highest)
        return true;
    *error = QStringLiteral("--%1 needs a whole number from %2 to %3").arg(name).arg(lowest).arg(highest);
    return false;
}

// Appends the listed axes in the order given, without dropping repeats.
bool readAxes(const QCommandLineParser& parser, const QString& name, QList<int>* axes,
              QString* error)
{
    if (!parser.isSet(name))
        return true;
    // Empty items are kept by split and fail as numbers: "1, 3" gives axes 1 and 3, while "1,,3"
    // is refused.
    for (const QString& item : parser.value(name).split(QLatin1Char(','))) {
        bool ok = false;
        const int axis = item.trimmed().toInt(&ok, 10);
        if (!ok || axis < 1 || axis > ControllerModel::kAxes) {
            *error = QStringLiteral("--%1 takes axis numbers from 1 to 6").arg(name);
            return false;
        }
        axes->append(axis);
    }
    return true;
}

} // namespace

void AddSimOptions(QCommandLineParser& parser)
{
    // The last argument names the option's value in the help text. Options that leave it out are
    // plain switches, and ReadSimOptions only asks whether they are set.
    const auto option = [&](const char* name, const char* description, const char* value = "") {
        parser.addOption(QCommandLineOption(QLatin1String(name), QLatin1String(description),
                                            QLatin1String(value)));
    };
    option("port", "Port number to publish, 1 to 5.", "N");
    option("paced", "Pace the line at 9600 baud.");
    option("absent-axes", "Comma-separated axes (1 to 6) that report themselves absent.", "LIST");
    option("busy-axes", "Comma-separated axes (1 to 6) that report busy whatever they do.",
           "LIST");
    option("silent", "Answer nothing (SIGUSR1 switches this while it runs).");
    option("status-one-byte", "Send a status reply without its carriage return.");
    option("text-without-cr", "Send a position reply without its carriage return.");
    option("trailing-lf", "Send a line feed after the carriage return of every reply.");
    option("garbage-position", "Answer a position query with a text that is not a number.");
    option("late", "Send every reply this many milliseconds after its query.", "MS");
    option("split", "Send replies in pieces of this many bytes.", "BYTES");
    option("split-pause", "Pause this many milliseconds between the pieces of a reply.", "MS");
    option("stray", "Send these bytes, in hexadecimal, once before the first reply.", "HEX");
    option("record",
           "Append every command and reply with its time, who holds the line and each fault "
           "switched to FILE.",
           "FILE");
    option("control",
           "Take fault switches from standard input, one a line: silent on|off, stray HEX, "
           "late MS, busy AXIS on|off, line (hang up, or plug a fresh one in).");
}

bool ReadSimOptions(const QCommandLineParser& parser, SimOptions* options, QString* error)
{
    Faults& faults = options->faults;
    // Checked separately because readCount accepts a missing option, and the port has no default
    // to fall back on.
    if (!parser.isSet(QStringLiteral("port"))) {
        *error = QStringLiteral("--port needs a number from 1 to 5");
        return false;
    }
    // The chain ends at the first failure, so error describes the earliest bad option in this
    // order, not the last.
    if (!readCount(parser, QStringLiteral("port"), 1, 5, &options->port, error) ||
        !readAxes(parser, QStringLiteral("absent-axes"), &options->absentAxes, error) ||
        !readAxes(parser, QStringLiteral("busy-axes"), &options->busyAxes, error) ||
        !readCount(parser, QStringLiteral("late"), 0, 3600000, &faults.replyDelayMs, error) ||
        !readCount(parser, QStringLiteral("split"), 1, 4096, &faults.splitChunkBytes, error) ||
        !readCount(parser, QStringLiteral("split-pause"), 0, 60000, &faults.splitPauseMs, error))
        return false;
    if (parser.isSet(QStringLiteral("stray"))) {
        const QString hex = parser.value(QStringLiteral("stray"));
        // fromHex skips characters that are not hex digits instead of failing, so the result is
        // turned back into text and compared with the input. "550A" gives the bytes 55 0a and
        // matches when case is ignored; "5g0a" comes back as "050a" and is refused. An odd number
        // of digits is refused too, as fromHex would pad it with a leading zero.
        faults.strayBeforeReply = QByteArray::fromHex(hex.toLatin1());
        if (hex.isEmpty() || hex.size() % 2 != 0 ||
            faults.strayBeforeReply.toHex().compare(hex.toLatin1(), Qt::CaseInsensitive) != 0) {
            *error = QStringLiteral("--stray takes bytes in hexadecimal, such as 0d or 550a");
            return false;
        }
    }
    options->paced = parser.isSet(QStringLiteral("paced"));
    // Without --record the path is empty, which PublishedController::start takes as no recording.
    options->recordPath = parser.value(QStringLiteral("record"));
    options->control = parser.isSet(QStringLiteral("control"));
    faults.silent = parser.isSet(QStringLiteral("silent"));
    faults.statusOneByte = parser.isSet(QStringLiteral("status-one-byte"));
    faults.textWithoutCr = parser.isSet(QStringLiteral("text-without-cr"));
    // Set only on request, like the garbled position below; otherwise what Faults already holds
    // stays.
    if (parser.isSet(QStringLiteral("trailing-lf")))
        faults.trailingAfterReply = "\n";
    if (parser.isSet(QStringLiteral("garbage-position")))
        faults.garbledPosition = kGarbledPosition;
    return true;
}

} // namespace vantik::sim
