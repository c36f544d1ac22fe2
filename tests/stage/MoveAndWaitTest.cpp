// The stage's sequences that every caller shares, against the simulated controller: a movement
// only to an axis at rest, the wait for it to end with Stop on every other way out, and the
// default bound of a step's wait.

#include "AxisConnection.h"
#include "MotionWait.h"
#include "MoveStart.h"
#include "MoveTimeBound.h"
#include "StageBench.h"

#include <QTest>

using namespace std::chrono_literals;
using namespace vantik;
using Texts = std::vector<QByteArray>;
using Failure = AxisOutcome::Failure;
using Clock = std::chrono::steady_clock;

namespace {

using Bench = test::StageBench;

// The commands received once the controller has read the last one expected.
Texts trafficEndingIn(const Bench& b, const QByteArray& last)
{
    // A command without a reply, such as Stop, may still be on its way when the call that sent it
    // returns. If it does not come in 5 seconds, the traffic so far is returned and the caller's
    // comparison fails on it.
    QDeadlineTimer deadline(5s);
    while (!deadline.hasExpired() && (b.traffic().empty() || b.traffic().back() != last))
        QTest::qWait(5);
    return b.traffic();
}

// Keeps axis 1 busy whatever its move does, so that a wait can end only through what the test does
// to it.
void alwaysBusy(Bench& b, bool always)
{
    b.axis(1, [always](sim::ControllerModel::Axis& a) { a.busyForever = always; });
}

// Initial speed, rate and driving speed, in this order; they appear as L100, R200 and F1000 in the
// commands below.
const SpeedProfile kDefaults{QStringLiteral("100"), QStringLiteral("200"), QStringLiteral("1000")};
// The three queries of one refresh in the order they are sent; the last one asks for the position.
const Texts kRefresh{"A1?IB", "A1?IA", "A1?S"};

enum class Start { Step, Origin, Jog, Preset };
// What the window's event dispatch does between two polls.
enum class Between { Nothing, Silence, LinkFails, OtherAxis, WindowGone };
enum class Known { Nothing, AtRest, Busy }; // the reading the caller already has

// Takes its left side by value, so the constant kRefresh can be extended without being changed.
Texts operator+(Texts a, const Texts& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool endsWith(const Texts& traffic, const Texts& end)
{
    // The sizes are compared first, because std::equal walks back through traffic for the whole
    // length of end and would run past its beginning otherwise.
    return traffic.size() >= end.size() && std::equal(end.rbegin(), end.rend(), traffic.rbegin());
}

QString joined(const Texts& texts)
{
    return QString::fromLatin1(QByteArrayList(texts.begin(), texts.end()).join(' '));
}

} // namespace

// Qt Test keeps the columns of a data row as QVariant, which needs these declarations for types of
// the program's own.
Q_DECLARE_METATYPE(Start)
Q_DECLARE_METATYPE(Known)
Q_DECLARE_METATYPE(Between)
Q_DECLARE_METATYPE(Texts)
Q_DECLARE_METATYPE(vantik::AxisOutcome::Failure)
Q_DECLARE_METATYPE(vantik::LinkError)
Q_DECLARE_METATYPE(vantik::SpeedProfile)
Q_DECLARE_METATYPE(vantik::sim::Faults)

class MoveAndWaitTest : public QObject {
    Q_OBJECT
private slots:
    void connectingSelectsThenRefreshes();
    void aMovementGoesOnlyToAnAxisAtRest_data();
    void aMovementGoesOnlyToAnAxisAtRest();
    void aWaitEndsWithStopUnlessTheAxisStopped_data();
    void aWaitEndsWithStopUnlessTheAxisStopped();
    void theWindowsWaitOnlyPollsTheAxisItChose_data();
    void theWindowsWaitOnlyPollsTheAxisItChose();
    void aStepsBoundCoversItsMoveWithRoomToSpare_data();
    void aStepsBoundCoversItsMoveWithRoomToSpare();
};

void MoveAndWaitTest::connectingSelectsThenRefreshes()
{
    Bench b;
    // Given to the model directly and not over the line, so this preset does not show up among the
    // received commands below.
    b.controller.withModel([](sim::ControllerModel& m) { m.handle("A2#S-40", {}); });
    const AxisOutcome connected = OutcomeOf(ConnectAxis(b.stage, 2));
    QVERIFY(connected.ok());
    QCOMPARE(connected.reading->statusText, QStringLiteral("Stoppage"));
    QCOMPARE(connected.reading->position, -40);
    // The axis is selected before the first query, and nothing else is sent: one selection and one
    // refresh.
    QCOMPARE(b.controller.receivedTexts(), (Texts{"A2", "A2?IB", "A2?IA", "A2?S"}));
}

void MoveAndWaitTest::aMovementGoesOnlyToAnAxisAtRest_data()
{
    QTest::addColumn<Start>("start");
    QTest::addColumn<bool>("busy");
    // Independent of busy: a row can hand over a reading that differs from the state of the axis.
    QTest::addColumn<Known>("known");
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<Texts>("traffic");

    const QByteArray step = "A1#L100R200F1000P100UG";
    QTest::newRow("step, refreshed first")
        << Start::Step << false << Known::Nothing << Failure::None << kRefresh + Texts{step};
    // A reading that was just made saves the refresh, so the movement is the only command sent.
    QTest::newRow("step on the reading just made")
        << Start::Step << false << Known::AtRest << Failure::None << Texts{step};
    QTest::newRow("step to a busy axis")
        << Start::Step << true << Known::Nothing << Failure::AxisBusy << kRefresh;
    // The simulated axis is at rest here and only the reading says busy. The movement is refused
    // without a single command, so the reading handed over decides.
    QTest::newRow("step on a reading that found the axis busy")
        << Start::Step << false << Known::Busy << Failure::AxisBusy << Texts{};
    QTest::newRow("origin return to a busy axis")
        << Start::Origin << true << Known::Nothing << Failure::AxisBusy << kRefresh;
    // A jog is sent as a move of 8000000 pulses; D is the minus direction, where the step above
    // has U for plus.
    QTest::newRow("jog") << Start::Jog << false << Known::Nothing << Failure::None
                         << kRefresh + Texts{"A1#L100R200F1000P8000000DG"};
    QTest::newRow("jog to a busy axis")
        << Start::Jog << true << Known::Nothing << Failure::AxisBusy << kRefresh;
    QTest::newRow("preset") << Start::Preset << false << Known::AtRest << Failure::None
                            << Texts{"A1#S77"};
    QTest::newRow("preset of a busy axis")
        << Start::Preset << true << Known::Nothing << Failure::AxisBusy << kRefresh;
}

void MoveAndWaitTest::aMovementGoesOnlyToAnAxisAtRest()
{
    QFETCH(Start, start);
    QFETCH(bool, busy);
    QFETCH(Known, known);
    QFETCH(Failure, failure);
    QFETCH(Texts, traffic);

    Bench b;
    alwaysBusy(b, busy);
    std::optional<AxisReading> justRead;
    // 0x80 in the status byte means busy and 0 means at rest; the text and the position play no
    // part in these checks.
    if (known != Known::Nothing)
        justRead = AxisReading{QString(), std::int16_t(known == Known::Busy ? 0x80 : 0), 0};
    AxisOutcome started;
    switch (start) {
    case Start::Step:
        started =
            StartStep(b.stage, 1, kDefaults, QStringLiteral("100"), Direction::Plus, justRead);
        break;
    case Start::Origin:
        started = StartOrigin(b.stage, 1, kDefaults, 2, justRead);
        break;
    case Start::Jog:
        started = StartJog(b.stage, 1, kDefaults, Direction::Minus, justRead);
        break;
    case Start::Preset:
        started = PresetPosition(b.stage, 1, 77, justRead);
        break;
    }
    QCOMPARE(started.failure, failure);
    QVERIFY(started.reading); // the reading it was checked by
    // The reading in the outcome has to agree with the verdict: busy exactly when the start was
    // refused for it.
    QCOMPARE(AxisBusy(started.reading->statusByte), failure == Failure::AxisBusy);
    // Waits for one command more than expected and wants that wait to fail. A started step after a
    // refresh makes four commands, so a fifth must not come within 200 ms.
    QVERIFY(!b.controller.waitForCommands(traffic.size() + 1, 200ms));
    QCOMPARE(b.controller.receivedTexts(), traffic);
}

void MoveAndWaitTest::aWaitEndsWithStopUnlessTheAxisStopped_data()
{
    QTest::addColumn<QString>("pulses");
    QTest::addColumn<bool>("busyForever");
    QTest::addColumn<int>("deadlineMs");     // -1: none
    QTest::addColumn<int>("strikeAtCheck");  // the check between polls that does the harm; 0: none
    QTest::addColumn<sim::Faults>("strike"); // none: the check calls the wait off
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<LinkError>("linkError");
    QTest::addColumn<Texts>("end");

    const sim::Faults callOff;
    // After Stop the axis is read once more, so that the caller learns where it was left.
    const Texts stopped = Texts{"E"} + kRefresh;
    // At a driving speed of 1000 the 1000 pulses take about a second, long enough for several
    // refreshes on the way.
    QTest::newRow("the axis stops")
        << "1000" << false << -1 << 0 << callOff << Failure::None << LinkError::None << kRefresh;
    QTest::newRow("the deadline passes")
        << "100" << true << 300 << 0 << callOff << Failure::Timeout << LinkError::None << stopped;
    QTest::newRow("called off") << "100" << true << -1 << 3 << callOff << Failure::Cancelled
                                << LinkError::None << stopped;
    // Stop goes out although the link has failed, since the axis may still be moving. No refresh
    // follows, so E is the last command.
    QTest::newRow("a poll gets no reply")
        << "100" << true << -1 << 3 << sim::Faults{.silent = true} << Failure::Link
        << LinkError::NoStatusReply << Texts{"E"};
    // Refreshing between every two polls: the stray byte spoils the refresh's axis check.
    QTest::newRow("a refresh gets a reply of the wrong form")
        << "100" << true << -1 << 3 << sim::Faults{.strayBeforeReply = "x"} << Failure::Link
        << LinkError::BadStatusReply << Texts{"E"};
}

void MoveAndWaitTest::aWaitEndsWithStopUnlessTheAxisStopped()
{
    QFETCH(QString, pulses);
    QFETCH(bool, busyForever);
    QFETCH(int, deadlineMs);
    QFETCH(int, strikeAtCheck);
    QFETCH(sim::Faults, strike);
    QFETCH(Failure, failure);
    QFETCH(LinkError, linkError);
    QFETCH(Texts, end);

    Bench b;
    alwaysBusy(b, busyForever);
    // Sent straight through the stage, without the check for an axis at rest, so no refresh
    // precedes the wait.
    QVERIFY(b.stage.Step(1, kDefaults, pulses, Direction::Plus));
    // Tells the two kinds of strike apart: a set of faults to put on the controller, or an empty
    // one that stands for calling the wait off.
    const bool harms = strike.silent || !strike.strayBeforeReply.isEmpty();
    WaitOptions options;
    if (deadlineMs >= 0)
        options.deadline = Clock::now() + std::chrono::milliseconds(deadlineMs);
    // With no time between refreshes, the stray byte meets a refresh and not a plain poll, which
    // is the failure that row expects.
    if (!strike.strayBeforeReply.isEmpty())
        options.refreshInterval = 0ms;
    int checks = 0;
    options.cancelled = [&] {
        // Counts the checks made between polls and acts on one of them alone. With strikeAtCheck
        // at 0 this never matches, as the count starts at 1.
        if (++checks != strikeAtCheck)
            return false;
        if (harms)
            b.controller.setFaults(strike);
        // After a fault was set the wait goes on and has to find the failure by itself; only
        // without one does the true returned here end it.
        return !harms;
    };
    std::vector<std::int32_t> shown;
    // Keeps each position shown on the way, to see below that there was at least one and that they
    // never ran backwards.
    options.onRefresh = [&](int, const AxisReading& reading) { shown.push_back(reading.position); };

    const AxisOutcome outcome = WaitUntilStopped(b.stage, 1, options);
    QCOMPARE(outcome.failure, failure);
    QCOMPARE(outcome.link.error, linkError);
    // Stop belongs to every end except the one where the axis came to rest by itself.
    QCOMPARE(outcome.stopSent, failure != Failure::None);
    // The final reading: where the axis came to rest, or where Stop left it.
    QCOMPARE(bool(outcome.reading), failure != Failure::Link);
    if (failure == Failure::None) {
        QCOMPARE(outcome.reading->position, 1000);
        QVERIFY(!shown.empty()); // the 300 ms refreshes of a move of about a second
        QVERIFY(std::is_sorted(shown.begin(), shown.end()));
    }
    const Texts traffic = trafficEndingIn(b, end.back());
    QVERIFY2(endsWith(traffic, end), qPrintable(joined(traffic)));
    // Exactly one Stop on a failure: a second one would mean that two places in the wait both send
    // it.
    QCOMPARE(std::count(traffic.begin(), traffic.end(), "E"), failure == Failure::None ? 0 : 1);
}

void MoveAndWaitTest::theWindowsWaitOnlyPollsTheAxisItChose_data()
{
    QTest::addColumn<Between>("between"); // at the third dispatch
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<LinkError>("linkError");
    QTest::addColumn<QByteArray>("last");

    QTest::newRow("until the axis is at rest")
        << Between::Nothing << Failure::None << LinkError::None << QByteArray("A1?IA");
    // The window's refresh marks the link failed and sends Stop itself.
    QTest::newRow("a poll that fails sends Stop")
        << Between::Silence << Failure::Link << LinkError::NoStatusReply << QByteArray("E");
    // The failure was there before the poll, so the poll sends nothing. The last command is the
    // one from the poll before.
    QTest::newRow("a poll that finds the link failed sends nothing more")
        << Between::LinkFails << Failure::Link << LinkError::NotReady << QByteArray("A1?IA");
    // After a failure the operator may choose another port and axis while a box is open.
    QTest::newRow("the axis is read afresh for every poll")
        << Between::OtherAxis << Failure::None << LinkError::None << QByteArray("A2?IA");
    QTest::newRow("the window closed: nothing more goes out")
        << Between::WindowGone << Failure::Abandoned << LinkError::None << QByteArray("A1?IA");
}

// The window's wait: Timer1 refreshes and its handlers stop the axis from the window's own
// dispatch between polls, so the wait itself only polls.
void MoveAndWaitTest::theWindowsWaitOnlyPollsTheAxisItChose()
{
    QFETCH(Between, between);
    QFETCH(Failure, failure);
    QFETCH(LinkError, linkError);
    QFETCH(QByteArray, last);

    Bench b;
    // Only the row without a disturbance lets the move end by itself. In the others axis 1 stays
    // busy, so the wait must end through the disturbance.
    alwaysBusy(b, between != Between::Nothing);
    QVERIFY(b.stage.Step(1, kDefaults, QStringLiteral("1000"), Direction::Plus));
    int dispatches = 0;
    int axis = 1;
    WaitOptions options;
    // Without an interval the wait makes no refreshes of its own, which leaves them to the window.
    options.refreshInterval.reset();
    // No final reading is made either, so the outcome carries none even when the axis came to
    // rest.
    options.readAtRest = false;
    // Covers only a link that had failed before the poll. A poll that fails itself still sends
    // Stop, as the Silence row expects.
    options.stopWhenFoundFailed = false;
    options.abandoned = [&] {
        // Called once after each poll, in the place of the window's dispatch. Two polls pass
        // undisturbed, and the third call does the harm.
        if (++dispatches != 3)
            return false;
        switch (between) {
        case Between::Nothing:
            break;
        case Between::Silence:
            b.controller.setFaults({.silent = true});
            break;
        case Between::LinkFails:
            b.link.MarkNotReady();
            break;
        case Between::OtherAxis:
            // Axis 2 has no move and is not kept busy, so the next poll finds it at rest and the
            // wait ends without an error.
            axis = 2;
            break;
        case Between::WindowGone:
            return true;
        }
        return false;
    };
    // Asked again for every poll, so a change made in the dispatch counts from the next poll on.
    options.chosenAxis = [&] { return axis; };
    const AxisOutcome outcome = WaitUntilStopped(b.stage, 1, options);
    QCOMPARE(outcome.failure, failure);
    QCOMPARE(outcome.link.error, linkError);
    QCOMPARE(outcome.stopSent, last == "E");
    QVERIFY(!outcome.reading);
    QVERIFY(dispatches >= 3); // the axis was busy for a while
    const Texts traffic = trafficEndingIn(b, last);
    QCOMPARE(traffic.front(), QByteArray("A1#L100R200F1000P1000UG"));
    // Polls only, the first three of axis 1, then of the one it chose; the last one failed or
    // found it at rest. On a link that failed before nothing goes out.
    const bool pollAfter = between != Between::WindowGone && between != Between::LinkFails;
    // Leaves out the step at the front and, if one was sent, the Stop at the end; what remains
    // must be polls alone.
    const Texts polls(traffic.begin() + 1, traffic.end() - (last == "E" ? 1 : 0));
    // One poll comes before each dispatch and one more after the last, unless the window or the
    // link was gone by then. With the other axis chosen at the third dispatch that makes 3 + 1 = 4
    // polls: three of axis 1 and one of axis 2.
    QCOMPARE(polls.size(), std::size_t(dispatches) + (pollAfter ? 1 : 0));
    const QByteArray chosen = "A" + QByteArray::number(axis) + "?IA";
    for (std::size_t i = 0; i < polls.size(); ++i)
        QCOMPARE(polls[i], i < 3 ? QByteArray("A1?IA") : chosen);
    QCOMPARE(std::count(traffic.begin(), traffic.end(), "E"), last == "E" ? 1 : 0);
}

void MoveAndWaitTest::aStepsBoundCoversItsMoveWithRoomToSpare_data()
{
    QTest::addColumn<SpeedProfile>("profile");
    QTest::addColumn<QString>("pulses");

    QTest::newRow("short, never at full speed") << kDefaults << "100";
    QTest::newRow("long, mostly at full speed") << kDefaults << "20000";
    QTest::newRow("slow ramps") << SpeedProfile{"10", "9999", "5000"} << "30000";
    QTest::newRow("initial speed above the driving speed")
        << SpeedProfile{"5000", "200", "1000"} << "3000";
    // The move takes no time at all, so the bound is left with little more than its slack.
    QTest::newRow("no pulses") << kDefaults << "0";
}

void MoveAndWaitTest::aStepsBoundCoversItsMoveWithRoomToSpare()
{
    QFETCH(SpeedProfile, profile);
    QFETCH(QString, pulses);

    // How long the simulated controller takes for the move, to a millisecond: busy at low, at
    // rest at high. A model's time only runs forward, so each look takes a new one.
    const QByteArray move =
        QStringLiteral("A1#L%1R%2F%3P%4UG")
            .arg(profile.initialSpeed, profile.rate, profile.drivingSpeed, pulses)
            .toLatin1();
    // Starts the move at time zero on a new model and asks whether axis 1 is still busy after the
    // elapsed time.
    const auto busyAfter = [&move](Clock::duration elapsed) {
        sim::ControllerModel model;
        model.handle(move, Clock::time_point{});
        return model.busy(1, Clock::time_point{} + elapsed);
    };
    Clock::duration low{0};
    // Has to be longer than any move in the rows, because the search relies on the axis being at
    // rest here.
    Clock::duration high = std::chrono::hours(100);
    // Halves the range until at most 1 ms is left: 100 hours are 360 million ms, so about 29 looks
    // are enough. The end of the move stays between low and high all the time.
    while (high - low > 1ms) {
        const Clock::duration mid = low + (high - low) / 2;
        (busyAfter(mid) ? low : high) = mid;
    }
    const std::chrono::milliseconds bound = StepTimeBound(profile, pulses);
    // Low is used for the lower limit and high for the upper, so the last millisecond of doubt
    // cannot fail a good bound. For a move of 1000 ms the bound may lie between about 1000 and
    // 2005 ms, plus the slack. The 5 ms matter for moves that take next to no time, where twice
    // the duration leaves no room.
    QVERIFY2(
        bound >= low + kStepTimeSlack && bound <= 2 * high + kStepTimeSlack + 5ms,
        qPrintable(QStringLiteral("%1 ms for a move of %2 ms")
                       .arg(bound.count())
                       .arg(std::chrono::duration_cast<std::chrono::milliseconds>(high).count())));
}

QTEST_GUILESS_MAIN(MoveAndWaitTest)
#include "MoveAndWaitTest.moc"
