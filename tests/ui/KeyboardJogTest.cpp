// The space bar on a move button, pressed and let go on a real display (X11 under a window
// manager, or Wayland under weston), with the display's own auto-repeat: the traffic that the
// simulated controller receives, and the Stop that ends a jog whose key can no longer be let go
// on its button.

#include "CompositorScreen.h"
#include "Desk.h"
#include "ModalDriver.h"
#include "OnDisplay.h"
#include "OwnTitleBars.h"
#include "PlatformChoice.h"
#include "ProgramIdentity.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <optional>
#include <xcb/xcb.h>

using namespace std::chrono_literals;
using namespace vantik;
using test::Desk;
using Texts = std::vector<QByteArray>;
using Clock = std::chrono::steady_clock;

namespace {

// A busy machine makes the display server and the window manager late; only what never comes
// fails.
constexpr int kPatienceMs = 10000;
// What the operator holds the key for.
constexpr int kHoldMs = 1500;

const QByteArray kJogPlus = "A1#L100R200F1000P8000000UG";
const QByteArray kStepPlus = "A1#L100R200F1000P100UG";

bool onWayland()
{
    return QGuiApplication::platformName() == QLatin1String("wayland");
}

// Where xdotool's key and pointer events enter: the X server itself, or the one on which
// weston shows its output.
QString inputDisplay()
{
    return qEnvironmentVariable(onWayland() ? "VANTIK_TEST_SCREEN" : "DISPLAY");
}

bool xdotool(const QStringList& arguments, QByteArray* output = nullptr)
{
    return test::runOnDisplay(inputDisplay(), QStringLiteral("xdotool"), arguments, output);
}

// Where an operator points at a widget: on Wayland, found on the screen.
QPoint onScreen(const QWidget* widget)
{
    const QPoint centre = widget->rect().center();
    if (!onWayland())
        return widget->mapToGlobal(centre);
    const QWidget* window = widget->window();
    const auto* bar = window->findChild<QWidget*>(QStringLiteral("ownTitleBar"));
    const QRect place = test::placeOnScreen(window, QPalette::Active);
    return place.topLeft() - bar->mapTo(window, QPoint()) + widget->mapTo(window, centre);
}

// Points at a widget, then runs the xdotool commands given.
bool pointAt(const QWidget* widget, const QStringList& then)
{
    const QPoint at = onScreen(widget);
    if (onWayland())
        return test::pointerTo(at, then);
    return xdotool(QStringList{"mousemove", QString::number(at.x()), QString::number(at.y())} +
                   then);
}

bool isActive(const QWidget* window)
{
    // On X11 the window itself holds the input focus, not only its application.
    return window->isActiveWindow() &&
           (onWayland() || QGuiApplication::focusWindow() == window->windowHandle());
}

// When the program first saw one of the events by which a held key is lost, and how many
// repeats of the key reached the button.
class EventWatch : public QObject, public QAbstractNativeEventFilter {
public:
    explicit EventWatch(QPushButton* button)
        : button_(button)
    {
        qApp->installEventFilter(this);
        qApp->installNativeEventFilter(this);
    }
    ~EventWatch() override
    {
        qApp->removeEventFilter(this);
        qApp->removeNativeEventFilter(this);
    }

    // The X server's own word that the window lost the keyboard focus, which Qt passes on
    // only later.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_FOCUS_OUT && armed_ && !lossSeenAt &&
            reinterpret_cast<const xcb_focus_out_event_t*>(event)->event ==
                button_->window()->internalWinId())
            lossSeenAt = Clock::now();
        return false;
    }

    void arm() { armed_ = true; }
    std::optional<Clock::time_point> lossSeenAt;
    int repeats = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == button_ && event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->isAutoRepeat())
            ++repeats;
        if (armed_ && !lossSeenAt && isLoss(watched, event))
            lossSeenAt = Clock::now();
        return false;
    }

private:
    bool isLoss(QObject* watched, QEvent* event) const
    {
        switch (event->type()) {
        case QEvent::KeyRelease:
            return !static_cast<QKeyEvent*>(event)->isAutoRepeat();
        case QEvent::FocusOut:
        case QEvent::EnabledChange:
            return watched == button_;
        case QEvent::WindowDeactivate:
        case QEvent::WindowBlocked:
        case QEvent::WindowStateChange:
        case QEvent::Hide:
        case QEvent::Close:
            return watched == button_->window();
        default:
            return false;
        }
    }

    QPushButton* button_;
    bool armed_ = false;
};

// Another program's window, on the display the window is on.
struct OtherProgram {
    QProcess process;
    QString window;

    bool start()
    {
        process.start(QStringLiteral("xlogo"), {"-display", qEnvironmentVariable("DISPLAY")});
        QByteArray found;
        if (!test::runOnDisplay(qEnvironmentVariable("DISPLAY"), QStringLiteral("xdotool"),
                                {"search", "--sync", "--onlyvisible", "--class", "xlogo"},
                                &found))
            return false;
        window = QString::fromLatin1(found.trimmed().split('\n').value(0));
        return !window.isEmpty();
    }
    // As a click on it or a task list does.
    bool activate() const
    {
        return test::runOnDisplay(qEnvironmentVariable("DISPLAY"), QStringLiteral("xdotool"),
                                  {"windowactivate", window});
    }
    ~OtherProgram()
    {
        process.kill();
        process.waitForFinished();
    }
};

// Another client's grab of the keyboard, as a window manager's key binding or a screen locker
// takes it: the keys go there, and the window is told that it lost the focus to a grab.
class KeyboardGrab {
public:
    KeyboardGrab()
        : connection_(xcb_connect(qgetenv("DISPLAY").constData(), nullptr))
    {
    }
    ~KeyboardGrab()
    {
        xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
        xcb_disconnect(connection_);
    }
    KeyboardGrab(const KeyboardGrab&) = delete;
    KeyboardGrab& operator=(const KeyboardGrab&) = delete;

    bool take()
    {
        if (xcb_connection_has_error(connection_))
            return false;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(
            connection_,
            xcb_grab_keyboard(connection_, 1, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                              XCB_GRAB_MODE_ASYNC),
            nullptr);
        const bool taken = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        return taken;
    }
    void release()
    {
        xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
    }

private:
    xcb_connection_t* connection_;
};

struct KeyDesk : Desk {
    const WindowFields& f = fields();
    QPushButton* plus = f.btnMove[0];
    EventWatch watch{plus};

    // Active, the plus button focused, in the driving method given, nothing yet received.
    bool ready(int option)
    {
        if (!QTest::qWaitFor([&] { return isActive(window.get()); }, kPatienceMs))
            return false;
        f.optMoveStyle[option]->click();
        plus->setFocus(Qt::TabFocusReason);
        if (!QTest::qWaitFor([&] { return QApplication::focusWidget() == plus; }, kPatienceMs))
            return false;
        // Qt's X11 platform takes a press for a repeat while the last key it saw was a repeat
        // of the same key, whose release went to another program: another key first.
        if (!xdotool({"key", "shift"}))
            return false;
        controller.clearReceived();
        return true;
    }
    Texts traffic() const { return controller.receivedTexts(); }
    std::size_t count(const QByteArray& text) const
    {
        const Texts t = traffic();
        return std::size_t(std::count(t.begin(), t.end(), text));
    }
    bool received(const QByteArray& text)
    {
        return QTest::qWaitFor([&] { return count(text) > 0; }, kPatienceMs);
    }
    std::optional<Clock::time_point> firstStopAt() const
    {
        for (const sim::ReceivedCommand& c : controller.received()) {
            if (c.text == "E")
                return c.at;
        }
        return std::nullopt;
    }
    // Nothing more reaches the controller for a while: what an operator would see as quiet.
    bool staysQuiet()
    {
        return !controller.waitForCommands(traffic().size() + 1, 700ms);
    }
};

enum class Loss {
    KeyLetGo,
    Tab,
    ClickOnAField,
    BoxOpens,
    PositionDialogOpens,
    OtherProgramActivated,
    KeyboardGrabbed,
    Minimised,
    Hidden,
    ButtonDisabled,
    WindowClosed,
};

} // namespace

Q_DECLARE_METATYPE(Loss)

class KeyboardJogTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void heldSpaceJogsOnceAndStopsOnce_data();
    void heldSpaceJogsOnceAndStopsOnce();
    void heldSpaceStepsOnceOnItsRelease();
    void mouseJogIsUntouchedBySpace();
};

void KeyboardJogTest::initTestCase()
{
    QVERIFY2(!inputDisplay().isEmpty(), "needs a display");
    SetProgramIdentity();
}

void KeyboardJogTest::cleanup()
{
    // A key left down would repeat into the next test.
    xdotool({"keyup", "space"});
    QApplication::closeAllWindows();
}

void KeyboardJogTest::heldSpaceJogsOnceAndStopsOnce_data()
{
    QTest::addColumn<Loss>("loss");
    QTest::newRow("let go") << Loss::KeyLetGo;
    QTest::newRow("Tab to the next control") << Loss::Tab;
    QTest::newRow("a click on a field") << Loss::ClickOnAField;
    QTest::newRow("a box opens") << Loss::BoxOpens;
    QTest::newRow("the position dialog opens") << Loss::PositionDialogOpens;
    QTest::newRow("another program's window activated") << Loss::OtherProgramActivated;
    // The key's release goes to the grab; then the window has the keys again.
    QTest::newRow("the keyboard grabbed by another program") << Loss::KeyboardGrabbed;
    QTest::newRow("window minimised") << Loss::Minimised;
    QTest::newRow("window hidden") << Loss::Hidden;
    QTest::newRow("button disabled") << Loss::ButtonDisabled;
    QTest::newRow("window closed") << Loss::WindowClosed;
}

void KeyboardJogTest::heldSpaceJogsOnceAndStopsOnce()
{
    QFETCH(Loss, loss);
    if (onWayland() && loss == Loss::Minimised)
        QSKIP("A Wayland compositor minimises a window without telling the program");
    if (onWayland() && loss == Loss::KeyboardGrabbed)
        QSKIP("A grab of the keyboard by another client is an X11 matter");
    KeyDesk d;
    VantikControl& w = *d.window;
    QVERIFY(d.ready(0));
    QVERIFY(xdotool({"keydown", "space"}));
    QVERIFY(d.received(kJogPlus));
    // Long enough for the display's auto-repeat to have started.
    QTest::qWait(loss == Loss::KeyLetGo ? kHoldMs : kHoldMs / 2);
    QVERIFY2(d.watch.repeats > 0, "the display repeated no key");

    OtherProgram other;
    test::ModalDriver driver;
    bool stoppedWhileModal = false;
    driver.onNextModal([&](QWidget* modal) {
        stoppedWhileModal = d.received("E");
        // Let go over the box or dialog: it must not act on it either.
        xdotool({"keyup", "space"});
        modal->close();
    });
    d.watch.arm();
    switch (loss) {
    case Loss::KeyLetGo:
        QVERIFY(xdotool({"keyup", "space"}));
        break;
    case Loss::Tab:
        QVERIFY(xdotool({"key", "Tab"}));
        QVERIFY(QTest::qWaitFor([&] { return QApplication::focusWidget() != d.plus; }, kPatienceMs));
        break;
    case Loss::ClickOnAField:
        QVERIFY(pointAt(d.f.txtSpeed, {"click", "1"}));
        QVERIFY(QTest::qWaitFor([&] { return QApplication::focusWidget() == d.f.txtSpeed; },
                                kPatienceMs));
        break;
    case Loss::BoxOpens:
        QTimer::singleShot(0, &w, [&w] {
            QMessageBox::information(&w, QStringLiteral("Box"), QStringLiteral("Any box"));
        });
        QVERIFY(QTest::qWaitFor([&] { return driver.modalsSeen() == 1; }, kPatienceMs));
        QVERIFY(stoppedWhileModal);
        break;
    case Loss::PositionDialogOpens:
        QTimer::singleShot(0, &w, [&d] { d.f.btnSetPosition->click(); });
        QVERIFY(QTest::qWaitFor([&] { return driver.modalsSeen() == 1; }, kPatienceMs));
        QVERIFY(stoppedWhileModal);
        break;
    case Loss::OtherProgramActivated:
        QVERIFY(other.start());
        QVERIFY(other.activate());
        QVERIFY(QTest::qWaitFor([&] { return !w.isActiveWindow(); }, kPatienceMs));
        break;
    case Loss::KeyboardGrabbed: {
        KeyboardGrab grab;
        QVERIFY(grab.take());
        QVERIFY(d.received("E"));
        QVERIFY(xdotool({"keyup", "space"}));
        grab.release();
        QVERIFY(QTest::qWaitFor([&] { return isActive(&w); }, kPatienceMs));
        break;
    }
    case Loss::Minimised:
        QVERIFY(xdotool({"windowminimize", QString::number(w.winId())}));
        QVERIFY(QTest::qWaitFor([&] { return w.isMinimized(); }, kPatienceMs));
        break;
    case Loss::Hidden:
        w.hide();
        break;
    case Loss::ButtonDisabled:
        d.plus->setEnabled(false);
        break;
    case Loss::WindowClosed:
        QVERIFY(w.close());
        break;
    }
    QVERIFY(d.received("E"));
    QVERIFY(xdotool({"keyup", "space"}));
    QVERIFY(QTest::qWaitFor([&] { return !d.f.Timer1->isActive(); }, kPatienceMs));
    QVERIFY(d.staysQuiet());
    QCOMPARE(d.count(kJogPlus), 1u);
    QCOMPARE(d.count("E"), 1u);
    // Measured from the moment the program learnt of the loss, which the display server and
    // the window manager decide.
    QVERIFY(d.watch.lossSeenAt && d.firstStopAt());
    const auto stopAfter = *d.firstStopAt() - *d.watch.lossSeenAt;
    QVERIFY2(stopAfter <= 100ms,
             qPrintable(QStringLiteral("Stop %1 ms after the loss")
                            .arg(std::chrono::duration<double, std::milli>(stopAfter).count())));
}

void KeyboardJogTest::heldSpaceStepsOnceOnItsRelease()
{
    KeyDesk d;
    QVERIFY(d.ready(1));
    QVERIFY(xdotool({"keydown", "space"}));
    QTest::qWait(kHoldMs);
    QVERIFY2(d.watch.repeats > 0, "the display repeated no key");
    QCOMPARE(d.traffic(), Texts{}); // a step starts on its release
    QVERIFY(xdotool({"keyup", "space"}));
    QVERIFY(d.received(kStepPlus));
    QVERIFY(QTest::qWaitFor([&] { return !d.window->motion().bMoving(); }, kPatienceMs));
    QVERIFY(d.staysQuiet());
    QCOMPARE(d.count(kStepPlus), 1u);
    QCOMPARE(d.count("E"), 0u);
}

void KeyboardJogTest::mouseJogIsUntouchedBySpace()
{
    KeyDesk d;
    QVERIFY(d.ready(0));
    // Long enough over the button for its tool tip to show.
    QVERIFY(pointAt(d.plus, {"sleep", "1.5", "mousedown", "1"}));
    QVERIFY(d.received(kJogPlus));
    // Space down, repeated, and let go over the held button: no second jog, no Stop.
    QVERIFY(xdotool({"keydown", "space"}));
    QTest::qWait(kHoldMs);
    QVERIFY(xdotool({"keyup", "space"}));
    QTest::qWait(kHoldMs / 3);
    QCOMPARE(d.count("E"), 0u);
    QVERIFY(d.f.Timer1->isActive());
    QVERIFY(xdotool({"mouseup", "1"}));
    QVERIFY(d.received("E"));
    QVERIFY(d.staysQuiet());
    QCOMPARE(d.count(kJogPlus), 1u);
    QCOMPARE(d.count("E"), 1u);
}

int main(int argc, char* argv[])
{
    // As the program does: on Wayland, its own title bars instead of Qt's.
    ChoosePlatform();
    QApplication app(argc, argv);
    if (onWayland())
        DrawOwnTitleBars(app);
    KeyboardJogTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "KeyboardJogTest.moc"
