// The sequence every script caller runs, against the simulated controller: each step's refusal
// with and without a profile, the traffic of each start, where Stop goes out after a failure,
// calls from two threads taking turns, and the stage's thread with its turn and stop requests.

#include "SimulatedController.h"
#include "StageSession.h"
#include "StopThroughHolder.h"
#include "TestPorts.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using namespace vantik;
using Texts = std::vector<QByteArray>;
using Kind = MoveOrder::Kind;

namespace {

// Connecting selects the axis and then refreshes it, so this is A1 followed by the queries of
// kRefresh.
const Texts kConnect{"A1", "A1?IB", "A1?IA", "A1?S"};
const Texts kRefresh{"A1?IB", "A1?IA", "A1?S"};

// At 1000 pulses per mm the soft limits 0 and 50 are 0 and 50000 pulses, and the position "load"
// at 12.5 is pulse 12500. The expected commands below follow from these numbers.
const char* const kLimited = "[port1.axis1]\nunit = mm\npulses_per_unit = 1000\n"
                             "soft_min = 0\nsoft_max = 50\nposition/load = 12.5\n";
// The scale is not a number, which makes the session refuse moves on this axis with "bad-profile".
const char* const kUntrusted = "[port1.axis1]\npulses_per_unit = none\n";

Texts operator+(Texts a, const Texts& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A simulated controller on port 1 and a session on it, with a profile file of its own.
struct Line {
    // Members are destroyed in reverse order, so the session goes first, while the ports, the
    // controller and the profile directory it was set up with still exist.
    test::TestPorts ports;
    sim::SimulatedController controller;
    QTemporaryDir config;
    std::unique_ptr<StageSession> session;

    explicit Line(const char* profile = nullptr)
    {
        ports.attach(1, controller);
        ProfileFiles files{config.filePath(QStringLiteral("site.conf")),
                           config.filePath(QStringLiteral("user.conf"))};
        // Only the user file is ever written; without a profile neither file exists. The QFile
        // closes at the end of this block, so the text is on disk before the session is made.
        if (profile) {
            QFile file(files.user);
            if (!file.open(QIODevice::WriteOnly) || file.write(profile) < 0)
                qFatal("cannot write the profile");
        }
        session = std::make_unique<StageSession>(LineChoice{}, files);
    }
    // Opens and connects axis 1; the traffic from here on is what the test looks at.
    void connect()
    {
        // Open returns a failure if there is one, so an empty result means the port is open.
        QVERIFY(!session->Open());
        QVERIFY(session->Connect(1).ok());
        // The controller must have read the whole connect sequence before the record is cleared,
        // or late commands would turn up in the traffic the test compares.
        QTRY_COMPARE(controller.receivedTexts(), kConnect);
        controller.clearReceived();
    }
    Texts traffic() const { return controller.receivedTexts(); }
    // Waits until the controller has read last.
    Texts trafficEndingIn(const QByteArray& last) const
    {
        QDeadlineTimer deadline(5s);
        while (!deadline.hasExpired() && (traffic().empty() || traffic().back() != last))
            QTest::qWait(5);
        return traffic();
    }
    void setBusy(bool busy)
    {
        controller.withModel([busy](sim::ControllerModel& m) { m.axis(1).busyForever = busy; });
    }
    void preset(int position)
    {
        // Handled inside the model and not sent over the line, so it leaves no trace in the
        // traffic.
        controller.withModel([position](sim::ControllerModel& m) {
            m.handle(QByteArray("A1#S") + QByteArray::number(position), {});
        });
    }
};

// Fills in the fields for several kinds at once: a step takes the pulses, MoveTo the units and
// Goto the name. Tests can therefore vary the kind alone.
MoveOrder order(Kind kind, const QString& pulses = QStringLiteral("100"),
                Direction direction = Direction::Plus)
{
    MoveOrder o;
    o.kind = kind;
    o.pulses = pulses;
    o.direction = direction;
    o.units = 12.5;
    o.name = QStringLiteral("load");
    return o;
}

MoveOptions notWaited()
{
    MoveOptions options;
    options.wait = false;
    return options;
}

// What happens while the move call runs, or between it and a wait.
enum class Meanwhile {
    Nothing,
    OwnStopDuringWait,   // RequestStop() from another thread while the call waits
    OtherStopDuringWait, // another program's Stop request, served by the session
    OwnStopBeforeWait,   // not waited for: RequestStop(), then Wait()
    OtherStopBeforeWait,
    OwnStopBeforeCall, // asked after the request began, before the call: since the mark
    SilenceDuringWait,
};

// Another program's Stop: a second session finds the port held and asks its holder.
void stopAsAnotherProgram()
{
    StageSession other{LineChoice{}};
    const std::optional<Failure> held = other.Open();
    QVERIFY(held && held->kind == FailureKind::PortInUse);
    const HolderStopAnswer asked = StopThroughHolder(*held);
    QVERIFY(!asked.failure);
}

// How the reply to the exchange in flight is slow when a caller's StopCutIn wants Stop.
enum class SlowReply {
    Late,           // it comes, after 1.5 s: within the limit
    None,           // the controller has fallen silent
    LateToAnother,  // late, and the turn is another thread's Read: the caller waits for it
    LateAtRest,     // late, and no move of ours runs
};

// Who started the move that the caller waits for.
enum class Mover {
    ThisSession,
    AnotherProgram, // the command `vantik step --no-wait` ran before, say: no move of ours
};

// What happens while the call polls, for the kinds of Meanwhile that happen during it.
void duringTheCall(Line& line, Meanwhile meanwhile)
{
    const auto polling = [&] { return line.traffic().size() > 8; };
    switch (meanwhile) {
    case Meanwhile::OwnStopDuringWait:
        QTRY_VERIFY(polling());
        QVERIFY(line.session->RequestStop());
        break;
    case Meanwhile::OtherStopDuringWait:
        QTRY_VERIFY(polling());
        stopAsAnotherProgram();
        break;
    case Meanwhile::SilenceDuringWait:
        QTRY_VERIFY(polling());
        line.controller.setFaults(sim::Faults{.silent = true});
        break;
    default:
        break;
    }
}

// Success gives an empty string, so one comparison covers both the refusals and the starts that go
// through.
QString keyOf(const StageResult& result)
{
    return result.failure ? result.failure->key() : QString();
}

} // namespace

Q_DECLARE_METATYPE(Texts)
Q_DECLARE_METATYPE(vantik::MoveOrder)
Q_DECLARE_METATYPE(Meanwhile)
Q_DECLARE_METATYPE(vantik::StopSource)
Q_DECLARE_METATYPE(SlowReply)
Q_DECLARE_METATYPE(Mover)

class StageSessionTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void eachStartRefusesOrSends_data();
    void eachStartRefusesOrSends();
    void theMoveCallEndsAsItsTableSays_data();
    void theMoveCallEndsAsItsTableSays();
    void aHeldJogEndsAsItsTableSays_data();
    void aHeldJogEndsAsItsTableSays();
    void aFailedExchangeStopsAMoveNotWaitedFor_data();
    void aFailedExchangeStopsAMoveNotWaitedFor();
    void aWaitEndsWithStopOnAFailure();
    void closingStopsAMoveOfOurs();
    void anotherThreadIsAnsweredDuringAWait();
    void aStopRequestedEndsAWaitWithTheAxisAtRest();
    void aStopRequestReportsWhetherItReachedThePort();
    void aStopCutInGoesOutWhileAReplyIsAwaited_data();
    void aStopCutInGoesOutWhileAReplyIsAwaited();
    void aStopGoesOutWhileAReplyGivenUpIsWaitedFor();
    void theThreadRunsWorkInOrderAndEndsAfterIt();
    void workRunsOnTheCallersThreadWhenTheTurnIsFree();
    void workTakesItsTurnBehindWhatRuns();
};

// Calls that run on the caller's thread use a port made on the stage's: Qt warns when one of
// its notifiers is touched from there.
void StageSessionTest::init()
{
    // The pattern matches any message that is not empty, so any warning fails the test. Qt Test
    // drops such filters after each test function, which is why this stands in init and not in
    // initTestCase.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
}

void StageSessionTest::eachStartRefusesOrSends_data()
{
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<MoveOrder>("move");
    QTest::addColumn<int>("at");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("key");
    QTest::addColumn<Texts>("traffic");

    const QByteArray none;
    const QByteArray step = "A1#L100R200F1000P100UG";
    QTest::newRow("step, no profile")
        << none << order(Kind::Step) << 0 << false << "" << kRefresh + Texts{step};
    QTest::newRow("step to a busy axis")
        << none << order(Kind::Step) << 0 << true << "axis-busy" << kRefresh;
    QTest::newRow("jog, no profile") << none << order(Kind::Jog) << 0 << false << ""
                                     << kRefresh + Texts{"A1#L100R200F1000P8000000UG"};
    QTest::newRow("origin") << none << order(Kind::Origin) << 0 << false << ""
                            << kRefresh + Texts{"A1*M11", "A1#L100R200F1000OG"};
    QTest::newRow("move-to without a profile")
        << none << order(Kind::MoveTo) << 0 << false << "no-profile" << Texts{};
    QTest::newRow("step within limits")
        << QByteArray(kLimited) << order(Kind::Step) << 1000 << false << ""
        << kRefresh + Texts{step};
    QTest::newRow("step beyond soft_max")
        << QByteArray(kLimited) << order(Kind::Step, QStringLiteral("1001")) << 49000 << false
        << "soft-limit" << kRefresh;
    QTest::newRow("jog toward a limit goes out as the step to it")
        << QByteArray(kLimited) << order(Kind::Jog) << 49000 << false << ""
        << kRefresh + Texts{"A1#L100R200F1000P1000UG"};
    QTest::newRow("jog at the limit")
        << QByteArray(kLimited) << order(Kind::Jog) << 50000 << false << "soft-limit" << kRefresh;
    QTest::newRow("a busy axis is not planned from")
        << QByteArray(kLimited) << order(Kind::MoveTo) << 0 << true << "axis-busy" << kRefresh;
    QTest::newRow("move-to") << QByteArray(kLimited) << order(Kind::MoveTo) << 0 << false << ""
                             << kRefresh + Texts{"A1#L100R200F1000P12500UG"};
    QTest::newRow("goto a name the profile has not")
        << QByteArray(kLimited) << [] { MoveOrder o = order(Kind::Goto); o.name = "x"; return o; }()
        << 0 << false << "unknown-position" << Texts{};
    QTest::newRow("a step under a profile that cannot be trusted")
        << QByteArray(kUntrusted) << order(Kind::Step) << 0 << false << "bad-profile" << Texts{};
    QTest::newRow("an origin return under it")
        << QByteArray(kUntrusted) << order(Kind::Origin) << 0 << false << "bad-profile" << Texts{};
}

void StageSessionTest::eachStartRefusesOrSends()
{
    QFETCH(QByteArray, profile);
    QFETCH(MoveOrder, move);
    QFETCH(int, at);
    QFETCH(bool, busy);
    QFETCH(QString, key);
    QFETCH(Texts, traffic);

    Line line(profile.isEmpty() ? nullptr : profile.constData());
    line.preset(at);
    line.connect();
    line.setBusy(busy);
    const StageResult started = line.session->Move(1, move, notWaited());
    QCOMPARE(keyOf(started), key);
    QCOMPARE(line.session->MayMove(1), key.isEmpty());
    if (!traffic.empty())
        QCOMPARE(line.trafficEndingIn(traffic.back()), traffic);
    QTest::qWait(50); // nothing more goes out
    QCOMPARE(line.traffic(), traffic);
}

void StageSessionTest::theMoveCallEndsAsItsTableSays_data()
{
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<MoveOrder>("move");
    QTest::addColumn<bool>("waited");
    QTest::addColumn<Meanwhile>("meanwhile");
    QTest::addColumn<QString>("key");
    QTest::addColumn<StopSource>("source");
    QTest::addColumn<bool>("sent"); // the move went out

    const QByteArray none;
    const QByteArray limited(kLimited);
    const MoveOrder longStep = order(Kind::Step, QStringLiteral("100000"));
    const MoveOrder shortStep = order(Kind::Step, QStringLiteral("100"));
    const MoveOrder toLoad = order(Kind::Goto);
    const MoveOrder beyond = [] { MoveOrder o = order(Kind::MoveTo); o.units = 60; return o; }();
    using M = Meanwhile;
    const StopSource no = StopSource::None;
    QTest::newRow("a waited step, no profile")
        << none << shortStep << true << M::Nothing << "" << no << true;
    QTest::newRow("a waited goto under a profile")
        << limited << toLoad << true << M::Nothing << "" << no << true;
    QTest::newRow("a step not waited for")
        << none << longStep << false << M::Nothing << "" << no << true;
    QTest::newRow("refused by the profile before the line")
        << limited << beyond << true << M::Nothing << "soft-limit" << no << false;
    QTest::newRow("this program's Stop during the wait")
        << none << longStep << true << M::OwnStopDuringWait << "stopped"
        << StopSource::ThisProgram << true;
    QTest::newRow("another program's Stop during the wait")
        << limited << toLoad << true << M::OtherStopDuringWait << "stopped"
        << StopSource::OtherProgram << true;
    QTest::newRow("this program's Stop before the wait")
        << none << longStep << false << M::OwnStopBeforeWait << "stopped"
        << StopSource::ThisProgram << true;
    QTest::newRow("another program's Stop before the wait")
        << none << longStep << false << M::OtherStopBeforeWait << "stopped"
        << StopSource::OtherProgram << true;
    QTest::newRow("a Stop since the request began holds the move back")
        << none << longStep << true << M::OwnStopBeforeCall << "stopped"
        << StopSource::ThisProgram << false;
    QTest::newRow("the controller falls silent during the wait")
        << none << longStep << true << M::SilenceDuringWait << "no-status-reply" << no << true;
}

void StageSessionTest::theMoveCallEndsAsItsTableSays()
{
    QFETCH(QByteArray, profile);
    QFETCH(MoveOrder, move);
    QFETCH(bool, waited);
    QFETCH(Meanwhile, meanwhile);
    QFETCH(QString, key);
    QFETCH(StopSource, source);
    QFETCH(bool, sent);

    Line line(profile.isEmpty() ? nullptr : profile.constData());
    line.connect();
    MoveOptions options;
    options.wait = waited;
    if (meanwhile == Meanwhile::OwnStopBeforeCall) {
        options.since = line.session->Mark();
        QVERIFY(line.session->RequestStop());
        line.controller.clearReceived();
    }
    StageResult call;
    std::thread caller([&] { call = line.session->Move(1, move, options); });
    duringTheCall(line, meanwhile);
    caller.join();
    StageResult ended = call;
    switch (meanwhile) {
    case Meanwhile::OwnStopBeforeWait:
        QVERIFY(line.session->RequestStop());
        ended = line.session->Wait(1);
        break;
    case Meanwhile::OtherStopBeforeWait:
        stopAsAnotherProgram();
        ended = line.session->Wait(1);
        break;
    default:
        break;
    }
    QCOMPARE(keyOf(ended), key);
    QVERIFY(ended.stopSource == source);
    QCOMPARE(call.started, sent);
    const auto moved = [&] {
        const Texts traffic = line.traffic();
        return std::any_of(traffic.begin(), traffic.end(),
                           [](const QByteArray& text) { return text.endsWith("G"); });
    };
    // The controller's log has a command once it has answered it.
    if (sent)
        QTRY_VERIFY(moved());
    else
        QVERIFY(!moved());
    if (key == QLatin1String("stopped") && sent) {
        // It ends with the axis at rest where the Stop left it, and says so once.
        QVERIFY(ended.reading && !AxisBusy(ended.reading->statusByte));
        QVERIFY(line.session->Wait(1).ok());
    }
    if (key == QLatin1String("no-status-reply"))
        QVERIFY(ended.stopSent);
}

void StageSessionTest::aHeldJogEndsAsItsTableSays_data()
{
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<int>("at");
    QTest::addColumn<bool>("timed"); // held for 0.3 s, else until something ends it
    QTest::addColumn<Meanwhile>("meanwhile");
    QTest::addColumn<bool>("wakes"); // the caller's pause wakes once the jog is read
    QTest::addColumn<QString>("key");
    QTest::addColumn<StopSource>("source");

    const QByteArray none;
    const StopSource no = StopSource::None;
    using M = Meanwhile;
    QTest::newRow("its time is up") << none << 0 << true << M::Nothing << false << "" << no;
    // Toward soft_max the jog goes out as the step to it, and ends there.
    QTest::newRow("a limit ends it")
        << QByteArray(kLimited) << 49900 << false << M::Nothing << false << "" << no;
    QTest::newRow("another program's Stop") << none << 0 << false << M::OtherStopDuringWait
                                            << false << "stopped" << StopSource::OtherProgram;
    QTest::newRow("the caller's pause wakes")
        << none << 0 << false << M::Nothing << true << "interrupted" << no;
    QTest::newRow("the controller falls silent")
        << none << 0 << false << M::SilenceDuringWait << false << "no-status-reply" << no;
}

void StageSessionTest::aHeldJogEndsAsItsTableSays()
{
    QFETCH(QByteArray, profile);
    QFETCH(int, at);
    QFETCH(bool, timed);
    QFETCH(Meanwhile, meanwhile);
    QFETCH(bool, wakes);
    QFETCH(QString, key);
    QFETCH(StopSource, source);

    Line line(profile.isEmpty() ? nullptr : profile.constData());
    line.preset(at);
    line.connect();
    std::atomic<bool> wake{false};
    std::atomic<int> shown{0};
    MoveOptions options;
    JogHold hold;
    if (timed)
        hold.lasting = 300ms;
    hold.pause = [&wake](std::chrono::milliseconds pause) {
        std::this_thread::sleep_for(pause);
        return wake.load();
    };
    options.hold = hold;
    options.waiting.onRefresh = [&shown](int, const AxisReading&) { ++shown; };
    StageResult held;
    std::thread caller([&] { held = line.session->Move(1, order(Kind::Jog), options); });
    duringTheCall(line, meanwhile);
    if (wakes) {
        QTRY_VERIFY(line.traffic().size() > 8);
        wake = true;
    }
    caller.join();
    if (meanwhile == Meanwhile::SilenceDuringWait)
        // The silence lands on a reading's status query or on its position query.
        QVERIFY2(keyOf(held) == key || keyOf(held) == QLatin1String("no-text-reply"),
                 qPrintable(keyOf(held)));
    else
        QCOMPARE(keyOf(held), key);
    QVERIFY(held.stopSource == source);
    QVERIFY(held.started);
    if (meanwhile == Meanwhile::SilenceDuringWait) {
        // The failed read has stopped it.
        QVERIFY(held.stopSent);
        QCOMPARE(line.trafficEndingIn("E").back(), QByteArray("E"));
        return;
    }
    const Texts traffic = line.traffic();
    // Held until its end: read between, and one Stop at the end, whoever sent it.
    const auto stop = std::find(traffic.begin(), traffic.end(), QByteArray("E"));
    QVERIFY(stop != traffic.end());
    QCOMPARE(std::count(traffic.begin(), traffic.end(), QByteArray("E")), 1);
    QVERIFY(std::any_of(traffic.begin(), stop, [](const QByteArray& t) { return t.endsWith("G"); }));
    QVERIFY(shown > 0);
    // Read once more after Stop, the axis still slowing down as like as not.
    QCOMPARE(Texts(stop + 1, traffic.end()), kRefresh);
    QVERIFY(held.reading);
    QVERIFY(!line.session->MayMove(1));
    if (wakes)
        QVERIFY(held.stopSent);
}

void StageSessionTest::aFailedExchangeStopsAMoveNotWaitedFor_data()
{
    QTest::addColumn<MoveOrder>("move");
    // Long enough, at 1000 pulses a second, that the axis is still on its way when the read fails.
    QTest::newRow("a step") << order(Kind::Step, QStringLiteral("100000"));
    QTest::newRow("a jog") << order(Kind::Jog);
}

// Pins: a move started without waiting was forgotten, and a later failed query left it running.
void StageSessionTest::aFailedExchangeStopsAMoveNotWaitedFor()
{
    QFETCH(MoveOrder, move);
    Line line;
    line.connect();
    QVERIFY(line.session->Move(1, move, notWaited()).ok());
    line.controller.setFaults(sim::Faults{.silent = true});
    const StageResult read = line.session->Read(1);
    QCOMPARE(keyOf(read), QStringLiteral("no-status-reply"));
    QCOMPARE(line.trafficEndingIn("E").back(), QByteArray("E"));
}

void StageSessionTest::aWaitEndsWithStopOnAFailure()
{
    Line line;
    line.connect();
    QVERIFY(line.session->Move(1, order(Kind::Step, QStringLiteral("100000")), notWaited()).ok());
    line.controller.setFaults(sim::Faults{.silent = true});
    const StageResult waited = line.session->Wait(1);
    QCOMPARE(keyOf(waited), QStringLiteral("no-status-reply"));
    const Texts traffic = line.trafficEndingIn("E");
    QCOMPARE(std::count(traffic.begin(), traffic.end(), QByteArray("E")), 1);
}

void StageSessionTest::closingStopsAMoveOfOurs()
{
    Line line;
    line.connect();
    QVERIFY(line.session->Move(1, order(Kind::Jog), notWaited()).ok());
    line.session->Close();
    QCOMPARE(line.trafficEndingIn("E").back(), QByteArray("E"));
    QCOMPARE(keyOf(line.session->Read(1)), QStringLiteral("link-not-ready"));
}

// Pins: a waited step held the whole stage, so a second thread's status waited for its end.
void StageSessionTest::anotherThreadIsAnsweredDuringAWait()
{
    Line line;
    line.connect();
    QVERIFY(line.session->Move(1, order(Kind::Step), notWaited()).ok());
    line.setBusy(true);
    std::atomic<bool> end{false};
    StageResult waited;
    std::thread waiter([&] {
        WaitRequest request;
        request.cancelled = [&] { return end.load(); };
        waited = line.session->Wait(1, request);
    });
    QTRY_VERIFY(line.traffic().size() > 6); // polling
    const auto asked = StageSession::Clock::now();
    const StageResult read = line.session->Read(1);
    const auto took = StageSession::Clock::now() - asked;
    end = true;
    waiter.join();
    QVERIFY(read.ok());
    QVERIFY2(took < 500ms, "a read during a wait waited for the wait");
    QCOMPARE(keyOf(waited), QStringLiteral("interrupted"));
}

void StageSessionTest::aStopRequestedEndsAWaitWithTheAxisAtRest()
{
    Line line;
    line.connect();
    QVERIFY(line.session->Move(1, order(Kind::Step, QStringLiteral("100000")), notWaited()).ok());
    StageResult waited;
    std::thread waiter([&] { waited = line.session->Wait(1); });
    QTRY_VERIFY(line.traffic().size() > 3);
    QVERIFY(line.session->RequestStop());
    waiter.join();
    QCOMPARE(keyOf(waited), QStringLiteral("stopped"));
    QVERIFY(waited.stopSource == StopSource::ThisProgram);
    QVERIFY(waited.reading && !AxisBusy(waited.reading->statusByte));
    QVERIFY(!line.session->MayMove(1));
}

void StageSessionTest::aStopRequestReportsWhetherItReachedThePort()
{
    Line line;
    QVERIFY(!line.session->RequestStop()); // not open yet
    line.connect();
    QVERIFY(line.session->RequestStop());
    // The connect traffic was cleared, so a single E shows that the request writes Stop and makes
    // no query around it.
    QCOMPARE(line.trafficEndingIn("E"), Texts{"E"});
    line.session->Close();
    QVERIFY(!line.session->RequestStop());
}

void StageSessionTest::aStopCutInGoesOutWhileAReplyIsAwaited_data()
{
    QTest::addColumn<SlowReply>("slow");
    QTest::addColumn<Mover>("mover");
    QTest::addColumn<QString>("key"); // how the caller's call ends
    QTest::addColumn<int>("stops");   // Es on the line: the way out's Stop is the one cut in
    const QString interrupted = QStringLiteral("interrupted");
    const QString noReply = QStringLiteral("no-status-reply");
    QTest::newRow("late reply to a poll") << SlowReply::Late << Mover::ThisSession << interrupted
                                          << 1;
    QTest::newRow("silent controller") << SlowReply::None << Mover::ThisSession << noReply << 1;
    QTest::newRow("late reply to another thread's read")
        << SlowReply::LateToAnother << Mover::ThisSession << QStringLiteral("stopped") << 1;
    QTest::newRow("nothing of ours moves")
        << SlowReply::LateAtRest << Mover::ThisSession << QString() << 0;
    // The wait stops the move on its way out, whoever started it.
    QTest::newRow("late reply to a wait on another program's move")
        << SlowReply::Late << Mover::AnotherProgram << interrupted << 1;
    QTest::newRow("silent controller during that wait")
        << SlowReply::None << Mover::AnotherProgram << noReply << 1;
}

// Pins: a signal's Stop waited for the exchange in flight, up to the 2 s limit on a slow
// controller, where the promise is 0.3 s.
void StageSessionTest::aStopCutInGoesOutWhileAReplyIsAwaited()
{
    QFETCH(SlowReply, slow);
    QFETCH(Mover, mover);
    QFETCH(QString, key);
    QFETCH(int, stops);
    Line line;
    line.connect();
    if (mover == Mover::AnotherProgram) {
        line.controller.withModel([](sim::ControllerModel& m) {
            m.handle("A1#L100R200F1000P100000UG", sim::ControllerModel::Clock::now());
        });
        QVERIFY(!line.session->AnyMayMove());
    } else if (slow != SlowReply::LateAtRest) {
        QVERIFY(line.session->Move(1, order(Kind::Step, QStringLiteral("100000")), notWaited())
                    .ok());
    }
    std::atomic<bool> wanted{false};
    StageResult result;
    std::thread caller([&] {
        const StageSession::StopCutIn cutIn([&] { return wanted.load(); });
        // The caller's own wait is called off as its Stop is wanted; one that is not, ends as
        // stopped by it.
        WaitRequest request;
        if (slow != SlowReply::LateToAnother)
            request.cancelled = [&] { return wanted.load(); };
        result = slow == SlowReply::LateAtRest ? line.session->Read(1)
                                               : line.session->Wait(1, request);
    });
    if (slow != SlowReply::LateAtRest)
        QTRY_VERIFY(line.traffic().size() > 3); // polling
    if (slow == SlowReply::None)
        line.controller.setSilent(true);
    else
        line.controller.setReplyDelay(1500);
    // Taken after the switch: a query taken before it may still be answered at once, however
    // late under load its reply is written.
    const std::size_t before = line.traffic().size();
    StageResult otherRead;
    std::thread other;
    if (slow == SlowReply::LateToAnother)
        other = std::thread([&] { otherRead = line.session->Read(1); });
    std::vector<sim::ReceivedCommand> received;
    // Where text came since before, in received as it is now; 0 while it has not come.
    const auto since = [&](const QByteArray& text) {
        received = line.controller.received();
        for (std::size_t at = before; at < received.size(); ++at)
            if (received[at].text == text)
                return at;
        return std::size_t(0);
    };
    // The query in flight: the other thread's read, else the caller's own; on a silent line,
    // whichever of a poll's queries the switch caught, once its reply is overdue.
    if (slow == SlowReply::None) {
        QTRY_VERIFY([&] {
            received = line.controller.received();
            return received.size() >= before && received.back().text.contains('?') &&
                   std::chrono::steady_clock::now() - received.back().at >= 300ms;
        }());
    } else {
        QTRY_VERIFY(since(slow == SlowReply::LateToAnother ? "A1?IB" : "A1?IA") != 0);
    }
    wanted = true;
    const auto wantedAt = std::chrono::steady_clock::now();
    if (stops > 0) {
        std::size_t stop = 0;
        QTRY_VERIFY((stop = since("E")) != 0);
        // Before the reply to the query before it was due, whichever query a slow test found:
        // E went out while that reply was awaited.
        QVERIFY(received[stop].at - received[stop - 1].at < 1500ms);
        // Well within the reply limit (2 s) that a silent controller makes it wait for.
        QVERIFY(received[stop].at - wantedAt < 1s);
    }
    line.controller.setReplyDelay(0);
    caller.join();
    if (other.joinable())
        other.join();
    QCOMPARE(keyOf(result), key);
    if (slow == SlowReply::LateToAnother) {
        QVERIFY(otherRead.ok()); // its reply, come after E, is still its own
        QVERIFY(result.stopSource == StopSource::ThisProgram);
    }
    if (slow == SlowReply::Late || slow == SlowReply::LateToAnother)
        QVERIFY(result.reading); // the refresh after Stop
    const Texts traffic = line.traffic();
    QCOMPARE(std::count(traffic.begin(), traffic.end(), QByteArray("E")), stops);
}

// After a reply was given up, the next exchange waits for it to come, as long as a reply may:
// Stop goes out meanwhile, at once.
void StageSessionTest::aStopGoesOutWhileAReplyGivenUpIsWaitedFor()
{
    Line line;
    line.connect();
    line.controller.setFaults({.replyDelayMs = 3000});
    QCOMPARE(keyOf(line.session->Read(1)), QStringLiteral("no-status-reply"));
    line.controller.setFaults({});
    QVERIFY(!line.session->Reopen());
    line.controller.clearReceived();
    std::atomic<bool> waiting{false};
    StageResult read;
    std::thread reader([&] {
        const StageSession::InterruptibleCalls watched([&] {
            waiting = true;
            return false;
        });
        read = line.session->Read(1);
    });
    QTRY_VERIFY(waiting);
    const bool reached = line.session->RequestStop();
    reader.join();
    QVERIFY(reached);
    QVERIFY(read.ok());
    QCOMPARE(line.traffic(), Texts{"E"} + kRefresh);
}

void StageSessionTest::theThreadRunsWorkInOrderAndEndsAfterIt()
{
    // Declared outside the block so that it outlives the thread whose work appends to it, and is
    // read only once that thread is gone.
    std::vector<int> ran;
    {
        StageThread thread;
        for (int i = 0; i < 100; ++i)
            QVERIFY(thread.Post([&ran, i] { ran.push_back(i); }));
        QVERIFY(thread.Call([&ran] { ran.push_back(100); }));
        // Work given to Finish runs last, after everything queued; from then on Post and Call
        // refuse by returning false.
        thread.Finish([&ran] { ran.push_back(101); });
        QVERIFY(!thread.Post([] {}));
        QVERIFY(!thread.Call([] {}));
    }
    // 100 posted, one called and one from Finish make 102. The values rise from 0 to 101, so
    // sorted means run in the order asked for.
    QCOMPARE(ran.size(), std::size_t(102));
    QVERIFY(std::is_sorted(ran.begin(), ran.end()));
}

void StageSessionTest::workRunsOnTheCallersThreadWhenTheTurnIsFree()
{
    StageThread thread;
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id ranOn;
    std::thread::id innerRanOn;
    QVERIFY(thread.Run([&] {
        ranOn = std::this_thread::get_id();
        // Work inside work holds the turn already.
        QVERIFY(thread.Run([&] { innerRanOn = std::this_thread::get_id(); }));
    }));
    QVERIFY(ranOn == caller);
    QVERIFY(innerRanOn == caller);
    std::thread::id calledOn;
    // Unlike Run, Call goes to the stage's own thread even when the turn is free, and returns only
    // once the work is done, so calledOn can be read right after it.
    QVERIFY(thread.Call([&] { calledOn = std::this_thread::get_id(); }));
    QVERIFY(calledOn != caller);
    thread.Finish({});
    QVERIFY(!thread.Run([] { QFAIL("ran after the finish"); }));
}

// Pins what a free turn must not break: one piece of work at a time, in the order asked for.
void StageSessionTest::workTakesItsTurnBehindWhatRuns()
{
    StageThread thread;
    std::mutex gate;
    // While this lock is held the posted work blocks on the gate and keeps the turn, which gives
    // the test control over when it ends.
    std::unique_lock<std::mutex> held(gate);
    std::vector<int> ran;
    QVERIFY(thread.Post([&] {
        const std::lock_guard<std::mutex> wait(gate);
        ran.push_back(1);
    }));
    std::atomic<bool> second{false};
    std::thread other([&] {
        thread.Run([&] { ran.push_back(2); });
        second = true;
    });
    // Time enough for a Run that ignored the turn to finish and set second.
    QTest::qWait(50);
    QVERIFY(!second); // not beside the posted work, nor ahead of it
    held.unlock();
    other.join();
    QCOMPARE(ran, (std::vector<int>{1, 2}));

    // Many threads, each running and posting: never two at once, nothing lost.
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    int count = 0;
    // A count other than zero on entry means another piece of work is still inside. The plain int
    // count has no lock of its own: the turn alone protects it.
    const auto work = [&] {
        if (inside.fetch_add(1) != 0)
            overlapped = true;
        ++count;
        inside.fetch_sub(1);
    };
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                thread.Run(work);
                thread.Post(work);
            }
        });
    for (std::thread& caller : callers)
        caller.join();
    // Posted work may still be queued when the callers have joined; Finish lets it run before the
    // count is read.
    thread.Finish({});
    QVERIFY(!overlapped);
    // 4 threads with 500 rounds of one Run and one Post each make 4000; lost work or a lost
    // increment would leave fewer.
    QCOMPARE(count, 4000);
}

QTEST_GUILESS_MAIN(StageSessionTest)
#include "StageSessionTest.moc"
