// The real window on the xcb platform under a real window manager (tests/wm/with-window-manager.sh
// starts one): activation and focus are the window manager's to give, and the offscreen platform
// has none.

#include "ChildProgram.h"
#include "Desk.h"
#include "MainWindowLayout.h"
#include "ModalDriver.h"
#include "OnDisplay.h"
#include "ProgramIdentity.h"
#include "SimulatedController.h"
#include "TestPorts.h"
#include "VantikControl.h"
#include "dlgSetPosition.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

using namespace std::chrono_literals;
using namespace vantik;
using test::Desk;
using Texts = std::vector<QByteArray>;

namespace {

xcb_connection_t* connection()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection(),
        xcb_intern_atom(connection(), 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

// The raw 32-bit items of a window property, as the window manager sees them.
QList<std::uint32_t> windowProperty(const QWidget* window, const char* name)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection(),
        xcb_get_property(connection(), 0, static_cast<xcb_window_t>(window->winId()), atom(name),
                         XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
        nullptr);
    QList<std::uint32_t> items;
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        items = QList<std::uint32_t>(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return items;
}

bool hasAtom(const QWidget* window, const char* name, const char* value)
{
    return windowProperty(window, name).contains(atom(value));
}

// What the window manager does when its close box is clicked, asked for as a pager would.
void askTheWindowManagerToClose(const QWidget* window)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window->winId());
    event.type = atom("_NET_CLOSE_WINDOW");
    event.data.data32[0] = XCB_CURRENT_TIME;
    event.data.data32[1] = 2; // a request from a pager or taskbar
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
    xcb_send_event(connection(), 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection());
}

// How long the window manager may take over a focus change before an operator would call it
// a fault. A busy machine makes it late; only one that never comes fails.
constexpr int kPatienceMs = 5000;

// The window itself holds the input focus. QWindow::isActive(), which qWaitForWindowActive
// reads, holds for a dialog or box as soon as the window it belongs to has the focus, before
// the window manager has given the focus to the box.
bool holdsTheFocus(const QWidget* window)
{
    return QTest::qWaitFor(
        [&] { return QGuiApplication::focusWindow() == window->windowHandle(); }, kPatienceMs);
}

bool focusComesTo(const QWidget* widget)
{
    return QTest::qWaitFor([&] { return QApplication::focusWidget() == widget; }, kPatienceMs);
}

// The nearest control that Tab can reach, going from an option out of the group.
QWidget* tabStopBeside(QWidget* option, bool before)
{
    QWidget* w = option;
    do
        w = before ? w->previousInFocusChain() : w->nextInFocusChain();
    while (!(w->isEnabled() && w->isVisible() && (w->focusPolicy() & Qt::TabFocus)) ||
           qobject_cast<QRadioButton*>(w));
    return w;
}

// Dismisses a box with Enter, as an operator would, once the window manager has made it active.
struct BoxDismisser {
    test::ModalDriver driver;
    bool boxWasActive = false;
    QString text;

    BoxDismisser()
    {
        driver.onNextModal([this](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                text = box->text();
            boxWasActive = holdsTheFocus(modal);
            QTest::keyClick(modal, Qt::Key_Return);
        });
    }
};

// Where an operator clicks in the window of another process: the layout is the same there.
struct ClickPoints {
    QPoint plusButton, stepOption, positionSetting;

    ClickPoints()
    {
        QWidget probe;
        const WindowFields f = CreateWindowFields(&probe);
        LayOutMainWindow(&probe, f);
        plusButton = f.btnMove[0]->mapTo(&probe, f.btnMove[0]->rect().center());
        // On the option's mark: the rest of its width is no part of the button.
        stepOption = f.optMoveStyle[1]->mapTo(&probe, QPoint(6, f.optMoveStyle[1]->height() / 2));
        positionSetting = f.btnSetPosition->geometry().center();
    }
};

// The mouse of an X server, moved and pressed through its test extension, on the window of
// another process.
class RemoteMouse {
public:
    explicit RemoteMouse(const QString& display)
        : display_(display)
    {
    }

    // Waits for a window of the process to be mapped; the mouse acts on it from then on.
    bool findWindowOf(qint64 pid, const QString& title = QStringLiteral("VantikController"))
    {
        return QTest::qWaitFor(
            [&] {
                QByteArray found;
                run({"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name",
                     title},
                    &found);
                window_ = QString::fromLatin1(found.trimmed().split('\n').value(0));
                return !window_.isEmpty();
            },
            10000);
    }
    bool press(QPoint at) { return run(moveTo(at) << "mousedown" << "1"); }
    bool click(QPoint at) { return run(moveTo(at) << "click" << "1"); }
    bool release() { return run({"mouseup", "1"}); }

private:
    QStringList moveTo(QPoint at) const
    {
        return {"mousemove", "--window", window_, QString::number(at.x()), QString::number(at.y())};
    }
    bool run(const QStringList& arguments, QByteArray* output = nullptr) const
    {
        return test::runOnDisplay(display_, QStringLiteral("xdotool"), arguments, output);
    }

    QString display_;
    QString window_;
};

// vantik-control itself in a process of its own on a display, on the simulated controller as
// port 1, with the termination signals at their defaults whatever this test inherited.
struct ChildDesk {
    test::TestPorts ports;
    sim::SimulatedController controller;
    test::ChildProgram program{ports, QStringLiteral(VANTIK_CONTROL_PATH)};
    RemoteMouse mouse;

    explicit ChildDesk(const QString& display)
        : mouse(display)
    {
        ports.attach(1, controller);
        QProcessEnvironment env = program.process.processEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        program.process.setProcessEnvironment(env);
        program.process.setChildProcessModifier([] {
            for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT})
                std::signal(signal, SIG_DFL);
        });
    }
    // A button held for a jog stays down on the server until let go.
    ~ChildDesk()
    {
        program.kill();
        mouse.release();
    }

    // Started, its start-up refresh done and its window on the screen; what it sends from then
    // on is what the controller has received.
    bool start()
    {
        if (!program.start() || !controller.waitForCommands(4, 10s))
            return false;
        controller.clearReceived();
        return mouse.findWindowOf(program.process.processId());
    }
    // Waits for text among the commands received since the first count: the controller reads
    // them in a thread of its own, which a busy machine holds up, also after the program ended.
    bool hasReceived(const QByteArray& text, std::size_t count = 0)
    {
        return QTest::qWaitFor(
            [&] {
                const Texts t = receivedSince(count);
                return std::find(t.begin(), t.end(), text) != t.end();
            },
            10000);
    }
    Texts receivedSince(std::size_t count) const
    {
        const Texts t = controller.receivedTexts();
        return Texts(t.begin() + qsizetype(std::min(count, t.size())), t.end());
    }
    bool ended() { return program.process.waitForFinished(10000); }
};

enum class Situation { AtRest, PositionDialogOpen, Jog, JogFallenSilent, StepWait };

const Texts kStopAndRefresh{"E", "A1?IB", "A1?IA", "A1?S"};

} // namespace

Q_DECLARE_METATYPE(Situation)

class WindowManagerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void opensActiveAsANormalWindowOutOfTheTaskbar();
    void refusedFieldHasTheFocusAfterItsBox_data();
    void refusedFieldHasTheFocusAfterItsBox();
    void positionDialogGetsAndGivesBackTheFocus();
    void tabStopIsTheSelectedOption_data();
    void tabStopIsTheSelectedOption();
    void closeBoxEndsTheProgram_data();
    void closeBoxEndsTheProgram();
    void terminationSignalStopsAndEnds_data();
    void terminationSignalStopsAndEnds();
    void displayLossDuringAJogSendsStop();
};

void WindowManagerTest::initTestCase()
{
    QVERIFY2(connection(), "needs the xcb platform and a display");
    SetProgramIdentity();
}

void WindowManagerTest::cleanup()
{
    QApplication::closeAllWindows();
}

void WindowManagerTest::opensActiveAsANormalWindowOutOfTheTaskbar()
{
    Desk d;
    QVERIFY(holdsTheFocus(d.window.get()));
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget(), kPatienceMs);
    const QWidget* w = d.window.get();
    const QList<std::uint32_t> normal = {atom("_NET_WM_WINDOW_TYPE_NORMAL")};
    QCOMPARE(windowProperty(w, "_NET_WM_WINDOW_TYPE"), normal);
    QVERIFY(hasAtom(w, "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR"));
    // What the title bar shows: width, height and pixels of at least one size.
    const QList<std::uint32_t> icon = windowProperty(w, "_NET_WM_ICON");
    QVERIFY(icon.size() > 2 && icon.size() >= 2 + qsizetype(icon[0] * icon[1]));
}

void WindowManagerTest::refusedFieldHasTheFocusAfterItsBox_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    QTest::newRow("initial speed, checked on a jog's press") << 0 << "txtLSpeed"
                                                             << "9"
                                                             << "The Initial speed is erroneous";
    QTest::newRow("step pulses, checked on a step's release")
        << 1 << "txtStep"
        << "-1"
        << "The travelling range is erroneous";
}

void WindowManagerTest::refusedFieldHasTheFocusAfterItsBox()
{
    QFETCH(int, option);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, message);
    Desk d;
    QVERIFY(holdsTheFocus(d.window.get()));
    const WindowFields& f = d.fields();
    f.optMoveStyle[option]->click();
    auto* edit = d.window->findChild<QLineEdit*>(field);
    edit->setText(text);

    BoxDismisser dismisser;
    QTest::mousePress(f.btnMove[0], Qt::LeftButton);
    QTest::mouseRelease(f.btnMove[0], Qt::LeftButton);
    QCOMPARE(dismisser.driver.modalsSeen(), 1);
    QCOMPARE(dismisser.text, message);
    QVERIFY(dismisser.boxWasActive);
    QVERIFY(holdsTheFocus(d.window.get()));
    QVERIFY(focusComesTo(edit));
    QCOMPARE(edit->selectedText(), text);
}

void WindowManagerTest::positionDialogGetsAndGivesBackTheFocus()
{
    Desk d;
    QVERIFY(holdsTheFocus(d.window.get()));
    bool dialogWasActive = false, okHadFocus = false, normalDialog = false, outOfTaskbar = false;
    bool boxWasActive = false, activeAfterBox = false, fieldFocusedAfterBox = false;
    int boxesSeen = 0;
    QString selectedAfterBox;
    test::ModalDriver driver;
    driver.onNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<dlgSetPosition*>(modal);
        if (dialog) {
            dialogWasActive = holdsTheFocus(dialog);
            okHadFocus = focusComesTo(dialog->OKButton);
            normalDialog = hasAtom(dialog, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG") &&
                           !hasAtom(dialog, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_UTILITY");
            outOfTaskbar = hasAtom(dialog, "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR");
            dialog->txtNewPosition->setText(QStringLiteral("8000001"));
            BoxDismisser refusal;
            dialog->OKButton->click(); // returns once the box is dismissed
            boxesSeen = refusal.driver.modalsSeen();
            boxWasActive = refusal.boxWasActive;
            activeAfterBox = holdsTheFocus(dialog);
            fieldFocusedAfterBox = focusComesTo(dialog->txtNewPosition);
            selectedAfterBox = dialog->txtNewPosition->selectedText();
        }
        // Whatever was found, the dialog goes, so that the test goes on.
        if (auto* open = qobject_cast<QDialog*>(modal))
            open->reject();
    });
    d.fields().btnSetPosition->click();
    QCOMPARE(driver.modalsSeen(), 1);
    QVERIFY(dialogWasActive);
    QVERIFY(okHadFocus);
    QVERIFY(normalDialog);
    QVERIFY(outOfTaskbar);
    QCOMPARE(boxesSeen, 1);
    QVERIFY(boxWasActive);
    QVERIFY(activeAfterBox);
    QVERIFY(fieldFocusedAfterBox);
    QCOMPARE(selectedAfterBox, QStringLiteral("8000001"));
    QVERIFY(holdsTheFocus(d.window.get()));
}

void WindowManagerTest::tabStopIsTheSelectedOption_data()
{
    QTest::addColumn<QString>("steps"); // c<i>: click option i; d, u: arrow down, up
    QTest::addColumn<int>("selected");

    QTest::newRow("start-up") << "" << 0;
    QTest::newRow("click on step") << "c1" << 1;
    QTest::newRow("click on origin") << "c2" << 2;
    QTest::newRow("click on origin, then back on continuous") << "c2c0" << 0;
    QTest::newRow("arrow down") << "d" << 1;
    QTest::newRow("arrow down twice") << "dd" << 2;
    QTest::newRow("click on origin, arrow up") << "c2u" << 1;
}

void WindowManagerTest::tabStopIsTheSelectedOption()
{
    QFETCH(QString, steps);
    QFETCH(int, selected);
    Desk d;
    QVERIFY(holdsTheFocus(d.window.get()));
    const WindowFields& f = d.fields();
    for (qsizetype i = 0; i < steps.size(); ++i) {
        if (steps[i] == u'c') {
            QTest::mouseClick(f.optMoveStyle[steps[++i].digitValue()], Qt::LeftButton);
            continue;
        }
        QRadioButton* checked = f.optMoveStyle[SelectedMoveStyle(f)];
        checked->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(checked, steps[i] == u'd' ? Qt::Key_Down : Qt::Key_Up);
    }
    QCOMPARE(SelectedMoveStyle(f), selected);
    // The handler of a click has run, whatever selected the option.
    QCOMPARE(f.btnMove[0]->text(),
             selected == 2 ? QStringLiteral("ORIGIN") : QStringLiteral("MOVE(+)>"));
    QCOMPARE(f.txtStep->isEnabled(), selected == 1);
    QCOMPARE(f.cmbOrg->isEnabled(), selected == 2);

    for (bool forward : {true, false}) {
        QWidget* from = tabStopBeside(f.optMoveStyle[forward ? 2 : 0], forward);
        from->setFocus(Qt::OtherFocusReason);
        QVERIFY(focusComesTo(from));
        QTest::keyClick(from, forward ? Qt::Key_Tab : Qt::Key_Backtab);
        QVERIFY(focusComesTo(f.optMoveStyle[selected]));
    }
}

void WindowManagerTest::closeBoxEndsTheProgram_data()
{
    QTest::addColumn<bool>("insideTheWait");
    QTest::newRow("at rest") << false;
    QTest::newRow("inside the wait for a stopped move") << true;
}

void WindowManagerTest::closeBoxEndsTheProgram()
{
    QFETCH(bool, insideTheWait);
    Desk d;
    VantikControl& w = *d.window;
    QVERIFY(holdsTheFocus(&w));
    const WindowFields& f = d.fields();
    int closeAt = 0;
    if (insideTheWait) {
        // Stop ends the move while the axis still reports busy: the wait goes on polling.
        d.controller.withModel([](sim::ControllerModel& m) { m.axis(1).busyForever = true; });
        f.optMoveStyle[1]->click();
        QTimer::singleShot(0, &w, [&] { QTest::mouseClick(f.btnMove[0], Qt::LeftButton); });
        QTimer::singleShot(300, &w, [&] { f.btnStop->click(); });
        closeAt = 500;
    }
    QTimer::singleShot(closeAt, &w, [&] { askTheWindowManagerToClose(&w); });
    bool programKeptRunning = false;
    QTimer::singleShot(10000, &w, [&] {
        programKeptRunning = true;
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    QVERIFY(!programKeptRunning);
    QVERIFY(!w.isVisible());
    QVERIFY(!w.link().PortOpen());
}

void WindowManagerTest::terminationSignalStopsAndEnds_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<Situation>("situation");
    const std::pair<const char*, int> terminations[] = {
        {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}, {"SIGQUIT", SIGQUIT}};
    for (const auto& [name, signal] : terminations) {
        QTest::addRow("%s at rest", name) << signal << Situation::AtRest;
        QTest::addRow("%s with the position dialog open", name)
            << signal << Situation::PositionDialogOpen;
        QTest::addRow("%s during a jog", name) << signal << Situation::Jog;
        QTest::addRow("%s during a step's wait", name) << signal << Situation::StepWait;
    }
    // Its boxes come after the signal: none may hold the program up.
    QTest::newRow("SIGTERM during a jog whose controller has fallen silent")
        << SIGTERM << Situation::JogFallenSilent;
}

void WindowManagerTest::terminationSignalStopsAndEnds()
{
    QFETCH(int, signal);
    QFETCH(Situation, situation);
    ChildDesk d(qEnvironmentVariable("DISPLAY"));
    // The wait goes on after Stop: only the close can end it.
    d.controller.withModel([](sim::ControllerModel& m) { m.axis(1).busyForever = true; });
    QVERIFY(d.start());
    const ClickPoints at;
    switch (situation) {
    case Situation::AtRest:
        break;
    case Situation::PositionDialogOpen:
        QVERIFY(d.mouse.click(at.positionSetting));
        QVERIFY(d.mouse.findWindowOf(d.program.process.processId(), "Input position"));
        break;
    case Situation::Jog:
    case Situation::JogFallenSilent:
        QVERIFY(d.mouse.press(at.plusButton));
        QVERIFY(d.hasReceived("A1#L100R200F1000P8000000UG"));
        if (situation == Situation::JogFallenSilent)
            d.controller.setFaults({.silent = true});
        break;
    case Situation::StepWait:
        QVERIFY(d.mouse.click(at.stepOption));
        QVERIFY(d.mouse.click(at.plusButton));
        QVERIFY(d.hasReceived("A1#L100R200F1000P100UG"));
        QVERIFY(d.hasReceived("A1?IA"));
        break;
    }
    const std::size_t before = d.controller.receivedTexts().size();
    QCOMPARE(::kill(pid_t(d.program.process.processId()), signal), 0);
    QVERIFY(d.ended());
    QCOMPARE(d.program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(d.program.process.exitCode(), 0);
    if (situation == Situation::AtRest || situation == Situation::PositionDialogOpen) {
        QVERIFY(!d.controller.waitForCommands(before + 1, 300ms));
        return;
    }
    QVERIFY(d.hasReceived("E", before));
    if (situation == Situation::JogFallenSilent)
        return;
    const Texts after = d.receivedSince(before);
    // A refresh or a poll may have been under way; then Stop, its refresh, and nothing on the
    // closed port.
    QVERIFY2(after.size() >= kStopAndRefresh.size(), qPrintable(QString::number(after.size())));
    QCOMPARE(Texts(after.end() - qsizetype(kStopAndRefresh.size()), after.end()), kStopAndRefresh);
    QCOMPARE(std::count(after.begin(), after.end(), QByteArray("E")), 1);
}

void WindowManagerTest::displayLossDuringAJogSendsStop()
{
    // A display of its own, since this one is to go.
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1024x768x24",
                                        "-nolisten", "tcp"});
    QVERIFY(QTest::qWaitFor([&] { return xvfb.canReadLine(); }, 10000));
    ChildDesk d(u':' + QString::fromLatin1(xvfb.readLine().trimmed()));
    // Qt ends the program from inside with exit(): what it holds then is never freed, and is no
    // leak of ours.
    QProcessEnvironment env = d.program.process.processEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    d.program.process.setProcessEnvironment(env);
    QVERIFY(d.start());
    QVERIFY(d.mouse.press(ClickPoints().plusButton));
    QVERIFY(d.hasReceived("A1#L100R200F1000P8000000UG"));
    const std::size_t before = d.controller.receivedTexts().size();
    xvfb.kill();
    QVERIFY(xvfb.waitForFinished(10000));
    QVERIFY(d.ended());
    QVERIFY(d.hasReceived("E", before));
    QCOMPARE(d.receivedSince(before).back(), QByteArray("E"));
}

QTEST_MAIN(WindowManagerTest)
#include "WindowManagerTest.moc"
