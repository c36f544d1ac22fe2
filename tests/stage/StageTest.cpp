// The stage's operations without a window, against the simulated controller: what goes out,
// what comes back as a value, and how a failure leaves the link.

#include "Stage.h"

#include "FieldRules.h"
#include "Messages.h"
#include "StageBench.h"

#include <QTest>

using namespace std::chrono_literals;
using namespace vantik;
using Failure = StatusReading::Failure;

namespace {

using Bench = test::StageBench;

// The three strings are initial speed, rate and driving speed as typed in the fields; the origin
// test expects them back in the command as L100R200F1000.
const SpeedProfile kDefaults{QStringLiteral("100"), QStringLiteral("200"), QStringLiteral("1000")};

} // namespace

// Qt Test keeps row values in a QVariant, so each custom column type must be known to the
// meta-type system. The macro specialises a Qt template and therefore has to stand at global
// scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(vantik::sim::Faults)
Q_DECLARE_METATYPE(vantik::StatusReading::Failure)
Q_DECLARE_METATYPE(vantik::MovePath)
Q_DECLARE_METATYPE(vantik::MoveFields)
using StageOperation = std::function<void(vantik::Stage&)>;
Q_DECLARE_METATYPE(StageOperation)

class StageTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs the slots by name: X_data fills the table, then X runs once per row. Renaming
    // one without the other breaks the pair.
    void statusReadings_data();
    void statusReadings();
    void aReadingAfterAFailureSendsNothingButStopGoesOut();
    void positionReading();
    void positionReplyThatIsNoNumber_data();
    void positionReplyThatIsNoNumber();
    void originSendsTypeThenReturn();
    void beforeEachCommandHoldsBackMovementsOnly_data();
    void beforeEachCommandHoldsBackMovementsOnly();
    void aStopWrittenBeforeACommandPrecedesIt();
    void fieldRules_data();
    void fieldRules();
};

// A complete reading takes two queries, ?IB and then ?IA. The commands column says how many of
// them go out: 2 when the reading succeeds, 1 when the first already fails.
void StageTest::statusReadings_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<int>("statusOverride"); // -1: as modelled
    QTest::addColumn<bool>("silent");
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("commands");

    QTest::newRow("at rest") << true << -1 << false << Failure::None << "Stoppage" << 2;
    QTest::newRow("limit") << true << 0x10 << false << Failure::None << "CW limit detection" << 2;
    // The first query is what finds the missing axis, so ?IA is never sent.
    QTest::newRow("axis not selectable") << false << -1 << false << Failure::AxisNotSelectable
                                         << "Axis selection is impossible" << 1;
    QTest::newRow("no reply") << true << -1 << true << Failure::NoReply
                              << "RS232C receiving error occurrence" << 1;
}

void StageTest::statusReadings()
{
    QFETCH(bool, present);
    QFETCH(int, statusOverride);
    QFETCH(bool, silent);
    QFETCH(Failure, failure);
    QFETCH(QString, text);
    QFETCH(int, commands);
    Bench b;
    b.axis(2, [&](auto& a) {
        a.present = present;
        // The column is an int so that -1 can mean "leave the model alone"; only values from 0 up,
        // such as 0x10, are narrowed to the status byte.
        if (statusOverride >= 0)
            a.statusOverride = std::uint8_t(statusOverride);
    });
    b.controller.setFaults({.silent = silent});
    const StatusReading reading = b.stage.UpdateStatus(2);
    QCOMPARE(reading.failure, failure);
    QCOMPARE(reading.text, text);
    QCOMPARE(b.link.bLinkReady(), failure == Failure::None);
    // Both failures leave the link not ready, but only the silent controller yields a message box.
    // An axis that can't be selected is reported through failure and text alone, with an empty
    // Message.
    QCOMPARE(reading.link.box, silent ? test::kStatusTimeoutBox : Message{});
    const std::vector<QByteArray> expected{"A2?IB", "A2?IA"};
    // The expected traffic is a prefix of the full pair: commands = 1 leaves just A2?IB. A row
    // must not ask for more than 2, or the iterator would run past the end.
    QCOMPARE(b.traffic(), std::vector<QByteArray>(expected.begin(), expected.begin() + commands));
}

void StageTest::aReadingAfterAFailureSendsNothingButStopGoesOut()
{
    Bench b;
    b.axis(1, [](auto& a) { a.present = false; });
    QCOMPARE(b.stage.UpdateStatus(1).failure, Failure::AxisNotSelectable);
    // Drops the query that provoked the failure, so that the traffic checked below is only what
    // followed it.
    b.controller.clearReceived();
    const StatusReading again = b.stage.UpdateStatus(1);
    QCOMPARE(again.failure, Failure::NotSent);
    QCOMPARE(again.text, QStringLiteral("Commport transmission error has occured"));
    QVERIFY(!again.link.brokeTheLink()); // nothing new to report
    // The position is 0 here because nothing was read, which can't be told from a real 0 by the
    // value. Callers have to look at link.error.
    const PositionReading position = b.stage.ReadPosition(1);
    QCOMPARE(position.position, 0);
    QCOMPARE(position.link.error, LinkError::NotReady);
    // Absence can only be shown by waiting, so a passing run spends the full 200 ms here.
    QVERIFY(!b.controller.waitForCommands(1, 200ms));
    QVERIFY(b.stage.Stop());
    QVERIFY(b.controller.waitForCommands(1, 2s));
    QCOMPARE(b.traffic(), std::vector<QByteArray>{"E"});
}

// A round trip: the preset goes out as #S-250 and the simulated axis gives the same value back,
// which also covers the minus sign.
void StageTest::positionReading()
{
    Bench b;
    QVERIFY(b.stage.SetPosition(1, -250));
    const PositionReading reading = b.stage.ReadPosition(1);
    QVERIFY(reading.link.ok());
    QCOMPARE(reading.position, -250);
    QCOMPARE(b.traffic(), (std::vector<QByteArray>{"A1#S-250", "A1?S"}));
}

void StageTest::positionReplyThatIsNoNumber_data()
{
    QTest::addColumn<sim::Faults>("faults");
    QTest::addColumn<bool>("taken");

    QTest::newRow("CR LF line ending") << sim::Faults{.trailingAfterReply = "\n"} << true;
    QTest::newRow("letters before the number") << sim::Faults{.strayBeforeReply = "x"} << false;
    // The stray carriage return ends the reply before its first digit, so the stage gets an empty
    // line.
    QTest::newRow("empty reply") << sim::Faults{.strayBeforeReply = "\r"} << false;
}

void StageTest::positionReplyThatIsNoNumber()
{
    // Read as 0, such a reply would be a position the controller never gave.
    QFETCH(sim::Faults, faults);
    QFETCH(bool, taken);
    Bench b;
    // Preset before the faults are switched on, so only the position query meets them. 1234 is not
    // zero, which keeps a value really read apart from the 0 of a refused reply.
    b.stage.SetPosition(1, 1234);
    b.controller.setFaults(faults);
    const PositionReading reading = b.stage.ReadPosition(1);
    QCOMPARE(reading.link.ok(), taken);
    QCOMPARE(reading.position, taken ? 1234 : 0);
    QCOMPARE(b.link.bLinkReady(), taken);
    if (!taken) {
        QCOMPARE(reading.link.error, LinkError::BadTextReply);
        QCOMPARE(reading.link.box, test::kTextTimeoutBox);
    }
}

void StageTest::originSendsTypeThenReturn()
{
    Bench b;
    // Timed where the commands are sent: the controller's thread may read both at once on a
    // busy machine.
    const auto start = std::chrono::steady_clock::now();
    b.stage.ReturnToOrigin(2, kDefaults, 3);
    QVERIFY(std::chrono::steady_clock::now() - start >= Stage::kOriginPause);
    // The call can return before the controller's thread has read the second command, so the
    // traffic is compared only once both have arrived.
    QVERIFY(b.controller.waitForCommands(2, 2s));
    QCOMPARE(b.traffic(), (std::vector<QByteArray>{"A2*M13", "A2#L100R200F1000OG"}));
}

// The asked column counts calls of the hook, whatever it answers. Queries and the axis select
// consult it too, but go out even when it says no.
void StageTest::beforeEachCommandHoldsBackMovementsOnly_data()
{
    QTest::addColumn<StageOperation>("operation");
    QTest::addColumn<int>("asked");
    QTest::addColumn<std::vector<QByteArray>>("traffic"); // while the hook says no

    QTest::newRow("axis select goes on") << StageOperation([](Stage& s) { s.SelectAxis(1); })
                                         << 1 << std::vector<QByteArray>{"A1"};
    QTest::newRow("status queries go on")
        << StageOperation([](Stage& s) { s.UpdateStatus(1); }) << 2
        << std::vector<QByteArray>{"A1?IB", "A1?IA"};
    QTest::newRow("poll goes on") << StageOperation([](Stage& s) {
        std::int16_t status = 0;
        s.PollStatus(1, status);
    }) << 1 << std::vector<QByteArray>{"A1?IA"};
    // A QVERIFY inside the lambda returns from the lambda only. A failure is still recorded, but
    // the test function carries on after the operation.
    QTest::newRow("step held back")
        << StageOperation([](Stage& s) { QVERIFY(!s.Step(1, kDefaults, "100", Direction::Plus)); })
        << 1 << std::vector<QByteArray>{};
    QTest::newRow("jog held back")
        << StageOperation([](Stage& s) { QVERIFY(!s.Jog(1, kDefaults, Direction::Minus)); }) << 1
        << std::vector<QByteArray>{};
    // Both commands ask separately: a refusal of the first doesn't spare the second its question,
    // hence 2 calls and no traffic.
    QTest::newRow("origin return held back")
        << StageOperation([](Stage& s) { s.ReturnToOrigin(1, kDefaults, 2); }) << 2
        << std::vector<QByteArray>{};
    QTest::newRow("preset held back")
        << StageOperation([](Stage& s) { QVERIFY(!s.SetPosition(1, 5)); }) << 1
        << std::vector<QByteArray>{};
    QTest::newRow("Stop asks nobody")
        << StageOperation([](Stage& s) { QVERIFY(s.Stop()); }) << 0 << std::vector<QByteArray>{"E"};
}

void StageTest::beforeEachCommandHoldsBackMovementsOnly()
{
    // Where a Stop that another thread asked for goes out: a movement asked for meanwhile must
    // not follow it, a query may, so that a wait sees the axis come to rest.
    QFETCH(StageOperation, operation);
    QFETCH(int, asked);
    QFETCH(std::vector<QByteArray>, traffic);
    Bench b;
    int calls = 0;
    b.stage.SetBeforeEachCommand([&] {
        ++calls;
        return false;
    });
    operation(b.stage);
    QCOMPARE(calls, asked);
    // Rows with traffic wait only until the expected number of commands is in; rows without must
    // sit out the 200 ms to show that nothing comes.
    if (!traffic.empty())
        QVERIFY(b.controller.waitForCommands(traffic.size(), 2s));
    else
        QVERIFY(!b.controller.waitForCommands(1, 200ms));
    QCOMPARE(b.traffic(), traffic);
}

void StageTest::aStopWrittenBeforeACommandPrecedesIt()
{
    Bench b;
    bool stopAsked = true;
    b.stage.SetBeforeEachCommand([&] {
        // The hook runs before both queries of UpdateStatus. The exchange clears the flag on the
        // first call, so E goes out once, ahead of A1?IB, and not again before A1?IA.
        if (std::exchange(stopAsked, false))
            b.link.SendStop();
        return true;
    });
    QVERIFY(b.stage.UpdateStatus(1).ok());
    QCOMPARE(b.traffic(), (std::vector<QByteArray>{"E", "A1?IB", "A1?IA"}));
}

void StageTest::fieldRules_data()
{
    QTest::addColumn<MovePath>("path");
    QTest::addColumn<MoveFields>("fields");
    QTest::addColumn<QString>("message"); // empty: all accepted

    const MoveFields ok{"100", "200", "1000", "100"};
    // Copies the accepted set and replaces one field, so a refusal in a row can only come from the
    // field it names.
    auto with = [&](QString MoveFields::*field, const char* text) {
        MoveFields f = ok;
        f.*field = QString::fromLatin1(text);
        return f;
    };
    QTest::newRow("defaults") << MovePath::Release << ok << "";
    QTest::newRow("as typed: blanks and exponent")
        << MovePath::Release << with(&MoveFields::drivingSpeed, " 1E3 ") << "";
    // The wording depends on the path as well as the field: "The Initial speed" for Press, "The
    // initial speed" for Release. The expected texts must keep these differences.
    QTest::newRow("press: initial speed") << MovePath::Press << with(&MoveFields::initialSpeed, "9")
                                          << "The Initial speed is erroneous";
    QTest::newRow("release: initial speed")
        << MovePath::Release << with(&MoveFields::initialSpeed, "10000")
        << "The initial speed is erroneous";
    QTest::newRow("press: rate") << MovePath::Press << with(&MoveFields::rate, "0")
                                 << "The Acceleration rate is erroneous";
    QTest::newRow("release: rate with a full stop")
        << MovePath::Release << with(&MoveFields::rate, "200.0")
        << "The acceleration speed is erroneous";
    QTest::newRow("driving speed") << MovePath::Press << with(&MoveFields::drivingSpeed, "1000000")
                                   << "The driving speed is erroneous";
    QTest::newRow("press ignores the step")
        << MovePath::Press << with(&MoveFields::stepPulses, "12ab") << "";
    QTest::newRow("release: step") << MovePath::Release << with(&MoveFields::stepPulses, "-1")
                                   << "The travelling range is erroneous";
    QTest::newRow("release: step with a carriage return")
        << MovePath::Release << with(&MoveFields::stepPulses, "10\r0")
        << "The travelling range is erroneous";
    // Two fields are changed, the rate to "x" and the driving speed to "0". The message expected
    // is the rate's, which pins the order in which the rules are tried.
    MoveFields two = with(&MoveFields::rate, "x");
    two.drivingSpeed = QStringLiteral("0");
    QTest::newRow("the first refused field is named")
        << MovePath::Release << two << "The acceleration speed is erroneous";
}

void StageTest::fieldRules()
{
    QFETCH(MovePath, path);
    QFETCH(MoveFields, fields);
    QFETCH(QString, message);
    const std::optional<FieldRule> refused = FirstRefusedField(path, fields);
    // An empty message in the row stands for no refusal. A mismatch ends the test here, so the
    // text is compared only when a refusal was expected.
    QCOMPARE(refused.has_value(), !message.isEmpty());
    if (refused)
        QCOMPARE(QString::fromLatin1(refused->message(path)), message);
}

// Runs with a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(StageTest)
#include "StageTest.moc"
