/*
 * Checks a simulated multi-axis motion controller by sending it text commands with explicit time
 * points and reading back reply bytes, position, busy state and status byte. Each test function
 * builds its own model, so nothing carries over between tests or rows. A test typically presets a
 * position, sends a movement command, and then asks for the state at a later time point, so a
 * minute of motion is checked without waiting. Within a test the time points never run backwards.
 * Most tests are table-driven: a function ending in _data supplies the rows that its partner
 * fetches by column name.
 */
#include "ControllerModel.h"

#include <QTest>
#include <chrono>

using vantik::sim::ControllerModel;
using Clock = ControllerModel::Clock;
using namespace std::chrono_literals;

namespace {

// An arbitrary, fixed start: the model runs on the time points it is given, never the wall clock.
const Clock::time_point t0 = Clock::time_point(1h);

// Moves axis 1 by 100 pulses in the plus direction. L is the initial speed, R the rate, F the
// driving speed, P the pulse count, and U or D the direction. Several tests rely on the 100
// pulses, so changing P means changing their expected positions too.
const QByteArray kDefaultStepUp = "A1#L100R200F1000P100UG";

// A status reply is one raw byte followed by a carriage return, not a number in text form. Status
// 0x00 therefore gives a real zero byte plus the return, two bytes long, which is why the array is
// built from a count and a character rather than from a C string.
QByteArray statusReply(int status)
{
    return QByteArray(1, static_cast<char>(status)) + '\r';
}

} // namespace

// Qt Test finds the private slots by name and runs each test once per row of the matching _data
// slot. Renaming one of a pair without the other leaves the test without its columns, and QFETCH
// then fails.
class ControllerModelTest : public QObject {
    Q_OBJECT
private slots:
    void queriesAreAnswered_data();
    void queriesAreAnswered();
    void commandsWithoutReplyGetNothing_data();
    void commandsWithoutReplyGetNothing();
    void malformedCommandsChangeNothing_data();
    void malformedCommandsChangeNothing();
    void stepMovesByItsPulses_data();
    void stepMovesByItsPulses();
    void defaultStepRampsUpAndDownWithinASecond();
    void jogRunsUntilStopHaltsEveryAxis_data();
    void jogRunsUntilStopHaltsEveryAxis();
    void originReturnEndsAtZeroWithOriginBit_data();
    void originReturnEndsAtZeroWithOriginBit();
    void originReturnCutShortByStopHasNoOriginBit();
    void limitSwitchesStopTheAxis_data();
    void limitSwitchesStopTheAxis();
    void axisThatCannotMoveIgnoresMovement_data();
    void axisThatCannotMoveIgnoresMovement();
    void statusOverrideIsReportedExactly_data();
    void statusOverrideIsReportedExactly();
    void busyForeverReportsBusyWhileMotionGoesOn();
};

void ControllerModelTest::queriesAreAnswered_data()
{
    QTest::addColumn<QList<QByteArray>>("before");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("reply");

    // Axis 3 is absent and axis 4 has no stage in every row.
    QTest::newRow("axis check, present")
        << QList<QByteArray>{} << QByteArray("A1?IB") << statusReply(0x80);
    // An absent axis still answers the check, with a zero byte; it does not stay silent.
    QTest::newRow("axis check, absent")
        << QList<QByteArray>{} << QByteArray("A3?IB") << statusReply(0x00);
    QTest::newRow("axis status at rest")
        << QList<QByteArray>{} << QByteArray("A1?IA") << statusReply(0x00);
    // 0x18 is 0x10 and 0x08 together, the CW and CCW limit bits, so an axis without a stage looks
    // as if it stood on both limits at once.
    QTest::newRow("axis status, stage not connected")
        << QList<QByteArray>{} << QByteArray("A4?IA") << statusReply(0x18);
    // Axis 6 is the highest number accepted; axis 7 is among the malformed commands below.
    QTest::newRow("position at start")
        << QList<QByteArray>{} << QByteArray("A6?S") << QByteArray("0\r");
    QTest::newRow("preset negative")
        << QList<QByteArray>{"A1#S-250"} << QByteArray("A1?S") << QByteArray("-250\r");
    QTest::newRow("preset back to zero")
        << QList<QByteArray>{"A1#S-250", "A1#S0"} << QByteArray("A1?S") << QByteArray("0\r");
    QTest::newRow("preset with blanks and leading zeros")
        << QList<QByteArray>{"A1#S 0012 "} << QByteArray("A1?S") << QByteArray("12\r");
    QTest::newRow("preset with exponent")
        << QList<QByteArray>{"A1#S1E3"} << QByteArray("A1?S") << QByteArray("1000\r");
    QTest::newRow("preset with a trailing full stop")
        << QList<QByteArray>{"A1#S+5."} << QByteArray("A1?S") << QByteArray("5\r");
    // 2.5 becomes 2, the even neighbour, where rounding halves upwards would give 3.
    QTest::newRow("preset rounds a half to even")
        << QList<QByteArray>{"A1#S2.5", "A2#S3.5"} << QByteArray("A1?S") << QByteArray("2\r");
    QTest::newRow("preset of the limit value")
        << QList<QByteArray>{"A1#S-8000000"} << QByteArray("A1?S") << QByteArray("-8000000\r");
    QTest::newRow("preset touches its own axis only")
        << QList<QByteArray>{"A2#S5"} << QByteArray("A1?S") << QByteArray("0\r");
}

void ControllerModelTest::queriesAreAnswered()
{
    QFETCH(QList<QByteArray>, before);
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, reply);

    ControllerModel model;
    model.axis(3).present = false;
    model.axis(4).stageConnected = false;
    // The preparing commands must themselves stay silent, so a stray reply fails here rather than
    // being mistaken for a wrong answer to the query.
    for (const QByteArray& command : before)
        QCOMPARE(model.handle(command, t0), QByteArray());
    // The expected reply includes the final carriage return, and the comparison covers length as
    // well as content.
    QCOMPARE(model.handle(query, t0 + 1ms), reply);
}

void ControllerModelTest::commandsWithoutReplyGetNothing_data()
{
    QTest::addColumn<QByteArray>("command");

    // A byte in answer to any of these would be read as the next status byte.
    QTest::newRow("axis select") << QByteArray("A1");
    QTest::newRow("position preset") << QByteArray("A1#S-250");
    QTest::newRow("origin type") << QByteArray("A1*M13");
    QTest::newRow("step plus") << QByteArray("A1#L100R200F1000P100UG");
    QTest::newRow("step minus") << QByteArray("A1#L100R200F1000P100DG");
    QTest::newRow("continuous jog") << QByteArray("A1#L100R200F1000P8000000UG");
    QTest::newRow("origin return") << QByteArray("A1#L100R200F1000OG");
    QTest::newRow("stop") << QByteArray("E");
}

void ControllerModelTest::commandsWithoutReplyGetNothing()
{
    QFETCH(QByteArray, command);

    ControllerModel model;
    // Starting at 40 gives the origin return row some distance to travel, so its second sending
    // finds the axis under way.
    model.handle("A1#S40", t0);
    QCOMPARE(model.handle(command, t0 + 1ms), QByteArray());
    QCOMPARE(model.handle(command, t0 + 2ms), QByteArray()); // again, with the axis moving
}

// A malformed command gets no error reply; it is dropped as a whole. Most rows spoil one part of
// an otherwise valid command, so that a parser which skips or guesses that part is caught.
void ControllerModelTest::malformedCommandsChangeNothing_data()
{
    QTest::addColumn<QByteArray>("command");

    QTest::newRow("empty line") << QByteArray("");
    QTest::newRow("axis 0") << QByteArray("A0#S5");
    QTest::newRow("axis 7") << QByteArray("A7?S");
    QTest::newRow("two-digit axis") << QByteArray("A11#S5");
    QTest::newRow("lower case") << QByteArray("a1#s5");
    QTest::newRow("unknown query") << QByteArray("A1?IC");
    // Stop is the bare letter E and acts on all axes, so a form naming one axis is not accepted.
    QTest::newRow("stop with an axis") << QByteArray("A1E");
    QTest::newRow("preset without value") << QByteArray("A1#S");
    QTest::newRow("preset of letters") << QByteArray("A1#Sabc");
    QTest::newRow("preset beyond 32 bits") << QByteArray("A1#S9999999999");
    QTest::newRow("step without direction") << QByteArray("A1#L100R200F1000P100");
    QTest::newRow("step with unknown direction") << QByteArray("A1#L100R200F1000P100XG");
    QTest::newRow("step without rate") << QByteArray("A1#L100F1000P100UG");
    QTest::newRow("step with letters for pulses") << QByteArray("A1#L100R200F1000PabcUG");
    QTest::newRow("step with garbage after pulses") << QByteArray("A1#L100R200F1000P100xUG");
    // Direction comes only from U or D, so a sign on the pulse count is refused rather than read
    // as a move the other way.
    QTest::newRow("step with negative pulses") << QByteArray("A1#L100R200F1000P-100UG");
    QTest::newRow("step with zero rate") << QByteArray("A1#L100R0F1000P100UG");
    QTest::newRow("step with zero speed") << QByteArray("A1#L100R200F0P100UG");
    // An origin return takes L, R and F but no P, since its distance follows from the current
    // position.
    QTest::newRow("origin return with pulses") << QByteArray("A1#L100R200F1000P100OG");
}

void ControllerModelTest::malformedCommandsChangeNothing()
{
    QFETCH(QByteArray, command);

    ControllerModel model;
    // Position 7 differs from both the start value 0 and the 5 used in the malformed presets, so a
    // command wrongly applied to axis 1 shows up.
    model.handle("A1#S7", t0);
    QCOMPARE(model.handle(command, t0 + 1ms), QByteArray());
    // After 60 s a wrongly accepted step of 100 pulses would have ended and left the axis away
    // from 7; the position check catches what the status alone would not.
    QCOMPARE(model.statusByte(1, t0 + 60s), 0x00);
    QCOMPARE(model.position(1, t0 + 60s), 7);
    QCOMPARE(model.busy(1, t0 + 60s), false);
}

void ControllerModelTest::stepMovesByItsPulses_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("change");

    QTest::newRow("plus") << kDefaultStepUp << 100;
    QTest::newRow("minus") << QByteArray("A1#L100R200F1000P100DG") << -100;
    QTest::newRow("zero pulses") << QByteArray("A1#L100R200F1000P0UG") << 0;
    QTest::newRow("leading zeros") << QByteArray("A1#L0100R0200F01000P0100UG") << 100;
    QTest::newRow("blanks") << QByteArray("A1#L 100 R 200F1000 P 100 UG") << 100;
    QTest::newRow("exponent E") << QByteArray("A1#L100R200F1000P1E3UG") << 1000;
    // The first D belongs to the number and the second is the direction: 1D2 is 100 pulses, and DG
    // sends them in the minus direction.
    QTest::newRow("exponent D") << QByteArray("A1#L100R200F1000P1D2DG") << -100;
    // Pulse counts round like presets, so 2.5 moves the axis by 2. The other values may be
    // fractions as well.
    QTest::newRow("fractions") << QByteArray("A1#L99.5R0.5F1500.25P2.5UG") << 2;
    QTest::newRow("driving slower than initial speed") << QByteArray("A1#L500R200F100P50DG") << -50;
    // 8000000 pulses at nearly a million per second take about 8 s, which fits the 60 s the test
    // allows.
    QTest::newRow("fast and long") << QByteArray("A1#L9999R1F999999P8000000UG") << 8000000;
}

void ControllerModelTest::stepMovesByItsPulses()
{
    QFETCH(QByteArray, command);
    QFETCH(int, change);

    ControllerModel model;
    // Starting from 1000 shows that P is a distance and not a target: 100 pulses down must end at
    // 900, not at 100 or -100.
    model.handle("A1#S1000", t0);
    model.handle(command, t0);
    // A step is busy from its start, while zero pulses never make the axis busy.
    QCOMPARE(model.busy(1, t0 + 1ms), change != 0);
    QCOMPARE(model.statusByte(1, t0 + 1ms), change != 0 ? 0x80 : 0x00);
    QCOMPARE(model.busy(1, t0 + 60s), false);
    QCOMPARE(model.position(1, t0 + 60s), 1000 + change);
    QCOMPARE(model.statusByte(1, t0 + 60s), 0x00);
}

void ControllerModelTest::defaultStepRampsUpAndDownWithinASecond()
{
    ControllerModel model;
    model.handle(kDefaultStepUp, t0);

    // The axis counts up without going back, stays busy until its last pulse, and is done well
    // within a second, so that tests of the program stay quick.
    int previous = 0;
    // The default time point is the clock's epoch and means "not reached yet". It cannot clash
    // with a sampled time because t0 lies one hour after it.
    Clock::time_point done{};
    for (auto t = t0; t <= t0 + 1s; t += 5ms) {
        const int position = model.position(1, t);
        QVERIFY2(position >= previous, qPrintable(QString::number(position)));
        // Checked at every 5 ms sample including t0 itself: the axis is busy at position 0 as soon
        // as the command is taken, and idle as soon as it shows 100.
        QCOMPARE(model.busy(1, t), position < 100);
        if (position == 100 && done == Clock::time_point{})
            done = t;
        previous = position;
    }
    QCOMPARE(previous, 100);
    // 100 pulses in more than 100 ms is an average below 1000 per second, the driving speed, so
    // the axis cannot have run at full speed all the way.
    QVERIFY(done > t0 + 100ms);
}

void ControllerModelTest::jogRunsUntilStopHaltsEveryAxis_data()
{
    QTest::addColumn<QByteArray>("direction");
    QTest::addColumn<int>("sign");

    QTest::newRow("plus") << QByteArray("UG") << 1;
    QTest::newRow("minus") << QByteArray("DG") << -1;
}

void ControllerModelTest::jogRunsUntilStopHaltsEveryAxis()
{
    QFETCH(QByteArray, direction);
    QFETCH(int, sign);

    ControllerModel model;
    // At a driving speed of 1000, 8000000 pulses last over two hours, so the move is still running
    // when the stop arrives after 60 s.
    model.handle("A1#L100R200F1000P8000000" + direction, t0);
    model.handle("A2#L100R200F1000P8000000" + direction, t0);
    QVERIFY(model.busy(1, t0 + 60s));
    const int atStop = model.position(1, t0 + 60s);
    // Multiplying by the sign lets one check serve both directions: a minus jog at -55000 gives
    // 55000.
    QVERIFY2(sign * atStop > 50000, qPrintable(QString::number(atStop)));

    // The stop is sent at the same time point at which atStop was read, so the later difference is
    // the slowing-down distance alone.
    model.handle("E", t0 + 60s);
    // It slows down rather than stopping dead, and comes to rest in under a second.
    QVERIFY(model.busy(1, t0 + 60s + 10ms));
    for (int axis : {1, 2}) {
        QCOMPARE(model.busy(axis, t0 + 61s), false);
        QCOMPARE(model.statusByte(axis, t0 + 61s), 0x00);
    }
    const int atRest = model.position(1, t0 + 61s);
    // The axis must run on in its old direction by 1 to 99 pulses; zero would be a dead stop and a
    // negative value a reversal.
    QVERIFY2(sign * (atRest - atStop) > 0 && sign * (atRest - atStop) < 100,
             qPrintable(QStringLiteral("%1 -> %2").arg(atStop).arg(atRest)));
    QCOMPARE(model.position(1, t0 + 100s), atRest);
}

void ControllerModelTest::originReturnEndsAtZeroWithOriginBit_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("type");

    QTest::newRow("type 1 from the plus side") << 250 << 1;
    QTest::newRow("type 2 from the minus side") << -250 << 2;
    // 20000 pulses at 1000 per second need about 20 s, well inside the 60 s before the result is
    // read.
    QTest::newRow("type 3 from afar") << 20000 << 3;
    QTest::newRow("type 4 one pulse away") << -1 << 4;
    QTest::newRow("type 5 already at the origin") << 0 << 5;
}

void ControllerModelTest::originReturnEndsAtZeroWithOriginBit()
{
    QFETCH(int, start);
    QFETCH(int, type);

    ControllerModel model;
    model.handle("A1#S" + QByteArray::number(start), t0);
    // The type is the last digit: type 3 gives A1*M13. Whichever type is set, the return is
    // expected to end at zero.
    model.handle("A1*M1" + QByteArray::number(type), t0);
    model.handle("A1#L100R200F1000OG", t0 + 100ms);
    // An axis already at zero has no distance to cover, so nothing is claimed about it being busy;
    // it must still end with the origin bit.
    if (start != 0)
        QCOMPARE(model.statusByte(1, t0 + 101ms), 0x80);
    QCOMPARE(model.position(1, t0 + 60s), 0);
    QCOMPARE(model.statusByte(1, t0 + 60s), 0x40);

    // The bit describes the last origin return: the next move clears it.
    model.handle("A1#L100R200F1000P10UG", t0 + 60s);
    // Exactly 0x80 means the origin bit 0x40 is gone as soon as the move begins, not only when it
    // ends.
    QCOMPARE(model.statusByte(1, t0 + 60s + 1ms), 0x80);
    QCOMPARE(model.statusByte(1, t0 + 61s), 0x00);
}

void ControllerModelTest::originReturnCutShortByStopHasNoOriginBit()
{
    ControllerModel model;
    model.handle("A1#S5000", t0);
    model.handle("A1#L100R200F1000OG", t0);
    // The full return of 5000 pulses would take about 5 s, so a stop after 1 s catches it part
    // way.
    model.handle("E", t0 + 1s);
    const int position = model.position(1, t0 + 10s);
    QVERIFY2(position > 0 && position < 5000, qPrintable(QString::number(position)));
    QCOMPARE(model.statusByte(1, t0 + 10s), 0x00);
}

void ControllerModelTest::limitSwitchesStopTheAxis_data()
{
    QTest::addColumn<int>("ccwLimit");
    QTest::addColumn<int>("cwLimit");
    QTest::addColumn<int>("start");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("status");

    const QByteArray jogUp = "A1#L100R200F1000P8000000UG";
    QTest::newRow("step into the CW limit") << -1000 << 50 << 0 << kDefaultStepUp << 50 << 0x10;
    QTest::newRow("step into the CCW limit")
        << -30 << 1000 << 0 << QByteArray("A1#L100R200F1000P100DG") << -30 << 0x08;
    QTest::newRow("jog into the CW limit") << -1000 << 5000 << 0 << jogUp << 5000 << 0x10;
    // Reaching the limit position is enough to set the bit, even when the step ends there by
    // itself; the next row stops at 100 with the limit at 101 and stays clear.
    QTest::newRow("step ending on the limit") << -1000 << 100 << 0 << kDefaultStepUp << 100 << 0x10;
    QTest::newRow("step ending one short") << -1000 << 101 << 0 << kDefaultStepUp << 100 << 0x00;
    // A move further into the limit ends at once without changing the position, and the bit stays
    // set.
    QTest::newRow("pushing on at the limit") << -1000 << 50 << 50 << kDefaultStepUp << 50 << 0x10;
    QTest::newRow("backing off the limit")
        << -1000 << 50 << 50 << QByteArray("A1#L100R200F1000P10DG") << 40 << 0x00;
    // The way from 300 to the origin at 0 is blocked at 100, so the return ends there with the CCW
    // bit and without the origin bit.
    QTest::newRow("origin return through the CCW limit")
        << 100 << 1000 << 300 << QByteArray("A1#L100R200F1000OG") << 100 << 0x08;
}

void ControllerModelTest::limitSwitchesStopTheAxis()
{
    QFETCH(int, ccwLimit);
    QFETCH(int, cwLimit);
    QFETCH(int, start);
    QFETCH(QByteArray, command);
    QFETCH(int, position);
    QFETCH(int, status);

    ControllerModel model;
    model.axis(1).ccwLimit = ccwLimit;
    model.axis(1).cwLimit = cwLimit;
    // The preset places the axis relative to the limits, which are compared with this same
    // position count; it must come before the movement.
    model.handle("A1#S" + QByteArray::number(start), t0);
    model.handle(command, t0);
    QCOMPARE(model.busy(1, t0 + 60s), false);
    QCOMPARE(model.position(1, t0 + 60s), position);
    QCOMPARE(model.statusByte(1, t0 + 60s), status);
}

void ControllerModelTest::axisThatCannotMoveIgnoresMovement_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("stageConnected");
    QTest::addColumn<int>("status");

    QTest::newRow("absent axis") << false << true << 0x00;
    QTest::newRow("stage not connected") << true << false << 0x18;
}

void ControllerModelTest::axisThatCannotMoveIgnoresMovement()
{
    QFETCH(bool, present);
    QFETCH(bool, stageConnected);
    QFETCH(int, status);

    ControllerModel model;
    model.axis(2).present = present;
    model.axis(2).stageConnected = stageConnected;
    model.handle("A2#L100R200F1000P100UG", t0);
    QCOMPARE(model.busy(2, t0 + 1ms), false);
    // An axis that cannot move still answers its queries, and its position stays at 0.
    QCOMPARE(model.handle("A2?IA", t0 + 1s), statusReply(status));
    QCOMPARE(model.handle("A2?S", t0 + 1s), QByteArray("0\r"));
}

void ControllerModelTest::statusOverrideIsReportedExactly_data()
{
    QTest::addColumn<int>("status");

    // The values include combinations such as 0x98, busy with both limits, and 0x07, whose bits
    // appear in no other test here. 0x00 must count as an override too.
    for (int status : {0x98, 0x18, 0x58, 0x10, 0x07, 0x00, 0xFF})
        QTest::addRow("0x%02X", status) << status;
}

void ControllerModelTest::statusOverrideIsReportedExactly()
{
    QFETCH(int, status);

    ControllerModel model;
    model.axis(1).statusOverride = static_cast<std::uint8_t>(status);
    model.handle(kDefaultStepUp, t0);
    // The axis is moving at this point and would report 0x80 by itself, so even the 0x00 row shows
    // that the override replaces the whole byte rather than adding bits.
    QCOMPARE(model.handle("A1?IA", t0 + 1ms), statusReply(status));
    QCOMPARE(model.handle("A1?IA", t0 + 60s), statusReply(status));
    // The override affects only the status query: the axis check still reports the axis as
    // present, and the step still covers its 100 pulses.
    QCOMPARE(model.handle("A1?IB", t0 + 60s), statusReply(0x80));
    QCOMPARE(model.position(1, t0 + 60s), 100);
}

void ControllerModelTest::busyForeverReportsBusyWhileMotionGoesOn()
{
    ControllerModel model;
    model.axis(1).busyForever = true;
    // Busy is reported before any movement has been sent, so it does not depend on a move having
    // started.
    QCOMPARE(model.handle("A1?IA", t0), statusReply(0x80));
    model.handle(kDefaultStepUp, t0);
    // The step really ends at 100; only the reported state stays busy, even an hour later.
    QCOMPARE(model.position(1, t0 + 1h), 100);
    QVERIFY(model.busy(1, t0 + 1h));
    QCOMPARE(model.handle("A1?IA", t0 + 1h), statusReply(0x80));
}

// Supplies a main function without a GUI application. The .moc include after it is needed because
// the Q_OBJECT class is declared in a source file rather than a header.
QTEST_GUILESS_MAIN(ControllerModelTest)
#include "ControllerModelTest.moc"
