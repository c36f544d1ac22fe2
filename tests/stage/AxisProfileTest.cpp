// Axis profiles: how the site's and the user's files are merged, what is refused, and the moves
// that the scale and the soft limits make of a request.

#include "AxisProfile.h"

#include "ProfileMoves.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <limits>

using namespace vantik;
using Refusal = MovePlan::Refusal;

namespace {

// The two files of a profile in a directory of the test's own; an empty text writes no file.
struct Files {
    // Declared before files, whose initializers build their paths from it.
    QTemporaryDir dir;
    ProfileFiles files{dir.filePath(QStringLiteral("site.conf")),
                       dir.filePath(QStringLiteral("user.conf"))};

    Files(const QByteArray& site, const QByteArray& user)
    {
        write(files.site, site);
        write(files.user, user);
    }
    // Writing nothing for an empty text is how a row says that a file is missing, which is not the
    // same as a file without content.
    static void write(const QString& path, const QByteArray& text)
    {
        if (text.isEmpty())
            return;
        QFile file(path);
        // A short write counts as a failure too. The whole test program stops then, since a row
        // run on half a file would prove nothing.
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            qFatal("cannot write %s", qPrintable(path));
    }
    // Reads port 1, axis 1 in every test, so the other groups in the texts belong to axes that
    // were not asked for.
    ProfileReading read() const { return ReadAxisProfile(files, 1, 1); }
};

// 1000 pulses a millimetre, travel from 0 to 50 mm.
AxisProfile Millimetres()
{
    // The braces left empty are the values' origins, which the move plans are not tested for.
    AxisProfile p;
    p.port = 1;
    p.axis = 1;
    p.unit = ProfileValue<QString>{QStringLiteral("mm"), {}};
    p.pulsesPerUnit = ProfileValue<double>{1000, {}};
    p.softMin = ProfileValue<double>{0, {}};
    p.softMax = ProfileValue<double>{50, {}};
    p.positions.insert(QStringLiteral("load"), {12.5, {}});
    // Lies beyond softMax on purpose, for a goto that the limits must refuse.
    p.positions.insert(QStringLiteral("far"), {70, {}});
    return p;
}

// Puts a profile on one line so that a row can state it as text: unit, scale, soft_min, soft_max,
// then the positions, with "-" for a value that is not set. "mm 1000 - 20" has no soft_min and no
// positions. Numbers show six significant digits at most, so the rows keep to values that fit.
QString Summary(const AxisProfile& p)
{
    QStringList parts;
    parts << (p.unit ? p.unit->value : QStringLiteral("-"));
    // Goes over pointers to the three optional values: *v asks whether one is set, and (*v)->value
    // reads it.
    for (const auto* v : {&p.pulsesPerUnit, &p.softMin, &p.softMax})
        parts << (*v ? QString::number((*v)->value) : QStringLiteral("-"));
    for (auto it = p.positions.cbegin(); it != p.positions.cend(); ++it)
        parts << QStringLiteral("%1=%2").arg(it.key()).arg(it.value().value);
    return parts.join(u' ');
}

} // namespace

// Lets QTest hold the two enumerations as column types in the tables of plans.
Q_DECLARE_METATYPE(vantik::Direction)
Q_DECLARE_METATYPE(vantik::MovePlan::Refusal)

class AxisProfileTest : public QObject {
    Q_OBJECT
private slots:
    void merging_data();
    void merging();
    void whereEachValueCameFrom();
    void refusedProfiles_data();
    void refusedProfiles();
    void filesThatCannotBeRead_data();
    void filesThatCannotBeRead();
    void plans_data();
    void plans();
    void numbersThatComeToNoMove_data();
    void numbersThatComeToNoMove();
    void limitsReadAsTheAxisObeysThem();
    void unitsAsAnswersShowThem();
};

// Each row gives the site's text, the user's text and the merged profile as Summary writes it. In
// the row with the user's scale, the site's 50 mm at 1000 pulses each are 50000 pulses, which is
// 50000 um at 1 pulse each. The user's own limit of 60000 um is looser and loses, and the position
// load moves from 12.5 to 12500 in the same way.
void AxisProfileTest::merging_data()
{
    QTest::addColumn<QByteArray>("site");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QString>("profile"); // unit, scale, soft_min, soft_max, positions

    const QByteArray site = "[port1.axis1]\nunit = mm\npulses_per_unit = 1000\nsoft_min = 0\n"
                            "soft_max = 50\nposition/load = 12.5\n";
    QTest::newRow("no files") << QByteArray() << QByteArray() << "- - - -";
    QTest::newRow("site only") << site << QByteArray() << "mm 1000 0 50 load=12.5";
    QTest::newRow("user only") << QByteArray() << site << "mm 1000 0 50 load=12.5";
    // Groups of other axes are read without an error and leave this profile empty.
    QTest::newRow("other axes only")
        << QByteArray("[port1.axis2]\nunit = deg\n[port2.axis1]\nunit = um\n") << QByteArray()
        << "- - - -";
    // Positions merge name by name: load is in both files and takes the user's 13, while home is
    // simply added.
    QTest::newRow("user wins for unit, scale and positions")
        << site << QByteArray("[port1.axis1]\nposition/load = 13\nposition/home = 1\n")
        << "mm 1000 0 50 home=1 load=13";
    // The user can narrow the travel but not widen it: of 0 and -10 the higher minimum stays, of
    // 50 and 40 the lower maximum.
    QTest::newRow("the tighter limit wins, either way")
        << site << QByteArray("[port1.axis1]\nsoft_min = -10\nsoft_max = 40\n")
        << "mm 1000 0 40 load=12.5";
    // The limit that neither file sets stays unset; it does not become 0.
    QTest::newRow("a user's limit where the site has none")
        << QByteArray("[port1.axis1]\nunit = mm\npulses_per_unit = 1000\n")
        << QByteArray("[port1.axis1]\nsoft_max = 20\n") << "mm 1000 - 20";
    // The site's limits keep meaning the same place when the user counts in micrometres.
    QTest::newRow("a user's scale rescales the site's values")
        << site << QByteArray("[port1.axis1]\nunit = um\npulses_per_unit = 1\nsoft_max = 60000\n")
        << "um 1 0 50000 load=12500";
    // The value has 255 zeros and a 1, which is 256 characters, the longest that is accepted, and
    // still reads as 1.
    QTest::newRow("a mark, CR LF, comments, blank lines and a 256-character value count")
        << QByteArray()
        << ("\xEF\xBB\xBF# the x stage\r\n\r\n[port1.axis1] ; x\r\n  unit = mm # name\r\n"
            " ; none\r\n\tpulses_per_unit=1000\r\nposition/p = " +
            QByteArray(255, '0') + "1\r\n")
        << "mm 1000 - - p=1";
    // With no scale in either file there is nothing to convert by, so the limits stand as pulse
    // counts and are kept as written.
    QTest::newRow("limits in pulses without a scale")
        << QByteArray("[port1.axis1]\nsoft_min = -5000\nsoft_max = 5000\n") << QByteArray()
        << "- - -5000 5000";
}

void AxisProfileTest::merging()
{
    QFETCH(QByteArray, site);
    QFETCH(QByteArray, user);
    QFETCH(QString, profile);
    const Files f(site, user);
    const ProfileReading reading = f.read();
    // The error is looked at only if there is one; its message then tells why a row that should
    // merge did not.
    QVERIFY2(reading.ok(), qPrintable(reading.error ? reading.error->message() : QString()));
    QCOMPARE(Summary(reading.profile), profile);
}

void AxisProfileTest::whereEachValueCameFrom()
{
    // Both files say mm, so the value alone could not tell which of them it was taken from; the
    // recorded file does.
    const Files f("[port1.axis1]\nunit = mm\npulses_per_unit = 1000\nsoft_max = 50\n",
                  "[port1.axis1]\nsoft_max = 40\nunit = mm\n");
    const AxisProfile p = f.read().profile;
    QCOMPARE(p.unit->file, f.files.user);
    QCOMPARE(p.pulsesPerUnit->file, f.files.site);
    // The origin follows the limit that won, here the user's tighter 40.
    QCOMPARE(p.softMax->file, f.files.user);
}

void AxisProfileTest::refusedProfiles_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QString>("message"); // after the file's name

    const auto row = [](const char* name, const QByteArray& user, const char* message) {
        QTest::newRow(name) << user << QString::fromUtf8(message);
    };
    // Values that are not valid.
    row("scale zero", "[port1.axis1]\npulses_per_unit = 0\n",
        ":2: [port1.axis1] pulses_per_unit 0 is not a positive number");
    row("scale negative", "[port1.axis1]\npulses_per_unit = -2\n",
        ":2: [port1.axis1] pulses_per_unit -2 is not a positive number");
    row("scale in words", "[port1.axis1]\npulses_per_unit = many\n",
        ":2: [port1.axis1] pulses_per_unit \"many\" is not a number");
    row("limit with a unit in it", "[port1.axis1]\nsoft_max = 50mm\n",
        ":2: [port1.axis1] soft_max \"50mm\" is not a number");
    // The number overflows a double, and is refused as no number instead of being taken as
    // infinity.
    row("limit beyond any number", "[port1.axis1]\nsoft_min = 1e999\n",
        ":2: [port1.axis1] soft_min \"1e999\" is not a number");
    // The comma makes a list of it, so the first number is not quietly taken as the limit.
    row("two values", "[port1.axis1]\nsoft_max = 1, 2\n",
        ":2: [port1.axis1] soft_max is not a single value");
    row("unit with a blank", "[port1.axis1]\nunit = milli metre\n",
        ":2: [port1.axis1] unit \"milli metre\" is not a unit name");
    row("misspelt key", "[port1.axis1]\nsoft_mx = 50\n",
        ":2: [port1.axis1] soft_mx is not a key of an axis profile");
    row("position without a number", "[port1.axis1]\nposition/load = here\n",
        ":2: [port1.axis1] position/load \"here\" is not a number");
    // Limits with no place between them, or none an axis can reach.
    row("limits crossed", "[port1.axis1]\nsoft_min = 60\n",
        ":3: [port1.axis1] soft_max 50 lies below soft_min 60");
    // Limits are rounded towards the inside of the travel: 0.0003 mm is 0.3 pulses and goes up to
    // 1, 0.0007 mm is 0.7 pulses and goes down to 0. The minimum then lies above the maximum,
    // although the values as written do not cross.
    row("limits that cross once rounded inwards",
        "[port1.axis1]\npulses_per_unit = 1000\nsoft_min = 0.0003\nsoft_max = 0.0007\n",
        ":4: [port1.axis1] soft_max 0.0007 and soft_min 0.0003 leave no whole pulse between them "
        "(1 to 0 pulses)");
    // The site's 50 at the user's 1e8 pulses a unit is 5000000000 pulses, more than the 2147483647
    // that a position can be. The line named is the site's, where the limit stands, not the user's
    // line with the scale.
    row("a limit beyond any position", "[port1.axis1]\npulses_per_unit = 1e8\n",
        ":3: [port1.axis1] soft_max 50 lies beyond any position of the axis (2147483647 pulses "
        "at most)");
    // Lines that are none of a header, key = value, a comment or a blank line: each would lose
    // a value without a word.
    const char* notALine = "is not a group header, key = value, a comment or a blank line";
    // Adds a row whose odd line comes third, after a valid header and a valid key, hence ":3:" in
    // each message. The last argument is the line as the message quotes it, which can differ from
    // the line as written.
    const auto form = [&](const char* name, const char* line, const char* shown) {
        QTest::newRow(name) << QByteArray("[port1.axis1]\nunit = mm\n") + line + "\n"
                            << QStringLiteral(":3: [port1.axis1] \"%1\" %2")
                                   .arg(QLatin1String(shown), QLatin1String(notALine));
    };
    form("no equals sign", "soft_max 5", "soft_max 5");
    form("a colon", "soft_max: 5", "soft_max: 5");
    // Quoted without the blanks around it.
    form("a bare key", "  soft_min  ", "soft_min");
    form("no key", "= 5", "= 5");
    form("a key with a blank", "soft max = 5", "soft max = 5");
    form("a header not closed", "[port1.axis2", "[port1.axis2");
    // Of the 100 characters the message shows the first 40 and three dots. The temporary arrays
    // last until form returns, and by then the row has its own copies.
    form("a long line, shown in part", QByteArray(100, 'x').constData(),
         QByteArray(40, 'x').append("...").constData());
    // A misspelt group is refused even though the group of the axis asked for is in order;
    // otherwise its limit would be lost unnoticed.
    row("a group of no axis", "[port1.axis1]\nunit = mm\n[port1.axsi2]\nsoft_max = 5\n",
        ":3: \"[port1.axsi2]\" is not the group of a port and an axis ([portN.axisM])");
    row("a key before any group", "soft_max = 5\n[port1.axis1]\n",
        ":1: soft_max lies before any group header");
    row("a line continued", "[port1.axis1]\nsoft_max = 5\\\nsoft_min = 1\n",
        ":2: [port1.axis1] soft_max holds a quote or a backslash, which a profile does not read");
    row("a quoted value", "[port1.axis1]\nunit = \"mm\"\n",
        ":2: [port1.axis1] unit holds a quote or a backslash, which a profile does not read");
    // Repeats: the last would win.
    row("a repeated limit", "[port1.axis1]\nsoft_max = 5\n# wider\nsoft_max = 50\n",
        ":4: [port1.axis1] soft_max is set again (first on line 2)");
    row("a repeated scale", "[port1.axis1]\npulses_per_unit = 1000\npulses_per_unit = 100\n",
        ":3: [port1.axis1] pulses_per_unit is set again (first on line 2)");
    // The blanks around the equals sign differ, but it is the same key.
    row("a repeated position", "[port1.axis1]\nposition/a = 1\nposition/a=2\n",
        ":3: [port1.axis1] position/a is set again (first on line 2)");
    // The group between the two does not matter, and the message names the second header, not the
    // key below it.
    row("a repeated group",
        "[port1.axis1]\nsoft_max = 5\n[port1.axis2]\nunit = deg\n[port1.axis1]\nsoft_max = 50\n",
        ":5: [port1.axis1] the group appears again (first on line 1)");
    // Groups of other axes are held to the same rules, though this profile takes nothing from
    // them.
    row("a repeat in another axis's group", "[port2.axis1]\nunit = mm\nunit = um\n",
        ":3: [port2.axis1] unit is set again (first on line 2)");
    // Text that is not UTF-8.
    QString utf16Text = QStringLiteral("[port1.axis1]\nsoft_max = 5\n");
    // Takes the string's own memory, two bytes for each character and in the machine's byte order,
    // without a mark.
    const QByteArray utf16(reinterpret_cast<const char*>(utf16Text.utf16()), utf16Text.size() * 2);
    // FF FE is the mark of little-endian UTF-16. It is recognised and named, which says more than
    // the message for the same text without it.
    row("UTF-16 with its mark", "\xFF\xFE" + utf16, ":1: is UTF-16 text: a profile is UTF-8");
    row("UTF-16 without a mark", utf16, ":1: this line is not UTF-8 text");
    // B5 is the micro sign in Latin-1. In UTF-8 such a byte can only continue a character, and
    // here none was begun.
    row("Latin-1", "[port1.axis1]\nunit = \xB5m\n", ":2: this line is not UTF-8 text");
    // An escape sequence that a terminal would obey if it were printed; the message tells of it
    // without quoting it.
    row("a control character", "[port1.axis1]\nunit = m\x1B[2J\n",
        ":2: this line holds a control character");
    // Sizes: a value is short, and a message never carries much of the file.
    row("a value over 256 characters", "[port1.axis1]\nunit = " + QByteArray(257, 'm') + "\n",
        ":2: [port1.axis1] unit is longer than 256 characters");
    // Stands for a file far larger than a profile should be: the message gives the limit of 256
    // and none of the text.
    row("a value of 10 MB", "[port1.axis1]\nsoft_max = " + QByteArray(10'000'000, '5') + "\n",
        ":2: [port1.axis1] soft_max is longer than 256 characters");
}

void AxisProfileTest::refusedProfiles()
{
    QFETCH(QByteArray, user);
    QFETCH(QString, message);
    const Files f("[port1.axis1]\nsoft_min = 0\nsoft_max = 50\n", user);
    const ProfileReading reading = f.read();
    QVERIFY(!reading.ok());
    // In two rows, the crossed limits and the limit beyond any position, the fault is reported at
    // the site's soft_max. In the others the user's file is named.
    const QString file =
        message.contains(QStringLiteral("soft_max 50 lies")) ? f.files.site : f.files.user;
    QCOMPARE(reading.error->message(), file + message);
}

// A file that is not there is simply left out of the merge; these are paths where something does
// stand that cannot be read as a profile.
void AxisProfileTest::filesThatCannotBeRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a directory") << "directory";
    QTest::newRow("a link to nothing") << "dangling link";
}

// Either refuses every axis, whatever the other file says: the file was meant to say something.
void AxisProfileTest::filesThatCannotBeRead()
{
    QFETCH(QString, kind);
    // The site's file is valid by itself, so a refusal can only come from the user's path, which
    // the empty text leaves free for the directory or the link.
    Files f("[port1.axis1]\nsoft_max = 50\n", {});
    // Never created, so that a link to it leads nowhere.
    const QString nowhere = f.dir.filePath(QStringLiteral("gone.conf"));
    if (kind == QLatin1String("directory"))
        QVERIFY(QDir().mkpath(f.files.user));
    else
        QVERIFY(QFile::link(nowhere, f.files.user));
    const ProfileReading reading = f.read();
    QVERIFY(!reading.ok());
    // The messages carry no line number, since no line was read.
    QCOMPARE(reading.error->message(),
             f.files.user +
                 (kind == QLatin1String("directory")
                      ? QStringLiteral(" cannot be read")
                      : QStringLiteral(" is a link to %1, which does not exist").arg(nowhere)));
}

// The rows run on the profile of Millimetres, at 1000 pulses a millimetre between 0 and 50 mm.
// Name matters for goto and direction for jog; the other kinds take a value, and fill the unused
// columns with anything. The expected pulses are a distance without a sign, and goes tells which
// way. For a refusal the last two are not compared.
void AxisProfileTest::plans_data()
{
    QTest::addColumn<QString>("kind"); // to, by, goto, step, jog
    QTest::addColumn<double>("value"); // units, or pulses for a step
    QTest::addColumn<QString>("name");
    QTest::addColumn<Direction>("direction");
    QTest::addColumn<int>("current"); // pulses
    QTest::addColumn<Refusal>("refusal");
    QTest::addColumn<int>("pulses"); // -1: a plain jog
    QTest::addColumn<Direction>("goes");
    QTest::addColumn<QString>("message");

    const auto P = Direction::Plus;
    const auto M = Direction::Minus;
    const auto ok = Refusal::None;
    QTest::newRow("to 12.5 mm") << "to" << 12.5 << "" << P << 0 << ok << 12500 << P << "";
    // 12.4996 mm is 12499.6 pulses, rounded to 12500; from 20000 that is 7500 back.
    QTest::newRow("to, rounded to the nearest pulse")
        << "to" << 12.4996 << "" << P << 20000 << ok << 7500 << M << "";
    // Halves go to the even pulse, as every other number of the program does.
    QTest::newRow("to half a pulse, down to even")
        << "to" << 0.0025 << "" << P << 0 << ok << 2 << P << "";
    // 3.5 pulses go to 4, while the 2.5 of the row above go to 2: rounding halves always upwards
    // would give 3 there.
    QTest::newRow("to half a pulse, up to even")
        << "to" << 0.0035 << "" << P << 0 << ok << 4 << P << "";
    // -2.5 pulses become -2, so the move is 2 pulses in the minus direction.
    QTest::newRow("by minus half a pulse, to even")
        << "by" << -0.0025 << "" << P << 100 << ok << 2 << M << "";
    // The limit belongs to the travel: 50000 pulses are allowed, and the first refused target is
    // 50001.
    QTest::newRow("to the limit itself") << "to" << 50.0 << "" << P << 0 << ok << 50000 << P << "";
    QTest::newRow("to beyond soft_max")
        << "to" << 60.0 << "" << P << 0 << Refusal::SoftLimit << 0 << P
        << "target 60 mm (60000 pulses) lies beyond soft_max 50 mm";
    // A relative move is judged by where it ends: from 0, one pulse back is -1.
    QTest::newRow("by, below soft_min")
        << "by" << -0.001 << "" << P << 0 << Refusal::SoftLimit << 0 << P
        << "target -0.001 mm (-1 pulses) lies below soft_min 0 mm";
    // Ends at 7500 pulses, inside the limits, so the distance goes out as 2500 and the sign
    // becomes the direction.
    QTest::newRow("by 2.5 mm back") << "by" << -2.5 << "" << P << 10000 << ok << 2500 << M << "";
    QTest::newRow("goto a name") << "goto" << 0.0 << "load" << P << 0 << ok << 12500 << P << "";
    // A name gives no way round the limits; its 70 mm is checked like a number typed in.
    QTest::newRow("goto a name outside the limits")
        << "goto" << 0.0 << "far" << P << 0 << Refusal::SoftLimit << 0 << P
        << "target 70 mm (70000 pulses) lies beyond soft_max 50 mm";
    QTest::newRow("goto no such name")
        << "goto" << 0.0 << "unload" << P << 0 << Refusal::UnknownPosition << 0 << P
        << "no position \"unload\" in [port1.axis1]";
    // 49600 and 500 make 50100 pulses. A step is given in pulses, but its refusal shows units as
    // well.
    QTest::newRow("step in pulses past the limit")
        << "step" << 500.0 << "" << P << 49600 << Refusal::SoftLimit << 0 << P
        << "target 50.1 mm (50100 pulses) lies beyond soft_max 50 mm";
    QTest::newRow("step in pulses inside")
        << "step" << -500.0 << "" << P << 600 << ok << 500 << M << "";
    // So that the controller stops at the limit by itself.
    QTest::newRow("jog toward soft_max")
        << "jog" << 0.0 << "" << P << 49000 << ok << 1000 << P << "";
    // The jog gets the whole way to the limit on its side as a pulse count: from 49000 down to 0.
    QTest::newRow("jog toward soft_min")
        << "jog" << 0.0 << "" << M << 49000 << ok << 49000 << M << "";
    // No pulse is left in this direction, so the jog is refused and not sent with a count of 0.
    QTest::newRow("jog at soft_max, onward")
        << "jog" << 0.0 << "" << P << 50000 << Refusal::SoftLimit << 0 << P
        << "the axis at 50 mm (50000 pulses) stands at or beyond soft_max 50 mm: a jog may only "
           "go back";
    // An axis outside its travel must be able to come back in. The count runs to the limit ahead,
    // soft_min at 0, and so is 60000, not the 10000 to soft_max.
    QTest::newRow("jog from beyond soft_max, back")
        << "jog" << 0.0 << "" << M << 60000 << ok << 60000 << M << "";
    QTest::newRow("jog from beyond soft_max, onward")
        << "jog" << 0.0 << "" << P << 60000 << Refusal::SoftLimit << 0 << P
        << "the axis at 60 mm (60000 pulses) stands at or beyond soft_max 50 mm: a jog may only "
           "go back";
}

void AxisProfileTest::plans()
{
    QFETCH(QString, kind);
    QFETCH(double, value);
    QFETCH(QString, name);
    QFETCH(Direction, direction);
    QFETCH(int, current);
    QFETCH(Refusal, refusal);
    QFETCH(int, pulses);
    QFETCH(Direction, goes);
    QFETCH(QString, message);
    const AxisProfile p = Millimetres();
    // A step's pulses share the column of doubles with the units and are made whole here. A kind
    // that matches none of the four names is taken as a jog.
    const MovePlan plan = kind == QLatin1String("to")     ? PlanMoveTo(p, current, value)
                          : kind == QLatin1String("by")   ? PlanMoveBy(p, current, value)
                          : kind == QLatin1String("goto") ? PlanGoto(p, current, name)
                          : kind == QLatin1String("step")
                              ? PlanStep(p, current, std::llround(value))
                              : PlanJog(p, current, direction);
    QCOMPARE(plan.refusal, refusal);
    QCOMPARE(plan.message, message);
    // Pulses and direction of a refused plan mean nothing to the caller, so they are left
    // unchecked.
    if (refusal != Refusal::None)
        return;
    QCOMPARE(plan.pulses.value_or(-1), pulses);
    QCOMPARE(plan.direction, goes);
}

void AxisProfileTest::numbersThatComeToNoMove_data()
{
    QTest::addColumn<QString>("kind"); // to, by
    QTest::addColumn<double>("units");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("pulses"); // -1: too far
    QTest::addColumn<QString>("message");

    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Builds the message for numbers so large, or so far from being numbers, that no pulse count
    // can be shown; the unit value is quoted instead.
    const auto none = [](const char* what, const char* units) {
        return QStringLiteral("%1 %2 mm comes to no pulse count that one move can go (8000000 "
                              "pulses at most)")
            .arg(QLatin1String(what), QLatin1String(units));
    };
    // 8000 mm are 8000000 pulses, exactly what one move may go; the next row adds one pulse and is
    // refused.
    QTest::newRow("by the longest move") << "by" << 8000.0 << 0 << 8000000 << "";
    QTest::newRow("by a pulse more")
        << "by" << 8000.001 << 0 << -1
        << "target 8000.001 mm (8000001 pulses) is 8000001 pulses away; one move goes 8000000 "
           "at most";
    // The size that counts is the distance, not the target: from 1000 to -7999000 pulses is
    // 8000000.
    QTest::newRow("to the longest move back") << "to" << -7999.0 << 1000 << 8000000 << "";
    // Once sent as a step of 0 pulses: the pulse count wrapped.
    QTest::newRow("by 1e16") << "by" << 1e16 << 0 << -1 << none("distance", "1e+16");
    // 9.3e18 pulses are just beyond the largest signed 64-bit integer, about 9.22e18, so the check
    // must come before the conversion.
    QTest::newRow("by 9.3e15") << "by" << 9.3e15 << 0 << -1 << none("distance", "9.3e+15");
    // Multiplied by the scale this leaves the range of a double altogether and becomes minus
    // infinity.
    QTest::newRow("by -1e308") << "by" << -1e308 << 0 << -1 << none("distance", "-1e+308");
    QTest::newRow("to 1e308") << "to" << 1e308 << 0 << -1 << none("target", "1e+308");
    // 1e15 pulses can be held exactly, so this message can give the count and the distance, though
    // the move is refused all the same.
    QTest::newRow("to 1e12, a count a double holds")
        << "to" << 1e12 << 0 << -1
        << "target 1000000000000 mm (1000000000000000 pulses) is 1000000000000000 pulses away; "
           "one move goes 8000000 at most";
    QTest::newRow("by infinity") << "by" << inf << 0 << -1 << none("distance", "inf");
    QTest::newRow("to nan") << "to" << nan << 0 << -1 << none("target", "nan");
}

// Without limits nothing but the size of one move stands between a number and the line.
void AxisProfileTest::numbersThatComeToNoMove()
{
    QFETCH(QString, kind);
    QFETCH(double, units);
    QFETCH(int, current);
    QFETCH(int, pulses);
    QFETCH(QString, message);
    AxisProfile p = Millimetres();
    // With the limits of Millimetres the far targets would be refused as SoftLimit before their
    // size came into it.
    p.softMin.reset();
    p.softMax.reset();
    const MovePlan plan =
        kind == QLatin1String("to") ? PlanMoveTo(p, current, units) : PlanMoveBy(p, current, units);
    // A negative entry in the pulses column stands for the refusal TooFar.
    QCOMPARE(plan.refusal, pulses < 0 ? Refusal::TooFar : Refusal::None);
    QCOMPARE(plan.message, message);
    if (pulses >= 0)
        QCOMPARE(plan.pulses.value_or(-1), pulses);
}

// With limits half a pulse beyond 0 and 50 mm, the axis obeys 0 and 50 mm: that is what a
// refusal names, so that it never reads like the target a pulse beyond.
void AxisProfileTest::limitsReadAsTheAxisObeysThem()
{
    AxisProfile p = Millimetres();
    // -0.5 and 50000.5 pulses, rounded inwards, are 0 and 50000.
    p.softMin->value = -0.0005;
    p.softMax->value = 50.0005;
    // 50000.6 pulses round to 50001, one beyond the limit obeyed. Shown as written, the limit
    // would read 50.0005 mm beside a target of 50.001 mm.
    QCOMPARE(PlanMoveTo(p, 0, 50.0006).message,
             QStringLiteral("target 50.001 mm (50001 pulses) lies beyond soft_max 50 mm"));
    QCOMPARE(PlanMoveTo(p, 0, -0.0006).message,
             QStringLiteral("target -0.001 mm (-1 pulses) lies below soft_min 0 mm"));
    // At 50000 there is no whole pulse left before the limit, although the value as written lies
    // half a pulse further on.
    QCOMPARE(PlanJog(p, 50000, Direction::Plus).message,
             QStringLiteral("the axis at 50 mm (50000 pulses) stands at or beyond soft_max 50 mm: "
                            "a jog may only go back"));
    QVERIFY(PlanMoveTo(p, 0, 50.0005).ok()); // 50000.5 pulses: to the even 50000
    // A finer scale than a billion pulses a unit still tells two pulses apart.
    p.pulsesPerUnit->value = 1e12;
    // One pulse is 1e-12 units, which takes twelve decimals to show; with fewer, pulses 1 and 2
    // would read alike.
    QCOMPARE(UnitsText(p, UnitsOf(p, 1)), QStringLiteral("0.000000000001"));
    QCOMPARE(UnitsText(p, UnitsOf(p, 2)), QStringLiteral("0.000000000002"));
    p.pulsesPerUnit->value = 3;
    // The decimals follow the scale: a third of a unit needs no more than one to stand apart from
    // its neighbours 0 and 0.7.
    QCOMPARE(UnitsText(p, UnitsOf(p, 1)), QStringLiteral("0.3"));
}

void AxisProfileTest::unitsAsAnswersShowThem()
{
    AxisProfile p = Millimetres();
    QCOMPARE(UnitsText(p, UnitsOf(p, 12500)), QStringLiteral("12.5"));
    // A single pulse below zero keeps its sign and its three decimals.
    QCOMPARE(UnitsText(p, UnitsOf(p, -1)), QStringLiteral("-0.001"));
    QCOMPARE(UnitsText(p, 0), QStringLiteral("0"));
    // Without a scale nothing moves in a unit, and a jog with no limits is the usual one.
    AxisProfile none;
    QCOMPARE(PlanMoveTo(none, 0, 1).refusal, Refusal::NoProfile);
    // With neither a scale nor limits there is no distance to count, so the plan is a plain jog
    // without pulses.
    QVERIFY(PlanJog(none, 0, Direction::Plus).jog);
    // One move carries at most 8000000 pulses: a jog toward a far limit goes no further.
    p.softMax->value = 1e6;
    // The limit at 1e6 mm is 1000000000 pulses away, and the jog is cut to the 8000000 of one
    // move.
    QCOMPARE(*PlanJog(p, 0, Direction::Plus).pulses, 8000000);
    // 9000 mm are 9000000 pulses, inside the limits but over one move. Unlike a jog, a move to a
    // target is refused and not shortened, since it would stop somewhere else than asked.
    QCOMPARE(PlanMoveTo(p, 0, 9000).refusal, Refusal::TooFar);
}

QTEST_MAIN(AxisProfileTest)
#include "AxisProfileTest.moc"
