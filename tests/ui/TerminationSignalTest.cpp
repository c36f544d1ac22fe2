// A termination signal to the window, or another program's Stop request, while a move of its own
// may run and its exchange waits for a slow controller: the window, its TerminationSignals and
// the simulated controller in this process, as main() puts them together, its boxes real.

#include "HolderStop.h"
#include "ModalDriver.h"
#include "Station.h"
#include "TerminationSignals.h"

#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <csignal>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace vantik;
using test::Station;
using Clock = std::chrono::steady_clock;

namespace {

enum class Move { Jog, Step, Origin };
enum class Controller { Late, Silent };
// Who wants Stop: the window's own end on a signal, or another program through the stop socket
// (the signal then only ends the run).
enum class Asker { Signal, OtherProgram };

// Within a few polls of the wait for the reply, with room for a busy machine.
constexpr auto kStopBound = 300ms;

} // namespace

Q_DECLARE_METATYPE(Move)
Q_DECLARE_METATYPE(Controller)
Q_DECLARE_METATYPE(Asker)

class TerminationSignalTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void stopCutsInOnTheAwaitedReply_data();
    void stopCutsInOnTheAwaitedReply();
};

void TerminationSignalTest::cleanup()
{
    QApplication::closeAllWindows();
}

void TerminationSignalTest::stopCutsInOnTheAwaitedReply_data()
{
    QTest::addColumn<Move>("move");
    QTest::addColumn<Controller>("controller");
    // How many commands the move is; the query after them is the one whose reply is awaited.
    QTest::addColumn<int>("moveCommands");
    QTest::addColumn<Asker>("asker");

    const auto S = Asker::Signal;
    const auto O = Asker::OtherProgram;
    QTest::newRow("held jog, replies 1.5 s late") << Move::Jog << Controller::Late << 1 << S;
    QTest::newRow("held jog, controller silent") << Move::Jog << Controller::Silent << 1 << S;
    QTest::newRow("step's wait, replies 1.5 s late") << Move::Step << Controller::Late << 1 << S;
    QTest::newRow("step's wait, controller silent") << Move::Step << Controller::Silent << 1 << S;
    QTest::newRow("origin return's wait, replies 1.5 s late")
        << Move::Origin << Controller::Late << 2 << S;
    QTest::newRow("origin return's wait, controller silent")
        << Move::Origin << Controller::Silent << 2 << S;
    QTest::newRow("held jog, another program's Stop, replies 1.5 s late")
        << Move::Jog << Controller::Late << 1 << O;
    QTest::newRow("step's wait, another program's Stop, controller silent")
        << Move::Step << Controller::Silent << 1 << O;
}

void TerminationSignalTest::stopCutsInOnTheAwaitedReply()
{
    QFETCH(Move, move);
    QFETCH(Controller, controller);
    QFETCH(int, moveCommands);
    QFETCH(Asker, asker);
    Station s;
    // The waits go on after Stop: only the end of the program ends them.
    s.controller.withModel([](sim::ControllerModel& m) { m.axis(1).busyForever = true; });
    s.window = std::make_unique<VantikControl>(nullptr, s.profiles);
    VantikControl& w = *s.window;
    TerminationSignals signalsEnd([&w] { w.EndOnRequest(); });
    const WindowFields& f = w.fields();
    f.optMoveStyle[move == Move::Jog ? 0 : move == Move::Step ? 1 : 2]->click();
    QStringList boxes;
    test::ModalDriver boxWatch;
    // Records the box and leaves it open: the end of the program has to close it.
    boxWatch.onNextModal([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            boxes << box->text();
    });
    s.controller.clearReceived();
    if (controller == Controller::Late)
        s.controller.setFaults({.replyDelayMs = 1500});
    else
        s.controller.setFaults({.silent = true});

    // The signal or request once the query after the move is at the controller, its reply
    // awaited.
    const QString device = w.link().devicePath();
    Clock::time_point signalledAt{};
    HolderStop::Result answer = HolderStop::Result::NoHolder;
    std::thread signaller([&] {
        if (!s.controller.waitForCommands(std::size_t(moveCommands) + 1, 10s))
            return;
        signalledAt = Clock::now();
        if (asker == Asker::Signal)
            ::kill(::getpid(), SIGTERM);
        else
            answer = AskHolderToStop(device).result;
        // Once Stop is there, the rest of the way out need not wait for late replies.
        const Clock::time_point giveUpAt = Clock::now() + 10s;
        for (std::size_t n = std::size_t(moveCommands) + 2;
             s.controller.waitForCommands(n, 10s) && Clock::now() < giveUpAt; ++n) {
            if (s.controller.receivedTexts().at(n - 1) == "E")
                break;
        }
        s.controller.setFaults({});
        if (asker == Asker::OtherProgram)
            ::kill(::getpid(), SIGTERM);
    });
    QTimer::singleShot(0, &w, [&] {
        QPushButton* plus = f.btnMove[0];
        QTest::mousePress(plus, Qt::LeftButton);
        if (move != Move::Jog) // a held jog is let go by the end of the program
            QTest::mouseRelease(plus, Qt::LeftButton);
    });
    bool keptRunning = false;
    QTimer::singleShot(30000, &w, [&] {
        keptRunning = true;
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    signaller.join();
    QVERIFY(!keptRunning);
    QVERIFY(!w.isVisible());
    QVERIFY(!w.link().PortOpen());

    const std::vector<sim::ReceivedCommand> r = s.controller.received();
    QVERIFY(signalledAt != Clock::time_point{});
    QVERIFY(r.size() > std::size_t(moveCommands) + 1);
    const sim::ReceivedCommand& awaited = r.at(std::size_t(moveCommands));
    QVERIFY2(awaited.text.contains('?'), awaited.text.constData());
    // Stop is the next command: it cut in on the exchange rather than waiting for its end.
    const auto firstStop =
        std::find_if(r.begin(), r.end(), [](const auto& c) { return c.text == "E"; });
    QVERIFY(firstStop != r.end());
    qInfo("Stop at the controller %lld ms after the signal",
          qlonglong(std::chrono::duration_cast<std::chrono::milliseconds>(firstStop->at -
                                                                          signalledAt)
                        .count()));
    const sim::ReceivedCommand& stop = r.at(std::size_t(moveCommands) + 1);
    QCOMPARE(stop.text, QByteArray("E"));
    QVERIFY(stop.at - signalledAt <= kStopBound);
    if (asker == Asker::OtherProgram) {
        // Answered within the asker's wait; the window's own ways out are its own Stops.
        QCOMPARE(answer, HolderStop::Result::Stopped);
        return;
    }
    // Every way out after it counts it as the window's Stop.
    QCOMPARE(std::count_if(r.begin(), r.end(), [](const auto& c) { return c.text == "E"; }), 1);
    // A late reply that came after Stop was still taken as the reply to its query; silence
    // broke the link, and its box did not hold the program up.
    if (controller == Controller::Late)
        QCOMPARE(boxes, QStringList{});
    else
        QCOMPARE(boxes.size(), 1);
}

QTEST_MAIN(TerminationSignalTest)
#include "TerminationSignalTest.moc"
