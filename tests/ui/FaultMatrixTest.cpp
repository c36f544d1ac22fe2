#include "CommandSet.h"
#include "ModalDriver.h"
#include "Station.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <atomic>
#include <functional>
#include <optional>

using namespace std::chrono_literals;
using namespace vantik;
using test::choose;
using test::Station;
using Clock = std::chrono::steady_clock;
using Texts = std::vector<QByteArray>;

namespace {

enum class Fault {
    Silent,        // reads the commands, answers nothing
    OneStatusByte, // a status reply without its second byte
    NoCr,          // a text reply without its carriage return
    Split,         // replies come a byte at a time, with pauses
    StrayNul,      // a NUL just before the next reply
    StrayCr,       // a carriage return just before the next reply
    StrayLetter,   // a letter just before the next reply
    CrLf,          // every reply ends in CR LF
    CrLfSplit,     // every reply ends in CR LF and comes a byte at a time: the LF comes late
    Late,          // every reply comes after the limit
    HangUp,        // the line closes and the device goes away
    Absent,        // the port leads to no device at all
    BusyForever,   // the axis never reports that it has stopped
};

enum class Phase { StartUp, Refresh, Jog, StepWait, OriginPause };

const QString kReceiving = QStringLiteral("RS232C receiving error occurrence");
const QString kTransmission = QStringLiteral("Commport transmission error has occured");
const QString kImpossible = QStringLiteral("Movementis impossible");
const QString kCannotOpen = QStringLiteral("Commport cannot be opened");
const QByteArray kJog = "A1#L100R200F1000P8000000UG";
const Texts kRefresh{"A1", "A1?IB", "A1?IA", "A1?S"};

void inject(Fault fault, sim::SimulatedController& c)
{
    switch (fault) {
    case Fault::Silent:
        return c.setFaults({.silent = true});
    case Fault::OneStatusByte:
        return c.setFaults({.statusOneByte = true});
    case Fault::NoCr:
        return c.setFaults({.textWithoutCr = true});
    case Fault::Split:
        return c.setFaults({.splitChunkBytes = 1, .splitPauseMs = 20});
    case Fault::StrayNul:
        return c.setFaults({.strayBeforeReply = QByteArray(1, '\0')});
    case Fault::StrayCr:
        return c.setFaults({.strayBeforeReply = "\r"});
    case Fault::StrayLetter:
        return c.setFaults({.strayBeforeReply = "x"});
    case Fault::CrLf:
        return c.setFaults({.trailingAfterReply = "\n"});
    case Fault::CrLfSplit:
        return c.setFaults({.splitChunkBytes = 1, .splitPauseMs = 20, .trailingAfterReply = "\n"});
    case Fault::Late:
        return c.setFaults({.replyDelayMs = 2500});
    case Fault::HangUp:
        return c.hangUp();
    case Fault::Absent: // the station leaves port 1 without a controller
        return;
    case Fault::BusyForever:
        return c.withModel([](sim::ControllerModel& m) { m.axis(1).busyForever = true; });
    }
}

// Strikes from the controller's own thread just after it has answered a given command, so that
// a fault lands at an exact point of a sequence the test cannot interrupt; then counts the
// position queries that follow (each one ends a refresh).
class Strike {
public:
    void at(sim::SimulatedController& c, const QByteArray& command, std::function<void()> fault)
    {
        c.setTrafficLogger([this, command, fault](const QByteArray& received, const QByteArray&) {
            if (struck_) {
                refreshesSince_ += received == "A1?S";
                return;
            }
            if (received == command) {
                struck_ = true;
                fault();
            }
        });
    }
    int refreshesSince() const { return refreshesSince_; }

private:
    std::atomic<bool> struck_{false};
    std::atomic<int> refreshesSince_{0};
};

bool atRest(sim::SimulatedController& c)
{
    bool rest = false;
    c.withModel(
        [&](sim::ControllerModel& m) { rest = m.axis(1).busyForever || !m.busy(1, Clock::now()); });
    return rest;
}

// What the window must show of axis 1 at rest: what the controller holds, not a stale reply.
std::pair<QString, QString> truth(sim::SimulatedController& c)
{
    std::pair<QString, QString> t;
    c.withModel([&](sim::ControllerModel& m) {
        t = {AxisStatusText(m.statusByte(1, Clock::now())),
             QString::number(m.position(1, Clock::now()))};
    });
    return t;
}

// Movement is possible exactly while the link is ready; Stop while the line is there; the lists
// and Close stay usable. The step field and origin list follow the driving method as well, so
// they are left out.
QString controlsOutOfStep(const WindowFields& f, bool ready, bool lineThere)
{
    QStringList wrong;
    const QWidget* movement[] = {f.optMoveStyle[0], f.optMoveStyle[1], f.optMoveStyle[2],
                                 f.btnMove[0],      f.btnMove[1],      f.btnSetPosition};
    for (const QWidget* control : movement) {
        if (control->isEnabled() != ready)
            wrong << control->objectName();
    }
    if (f.btnStop->isEnabled() != lineThere)
        wrong << f.btnStop->objectName();
    const QWidget* alwaysUsable[] = {f.cmbCommport, f.cmbAxis, f.btnClose};
    for (const QWidget* control : alwaysUsable) {
        if (!control->isEnabled())
            wrong << control->objectName();
    }
    return wrong.join(QStringLiteral(", "));
}

// The commands received once no more have come for a while: what the program wrote last may
// reach the controller's thread late on a busy machine.
Texts settledTraffic(const sim::SimulatedController& c)
{
    for (;;) {
        const Texts t = c.receivedTexts();
        if (!c.waitForCommands(t.size() + 1, 300ms))
            return c.receivedTexts();
    }
}

bool contains(const Texts& texts, const QByteArray& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

} // namespace

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Phase)

class FaultMatrixTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void faultMatrix_data();
    void faultMatrix();
    void portChosenAgainWhileTheWaitShowsItsFailure_data();
    void portChosenAgainWhileTheWaitShowsItsFailure();
};

void FaultMatrixTest::cleanup()
{
    QApplication::closeAllWindows();
}

void FaultMatrixTest::faultMatrix_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<QByteArray>("after"); // the command after which it strikes; empty: usual
    QTest::addColumn<QList<Message>>("boxes");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("position");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<QByteArray>("last"); // the last command the controller gets, if any

    // Axis 1 stands at 1234 with its CW limit 50 pulses ahead, so that a jog ends at the limit;
    // a step goes 2000 down to -766, an origin return to 0. Afterwards every row checks that
    // only a new port selection brings the link back, and that it shows the controller's truth.
    using L = QList<Message>;
    const QByteArray none;
    QTest::newRow("no reply, at start-up")
        << Fault::Silent << Phase::StartUp << none << L{test::kStatusTimeoutBox} << kReceiving
        << "0" << false << QByteArray("A1?IB");
    QTest::newRow("no reply, during a refresh")
        << Fault::Silent << Phase::Refresh << none << L{test::kStatusTimeoutBox} << kReceiving
        << "0" << false << QByteArray("A1?IB");
    // The refresh that fails stops the axis before its box, and disables the held button: its
    // release is run at once, finds the link broken, and sends Stop once more.
    const QByteArray stop("E");
    QTest::newRow("no reply, during a jog")
        << Fault::Silent << Phase::Jog << none << L{test::kStatusTimeoutBox} << kTransmission << "0"
        << false << stop;
    QTest::newRow("no reply, during a step move's wait")
        << Fault::Silent << Phase::StepWait << none << L{test::kStatusTimeoutBox} << kTransmission
        << "0" << false << stop;
    QTest::newRow("no reply, during the origin pause")
        << Fault::Silent << Phase::OriginPause << none << L{test::kStatusTimeoutBox}
        << kTransmission << "0" << false << stop;

    QTest::newRow("one status byte, at start-up")
        << Fault::OneStatusByte << Phase::StartUp << none << L{test::kStatusTimeoutBox}
        << kReceiving << "0" << false << QByteArray("A1?IB");
    QTest::newRow("one status byte, during a step move's wait")
        << Fault::OneStatusByte << Phase::StepWait << none << L{test::kStatusTimeoutBox}
        << kTransmission << "0" << false << stop;

    QTest::newRow("no carriage return, at start-up")
        << Fault::NoCr << Phase::StartUp << none << L{test::kTextTimeoutBox} << kImpossible << "0"
        << false << QByteArray("A1?S");
    QTest::newRow("no carriage return, during a jog")
        << Fault::NoCr << Phase::Jog << none << L{test::kTextTimeoutBox} << kTransmission << "0"
        << false << stop;
    // A timer tick's position query fails and stops the axis; the wait ends at its next poll.
    QTest::newRow("no carriage return, during a step move's wait")
        << Fault::NoCr << Phase::StepWait << none << L{test::kTextTimeoutBox} << kTransmission
        << "0" << false << stop;
    QTest::newRow("no carriage return, during the origin pause")
        << Fault::NoCr << Phase::OriginPause << none << L{test::kTextTimeoutBox} << kTransmission
        << "0" << false << stop;

    QTest::newRow("split replies, at start-up")
        << Fault::Split << Phase::StartUp << none << L{} << "Stoppage"
        << "1234" << true << QByteArray("A1?S");
    QTest::newRow("split replies, during a jog")
        << Fault::Split << Phase::Jog << none << L{} << "CW limit detection"
        << "1284" << true << QByteArray("A1?S");
    QTest::newRow("split replies, during a step move's wait")
        << Fault::Split << Phase::StepWait << none << L{} << "Stoppage"
        << "-766" << true << QByteArray("A1?S");
    QTest::newRow("split replies, during the origin pause")
        << Fault::Split << Phase::OriginPause << none << L{} << "Origin detection"
        << "0" << true << QByteArray("A1?S");

    // A reply that is not of its query's form is no reply: read as one, a NUL would be an axis
    // that cannot be selected, a carriage return or a letter a position of 0.
    QTest::newRow("stray NUL before the axis check, at start-up")
        << Fault::StrayNul << Phase::StartUp << none << L{test::kStatusTimeoutBox} << kReceiving
        << "0" << false << QByteArray("A1?IB");
    QTest::newRow("stray CR before the position reply, during a refresh")
        << Fault::StrayCr << Phase::Refresh << QByteArray("A1?IA") << L{test::kTextTimeoutBox}
        << kImpossible << "0" << false << QByteArray("A1?S");
    QTest::newRow("position that is no number, during a refresh")
        << Fault::StrayLetter << Phase::Refresh << QByteArray("A1?IA") << L{test::kTextTimeoutBox}
        << kImpossible << "0" << false << QByteArray("A1?S");
    QTest::newRow("position that is no number, during a jog")
        << Fault::StrayLetter << Phase::Jog << QByteArray("A1?IA") << L{test::kTextTimeoutBox}
        << kTransmission << "0" << false << stop;
    QTest::newRow("stray letter, during a step move's wait")
        << Fault::StrayLetter << Phase::StepWait << none << L{test::kStatusTimeoutBox}
        << kTransmission << "0" << false << stop;

    // A controller that ends its lines with CR LF gives the same readings, even when the line
    // feed comes after the program has taken the reply.
    QTest::newRow("CR LF, at start-up")
        << Fault::CrLf << Phase::StartUp << none << L{} << "Stoppage"
        << "1234" << true << QByteArray("A1?S");
    QTest::newRow("CR LF, during a jog")
        << Fault::CrLf << Phase::Jog << none << L{} << "CW limit detection"
        << "1284" << true << QByteArray("A1?S");
    QTest::newRow("CR LF, during a step move's wait")
        << Fault::CrLf << Phase::StepWait << none << L{} << "Stoppage"
        << "-766" << true << QByteArray("A1?S");
    QTest::newRow("CR LF split, at start-up")
        << Fault::CrLfSplit << Phase::StartUp << none << L{} << "Stoppage"
        << "1234" << true << QByteArray("A1?S");
    QTest::newRow("CR LF split, during a step move's wait")
        << Fault::CrLfSplit << Phase::StepWait << none << L{} << "Stoppage"
        << "-766" << true << QByteArray("A1?S");

    // The late reply waits in the port, stale, until the reopening discards it.
    QTest::newRow("late replies, at start-up")
        << Fault::Late << Phase::StartUp << none << L{test::kStatusTimeoutBox} << kReceiving << "0"
        << false << QByteArray("A1?IB");
    QTest::newRow("late replies, during a step move's wait")
        << Fault::Late << Phase::StepWait << none << L{test::kStatusTimeoutBox} << kTransmission
        << "0" << false << stop;

    // The device goes with the line: choosing the port finds nothing, silently, until a new
    // controller appears behind the same link.
    QTest::newRow("hang-up, at start-up")
        << Fault::HangUp << Phase::StartUp << QByteArray("A1") << L{test::kStatusTimeoutBox}
        << kReceiving << "0" << false << QByteArray("A1");
    QTest::newRow("hang-up, during a refresh")
        << Fault::HangUp << Phase::Refresh << none << L{test::kStatusTimeoutBox} << kReceiving
        << "0" << false << none;
    QTest::newRow("hang-up, during a jog")
        << Fault::HangUp << Phase::Jog << none << L{test::kStatusTimeoutBox} << kTransmission << "0"
        << false << kJog;
    QTest::newRow("hang-up, during a step move's wait")
        << Fault::HangUp << Phase::StepWait << none << L{test::kStatusTimeoutBox} << kTransmission
        << "0" << false << QByteArray("A1?IA");
    QTest::newRow("hang-up, during the origin pause")
        << Fault::HangUp << Phase::OriginPause << none << L{test::kStatusTimeoutBox}
        << kTransmission << "0" << false << QByteArray("A1*M11");

    QTest::newRow("port absent, at start-up")
        << Fault::Absent << Phase::StartUp << none << L{} << kCannotOpen << "" << false << none;

    QTest::newRow("busy forever, at start-up")
        << Fault::BusyForever << Phase::StartUp << none << L{} << "In operation"
        << "1234" << true << QByteArray("A1?S");
    // Stop, then a close: the wait ends at its next poll and the program with it.
    QTest::newRow("busy forever, during a step move's wait")
        << Fault::BusyForever << Phase::StepWait << none << L{} << kTransmission << "0" << false
        << QByteArray("A1?IA");
    QTest::newRow("busy forever, during the origin pause")
        << Fault::BusyForever << Phase::OriginPause << none << L{} << kTransmission << "0" << false
        << QByteArray("A1?IA");
}

void FaultMatrixTest::faultMatrix()
{
    QFETCH(Fault, fault);
    QFETCH(Phase, phase);
    QFETCH(QByteArray, after);
    QFETCH(QList<Message>, boxes);
    QFETCH(QString, status);
    QFETCH(QString, position);
    QFETCH(bool, ready);
    QFETCH(QByteArray, last);

    Strike strike; // outlives the controller whose thread runs it
    Station s(fault != Fault::Absent);
    s.controller.withModel([](sim::ControllerModel& m) {
        m.handle("A1#S1234", {});
        m.axis(1).cwLimit = 1284;
    });
    const auto strikeAt = [&](const QByteArray& usual) {
        const QByteArray command = after.isEmpty() ? usual : after;
        if (command.isEmpty())
            inject(fault, s.controller);
        else
            strike.at(s.controller, command, [&] { inject(fault, s.controller); });
    };
    const bool waits = phase == Phase::StepWait || phase == Phase::OriginPause;
    const bool endless = fault == Fault::BusyForever && waits;

    if (phase == Phase::StartUp)
        strikeAt({});
    VantikControl& w = s.start();
    const WindowFields& f = s.fields();
    w.show();
    if (phase != Phase::StartUp)
        s.controller.clearReceived();

    int programResult = 0;
    bool closeRefused = false;
    bool closeAccepted = false;
    std::size_t sentBeforeClose = 0;
    switch (phase) {
    case Phase::StartUp:
        break;
    case Phase::Refresh:
        strikeAt({});
        choose(f.cmbAxis, 0);
        break;
    case Phase::Jog:
        strikeAt(kJog);
        QTest::mousePress(f.btnMove[0], Qt::LeftButton);
        // Held until a timer tick has refreshed through the fault with the axis on its limit,
        // however late a busy machine gets there, or failed on it.
        QTRY_VERIFY_WITH_TIMEOUT(!w.link().bLinkReady() ||
                                     (strike.refreshesSince() > 0 && atRest(s.controller)),
                                 10000);
        QTest::mouseRelease(f.btnMove[0], Qt::LeftButton);
        QTRY_VERIFY(!f.Timer1->isActive());
        break;
    case Phase::StepWait:
    case Phase::OriginPause: {
        const bool step = phase == Phase::StepWait;
        f.optMoveStyle[step ? 1 : 2]->click();
        f.txtStep->setText(QStringLiteral("2000"));
        strikeAt(step ? QByteArray("A1?IA") : QByteArray("A1*M11"));
        QPushButton* move = f.btnMove[step ? 1 : 0];
        if (!endless) {
            QTest::mouseClick(move, Qt::LeftButton); // returns when the wait has ended
            break;
        }
        // The operator, while the wait goes on: once timer ticks have refreshed, a close is
        // refused and Stop is served; the wait still goes on, and a close now ends the program.
        QTimer operatorActs;
        int stage = 0;
        std::size_t sentAfterStop = 0;
        QObject::connect(&operatorActs, &QTimer::timeout, [&] {
            if (stage == 0 && strike.refreshesSince() >= 2) {
                closeRefused = !w.close() && w.isVisible();
                f.btnStop->click();
                sentAfterStop = s.controller.received().size();
                stage = 1;
            } else if (stage == 1 && s.controller.waitForCommands(sentAfterStop + 2, 0ms)) {
                closeAccepted = w.close();
                sentBeforeClose = s.controller.received().size();
                stage = 2;
            }
        });
        operatorActs.start(20);
        QTimer hung; // should the program not end: the axis stops, and the wait with it
        hung.setSingleShot(true);
        QObject::connect(&hung, &QTimer::timeout, [&] {
            s.controller.withModel([](sim::ControllerModel& m) { m.axis(1).busyForever = false; });
            QCoreApplication::exit(1);
        });
        hung.start(30s);
        QTimer::singleShot(0, move, [move] { QTest::mouseClick(move, Qt::LeftButton); });
        programResult = QApplication::exec();
        QCOMPARE(stage, 2);
        break;
    }
    }

    // The program is still running and its event loop is served.
    bool served = false;
    QTimer::singleShot(0, [&] { served = true; });
    QTRY_VERIFY(served);
    QCOMPARE(s.boxes.shown, boxes);
    QCOMPARE(f.txtStatus->text(), status);
    QCOMPARE(f.txtPosition->text(), position);
    QCOMPARE(w.link().bLinkReady(), ready);
    const bool lineThere = fault != Fault::HangUp && fault != Fault::Absent && !endless;
    const QString wrong = controlsOutOfStep(f, ready, lineThere);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QVERIFY(!f.Timer1->isActive());
    QVERIFY(!w.motion().bMoving());
    // A Stop written last may still be on its way to the controller (behind a late reply), and
    // another behind it.
    QTRY_COMPARE(s.traffic().empty() ? QByteArray() : s.traffic().back(), last);
    const Texts t = settledTraffic(s.controller);
    QCOMPARE(t.empty() ? QByteArray() : t.back(), last);
    if (phase == Phase::Jog)
        QCOMPARE(contains(t, "E"), lineThere); // whatever broke, Stop reaches a line that is there

    if (endless) {
        QCOMPARE(programResult, 0);
        QVERIFY(closeRefused);
        QVERIFY(closeAccepted);
        QVERIFY(contains(t, "E"));
        QVERIFY(!w.isVisible());
        QVERIFY(!w.link().PortOpen());
        QCOMPARE(t.size(), sentBeforeClose); // no poll on the closed port
        return;
    }
    QVERIFY(w.isVisible());

    // Nothing more goes out, and only a new port selection brings the link back.
    if (fault == Fault::Late) {
        const std::vector<sim::ReceivedCommand> received = s.controller.received();
        const auto query = std::find_if(received.rbegin(), received.rend(),
                                        [](const auto& c) { return c.text.contains('?'); });
        QVERIFY(query != received.rend());
        const Clock::time_point asked = query->at;
        QTRY_VERIFY_WITH_TIMEOUT(s.controller.lastReplyWrittenAt() > asked, 5000);
    }
    if (fault != Fault::HangUp)
        s.controller.setFaults({});
    std::optional<sim::SimulatedController> comeback;
    sim::SimulatedController* controller = &s.controller;
    if (!ready) {
        choose(f.cmbAxis, 0);
        QVERIFY(!w.link().bLinkReady());
        // Also long enough for a late reply to reach the port and wait there, stale.
        QVERIFY(!s.controller.waitForCommands(t.size() + 1, 300ms));
        if (fault == Fault::HangUp || fault == Fault::Absent) {
            choose(f.cmbCommport, 0); // gone: silently
            QCOMPARE(f.txtStatus->text(), kCannotOpen);
            if (fault == Fault::HangUp) {
                comeback.emplace();
                comeback->withModel([](sim::ControllerModel& m) { m.handle("A1#S777", {}); });
                controller = &*comeback;
            }
            s.ports.attach(1, *controller);
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(atRest(*controller), 10000);
    controller->clearReceived();
    choose(ready ? f.cmbAxis : f.cmbCommport, 0);
    QCOMPARE(controller->receivedTexts(), kRefresh);
    QVERIFY(w.link().bLinkReady());
    QCOMPARE(std::pair(f.txtStatus->text(), f.txtPosition->text()), truth(*controller));
    QCOMPARE(s.boxes.shown, boxes);
    QVERIFY(controlsOutOfStep(f, true, true).isEmpty());
}

void FaultMatrixTest::portChosenAgainWhileTheWaitShowsItsFailure_data()
{
    QTest::addColumn<int>("port"); // index chosen while the box is open
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("position");
    QTest::addColumn<bool>("ready");

    // The wait goes on over the reopened port until the axis stops.
    QTest::newRow("the same port, healthy again") << 0 << "Stoppage"
                                                  << "234" << true;
    // Its axis is at rest: the wait ends at its next poll.
    QTest::newRow("another port with a controller") << 1 << "Stoppage"
                                                    << "555" << true;
    QTest::newRow("a port that is absent") << 2 << kTransmission << "0" << false;
}

// The box of a failed timer tick runs an event loop inside the wait; an operator may choose a
// port there before the wait polls again.
void FaultMatrixTest::portChosenAgainWhileTheWaitShowsItsFailure()
{
    QFETCH(int, port);
    QFETCH(QString, status);
    QFETCH(QString, position);
    QFETCH(bool, ready);

    Strike strike;
    test::TestPorts ports;
    sim::SimulatedController first;
    sim::SimulatedController second;
    ports.attach(1, first);
    ports.attach(2, second);
    first.withModel([](sim::ControllerModel& m) { m.handle("A1#S1234", {}); });
    second.withModel([](sim::ControllerModel& m) { m.handle("A1#S555", {}); });
    VantikControl w(nullptr, ProfileFiles{}); // real boxes, no profile
    const WindowFields& f = w.fields();
    w.show();
    f.optMoveStyle[1]->click();
    f.txtStep->setText(QStringLiteral("1000"));
    strike.at(first, "A1?IA", [&] {
        first.setFaults({.textWithoutCr = true});
        first.withModel([](sim::ControllerModel& m) { m.axis(1).busyForever = true; });
    });

    test::ModalDriver driver;
    QString text;
    driver.onNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        text = box->text();
        first.setFaults({});
        choose(f.cmbCommport, port);
        box->accept();
        // Lets the first axis come to rest a little later, while the wait is polling.
        QTimer::singleShot(300, &w, [&] {
            first.withModel([](sim::ControllerModel& m) { m.axis(1).busyForever = false; });
        });
    });
    QTest::mouseClick(f.btnMove[1], Qt::LeftButton); // returns when the wait has ended
    QCOMPARE(driver.modalsSeen(), 1);
    QCOMPARE(text, test::kTextTimeoutBox.text);
    QCOMPARE(f.txtStatus->text(), status);
    QCOMPARE(f.txtPosition->text(), position);
    QCOMPARE(w.link().bLinkReady(), ready);
    QVERIFY(!w.motion().bMoving());
    QVERIFY(!f.Timer1->isActive());
    QVERIFY(f.btnClose->isEnabled());
    const QString wrong = controlsOutOfStep(f, ready, ready);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QVERIFY(w.close());
}

QTEST_MAIN(FaultMatrixTest)
#include "FaultMatrixTest.moc"
