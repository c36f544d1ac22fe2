// Axis profiles: how the site's and the user's files are merged, what is refused, and the moves
// that the scale and the soft limits make of a request.

#include "AxisProfile.h"

#include "ProfileMoves.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vantik;
using Refusal = MovePlan::Refusal;

namespace {

// The two files of a profile in a directory of the test's own; an empty text writes no file.
struct Files {
    QTemporaryDir dir;
    ProfileFiles files{dir.filePath(QStringLiteral("site.conf")),
                       dir.filePath(QStringLiteral("user.conf"))};

    Files(const QByteArray& site, const QByteArray& user)
    {
        write(files.site, site);
        write(files.user, user);
    }
    static void write(const QString& path, const QByteArray& text)
    {
        if (text.isEmpty())
            return;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            qFatal("cannot write %s", qPrintable(path));
    }
    ProfileReading read() const { return ReadAxisProfile(files, 1, 1); }
};

// 1000 pulses a millimetre, travel from 0 to 50 mm.
AxisProfile Millimetres()
{
    AxisProfile p;
    p.port = 1;
    p.axis = 1;
    p.unit = ProfileValue<QString>{QStringLiteral("mm"), {}};
    p.pulsesPerUnit = ProfileValue<double>{1000, {}};
    p.softMin = ProfileValue<double>{0, {}};
    p.softMax = ProfileValue<double>{50, {}};
    p.positions.insert(QStringLiteral("load"), {12.5, {}});
    p.positions.insert(QStringLiteral("far"), {70, {}});
    return p;
}

QString Summary(const AxisProfile& p)
{
    QStringList parts;
    parts << (p.unit ? p.unit->value : QStringLiteral("-"));
    for (const auto* v : {&p.pulsesPerUnit, &p.softMin, &p.softMax})
        parts << (*v ? QString::number((*v)->value) : QStringLiteral("-"));
    for (auto it = p.positions.cbegin(); it != p.positions.cend(); ++it)
        parts << QStringLiteral("%1=%2").arg(it.key()).arg(it.value().value);
    return parts.join(u' ');
}

} // namespace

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
    void plans_data();
    void plans();
    void unitsAsAnswersShowThem();
};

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
    QTest::newRow("other axes only")
        << QByteArray("[port1.axis2]\nunit = deg\n[port2.axis1]\nunit = um\n") << QByteArray()
        << "- - - -";
    QTest::newRow("user wins for unit, scale and positions")
        << site << QByteArray("[port1.axis1]\nposition/load = 13\nposition/home = 1\n")
        << "mm 1000 0 50 home=1 load=13";
    QTest::newRow("the tighter limit wins, either way")
        << site << QByteArray("[port1.axis1]\nsoft_min = -10\nsoft_max = 40\n")
        << "mm 1000 0 40 load=12.5";
    QTest::newRow("a user's limit where the site has none")
        << QByteArray("[port1.axis1]\nunit = mm\npulses_per_unit = 1000\n")
        << QByteArray("[port1.axis1]\nsoft_max = 20\n") << "mm 1000 - 20";
    // The site's limits keep meaning the same place when the user counts in micrometres.
    QTest::newRow("a user's scale rescales the site's values")
        << site << QByteArray("[port1.axis1]\nunit = um\npulses_per_unit = 1\nsoft_max = 60000\n")
        << "um 1 0 50000 load=12500";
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
    QVERIFY2(reading.ok(), qPrintable(reading.error ? reading.error->message() : QString()));
    QCOMPARE(Summary(reading.profile), profile);
}

void AxisProfileTest::whereEachValueCameFrom()
{
    const Files f("[port1.axis1]\nunit = mm\npulses_per_unit = 1000\nsoft_max = 50\n",
                  "[port1.axis1]\nsoft_max = 40\nunit = mm\n");
    const AxisProfile p = f.read().profile;
    QCOMPARE(p.unit->file, f.files.user);
    QCOMPARE(p.pulsesPerUnit->file, f.files.site);
    QCOMPARE(p.softMax->file, f.files.user);
}

void AxisProfileTest::refusedProfiles_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QString>("message"); // after the file's name

    const auto row = [](const char* name, const char* user, const char* message) {
        QTest::newRow(name) << QByteArray(user) << QString::fromUtf8(message);
    };
    row("scale zero", "[port1.axis1]\npulses_per_unit = 0\n",
        ": [port1.axis1] pulses_per_unit 0 is not a positive number");
    row("scale negative", "[port1.axis1]\npulses_per_unit = -2\n",
        ": [port1.axis1] pulses_per_unit -2 is not a positive number");
    row("scale in words", "[port1.axis1]\npulses_per_unit = many\n",
        ": [port1.axis1] pulses_per_unit \"many\" is not a number");
    row("limit with a unit in it", "[port1.axis1]\nsoft_max = 50mm\n",
        ": [port1.axis1] soft_max \"50mm\" is not a number");
    row("limit beyond any number", "[port1.axis1]\nsoft_min = 1e999\n",
        ": [port1.axis1] soft_min \"1e999\" is not a number");
    row("two values", "[port1.axis1]\nsoft_max = 1, 2\n",
        ": [port1.axis1] soft_max is not a single value");
    row("unit with a blank", "[port1.axis1]\nunit = milli metre\n",
        ": [port1.axis1] unit \"milli metre\" is not a unit name");
    row("misspelt key", "[port1.axis1]\nsoft_mx = 50\n",
        ": [port1.axis1] soft_mx is not a key of an axis profile");
    row("position without a number", "[port1.axis1]\nposition/load = here\n",
        ": [port1.axis1] position/load \"here\" is not a number");
    row("limits crossed", "[port1.axis1]\nsoft_min = 60\n",
        ": [port1.axis1] soft_max 50 lies below soft_min 60");
}

void AxisProfileTest::refusedProfiles()
{
    QFETCH(QByteArray, user);
    QFETCH(QString, message);
    const Files f("[port1.axis1]\nsoft_min = 0\nsoft_max = 50\n", user);
    const ProfileReading reading = f.read();
    QVERIFY(!reading.ok());
    const QString file =
        message.contains(QStringLiteral("soft_max 50 lies")) ? f.files.site : f.files.user;
    QCOMPARE(reading.error->message(), file + message);

    // A file that cannot be read at all refuses every axis, whatever the other file says.
    Files unreadable("[port1.axis1]\nsoft_max = 50\n", {});
    QVERIFY(QDir().mkpath(unreadable.files.user)); // a directory where the file should be
    const ProfileReading none = unreadable.read();
    QVERIFY(!none.ok());
    QCOMPARE(none.error->message(), unreadable.files.user + QStringLiteral(" cannot be read"));
}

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
    QTest::newRow("to, rounded to the nearest pulse")
        << "to" << 12.4996 << "" << P << 20000 << ok << 7500 << M << "";
    QTest::newRow("to the limit itself") << "to" << 50.0 << "" << P << 0 << ok << 50000 << P << "";
    QTest::newRow("to beyond soft_max")
        << "to" << 60.0 << "" << P << 0 << Refusal::SoftLimit << 0 << P
        << "target 60 mm (60000 pulses) lies beyond soft_max 50 mm";
    QTest::newRow("by, below soft_min")
        << "by" << -0.001 << "" << P << 0 << Refusal::SoftLimit << 0 << P
        << "target -0.001 mm (-1 pulses) lies below soft_min 0 mm";
    QTest::newRow("by 2.5 mm back") << "by" << -2.5 << "" << P << 10000 << ok << 2500 << M << "";
    QTest::newRow("goto a name") << "goto" << 0.0 << "load" << P << 0 << ok << 12500 << P << "";
    QTest::newRow("goto a name outside the limits")
        << "goto" << 0.0 << "far" << P << 0 << Refusal::SoftLimit << 0 << P
        << "target 70 mm (70000 pulses) lies beyond soft_max 50 mm";
    QTest::newRow("goto no such name")
        << "goto" << 0.0 << "unload" << P << 0 << Refusal::UnknownPosition << 0 << P
        << "no position \"unload\" in [port1.axis1]";
    QTest::newRow("step in pulses past the limit")
        << "step" << 500.0 << "" << P << 49600 << Refusal::SoftLimit << 0 << P
        << "target 50.1 mm (50100 pulses) lies beyond soft_max 50 mm";
    QTest::newRow("step in pulses inside")
        << "step" << -500.0 << "" << P << 600 << ok << 500 << M << "";
    // So that the controller stops at the limit by itself.
    QTest::newRow("jog toward soft_max")
        << "jog" << 0.0 << "" << P << 49000 << ok << 1000 << P << "";
    QTest::newRow("jog toward soft_min")
        << "jog" << 0.0 << "" << M << 49000 << ok << 49000 << M << "";
    QTest::newRow("jog at soft_max, onward")
        << "jog" << 0.0 << "" << P << 50000 << Refusal::SoftLimit << 0 << P
        << "the axis at 50 mm (50000 pulses) stands at or beyond soft_max 50 mm: a jog may only "
           "go back";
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
    const MovePlan plan = kind == QLatin1String("to")     ? PlanMoveTo(p, current, value)
                          : kind == QLatin1String("by")   ? PlanMoveBy(p, current, value)
                          : kind == QLatin1String("goto") ? PlanGoto(p, current, name)
                          : kind == QLatin1String("step")
                              ? PlanStep(p, current, std::llround(value))
                              : PlanJog(p, current, direction);
    QCOMPARE(plan.refusal, refusal);
    QCOMPARE(plan.message, message);
    if (refusal != Refusal::None)
        return;
    QCOMPARE(plan.pulses.value_or(-1), pulses);
    QCOMPARE(plan.direction, goes);
}

void AxisProfileTest::unitsAsAnswersShowThem()
{
    AxisProfile p = Millimetres();
    QCOMPARE(UnitsText(p, UnitsOf(p, 12500)), QStringLiteral("12.5"));
    QCOMPARE(UnitsText(p, UnitsOf(p, -1)), QStringLiteral("-0.001"));
    QCOMPARE(UnitsText(p, 0), QStringLiteral("0"));
    // Without a scale nothing moves in a unit, and a jog with no limits is the usual one.
    AxisProfile none;
    QCOMPARE(PlanMoveTo(none, 0, 1).refusal, Refusal::NoProfile);
    QVERIFY(PlanJog(none, 0, Direction::Plus).jog);
    // One move carries at most 8000000 pulses: a jog toward a far limit goes no further.
    p.softMax->value = 1e6;
    QCOMPARE(*PlanJog(p, 0, Direction::Plus).pulses, 8000000);
    QCOMPARE(PlanMoveTo(p, 0, 9000).refusal, Refusal::TooFar);
}

QTEST_MAIN(AxisProfileTest)
#include "AxisProfileTest.moc"
