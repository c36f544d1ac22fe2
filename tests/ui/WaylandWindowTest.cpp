// The real window on Qt's Wayland platform under a real compositor with XWayland
// (tests/wm/with-wayland-compositor.sh starts weston or mutter on a virtual X server): the title
// bars the program draws there, where the compositor puts boxes, focus, and which platform the
// program picks by itself. The compositor's output is read from the virtual X server's screen,
// and the pointer is driven there with xdotool.

#include "ChildProgram.h"
#include "CompositorScreen.h"
#include "Desk.h"
#include "ModalDriver.h"
#include "OwnTitleBars.h"
#include "PlatformChoice.h"
#include "ProgramIdentity.h"
#include "SimulatedController.h"
#include "TestPorts.h"
#include "VantikControl.h"
#include "dlgSetPosition.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <functional>
#include <memory>

using namespace vantik;
using namespace vantik::test;

namespace {

// Qt's Wayland platform reports no activation capability, so that qWaitForWindowActive only
// waits for the window to be shown; the keyboard focus that the compositor gives is awaited here.
bool becomesActive(QWidget* window)
{
    return QTest::qWaitFor([window] { return window->isActiveWindow(); }, kScreenTimeoutMs);
}

QWidget* titleBar(const QWidget* window)
{
    return window->findChild<QWidget*>(QStringLiteral("ownTitleBar"));
}

struct PressSeen : QObject {
    bool seen = false;
    explicit PressSeen(QObject* watched) { watched->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        seen = seen || event->type() == QEvent::MouseButtonPress;
        return false;
    }
};

QPoint closeBoxOf(const QRect& place)
{
    return {place.right() - 10, place.top() + 10};
}

QPoint titleOf(const QRect& place)
{
    return {place.left() + 60, place.top() + 10};
}

// A move refused for its initial speed: the box over the window, the field selected after it.
void refuseAMove(const Desk& d)
{
    d.fields().txtLSpeed->setText(QStringLiteral("9"));
    QTest::mousePress(d.fields().btnMove[0], Qt::LeftButton);
    QTest::mouseRelease(d.fields().btnMove[0], Qt::LeftButton);
}

// What an operator sees of one window: active, with the program's bar alone and the title whole.
struct WindowSeen {
    bool active = false, noFrameOfQt = false, titleWhole = false;
    QStringList buttons;
    QRect place;

    explicit WindowSeen(QWidget* window)
    {
        active = becomesActive(window);
        noFrameOfQt = window->windowHandle()->frameMargins().isNull();
        const QWidget* bar = titleBar(window);
        for (const QAbstractButton* button : bar->findChildren<QAbstractButton*>())
            buttons << button->objectName();
        const auto* title = bar->findChild<QLabel*>(QStringLiteral("ownTitle"));
        titleWhole = title->text() == window->windowTitle() &&
                     title->width() >= title->sizeHint().width();
        place = placeOnScreen(window, QPalette::Active);
    }
};

enum class Opened { MainWindow, Box, PositionDialog };

} // namespace

Q_DECLARE_METATYPE(Opened)

class WaylandWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void windowsShowOneCloseBoxAndTheirWholeTitle_data();
    void windowsShowOneCloseBoxAndTheirWholeTitle();
    void titleBarsLeaveTheProgramWhole();
    void maximizeByTheCompositorIsFollowed();
    void choosesX11WhereTheSessionOffersIt_data();
    void choosesX11WhereTheSessionOffersIt();
};

void WaylandWindowTest::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
    QVERIFY2(QTest::qWaitFor([] { return !screenshot().isNull(); }, kScreenTimeoutMs),
             "needs import on VANTIK_TEST_SCREEN");
    SetProgramIdentity();
    DrawOwnTitleBars(*qApp);
}

void WaylandWindowTest::cleanup()
{
    QApplication::closeAllWindows();
    // Windows are found on the screen by their bars: the last ones must be gone from it first.
    QVERIFY(QTest::qWaitFor(
        [] {
            const QImage shot = screenshot();
            return areaOf(shot, TitleBarColour(QPalette::Active)).isEmpty() &&
                   areaOf(shot, TitleBarColour(QPalette::Inactive)).isEmpty();
        },
        kScreenTimeoutMs));
}

void WaylandWindowTest::windowsShowOneCloseBoxAndTheirWholeTitle_data()
{
    QTest::addColumn<Opened>("opened");
    QTest::newRow("main window") << Opened::MainWindow;
    QTest::newRow("box of a refused field") << Opened::Box;
    QTest::newRow("position dialog") << Opened::PositionDialog;
}

void WaylandWindowTest::windowsShowOneCloseBoxAndTheirWholeTitle()
{
    QFETCH(Opened, opened);
    const QStringList closeBoxAlone = {QStringLiteral("ownCloseBox")};
    Desk d;
    QWidget* mainWindow = d.window.get();
    if (opened == Opened::MainWindow) {
        WindowSeen seen(mainWindow);
        QVERIFY(seen.active);
        QVERIFY(QApplication::focusWidget());
        QVERIFY(seen.noFrameOfQt);
        QCOMPARE(seen.buttons, closeBoxAlone);
        QVERIFY(seen.titleWhole);
        QVERIFY(seen.place.isValid());
        return;
    }
    QVERIFY(becomesActive(mainWindow));
    std::unique_ptr<WindowSeen> seen;
    QRect mainPlace;
    test::ModalDriver driver;
    driver.onNextModal([&](QWidget* modal) {
        seen = std::make_unique<WindowSeen>(modal);
        mainPlace = placeOnScreen(mainWindow, QPalette::Inactive);
        if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && opened == Opened::PositionDialog)
            dialog->reject();
        else
            QTest::keyClick(modal, Qt::Key_Return);
    });
    if (opened == Opened::Box)
        refuseAMove(d);
    else
        d.fields().btnSetPosition->click();
    QCOMPARE(driver.modalsSeen(), 1);
    QVERIFY(seen->active);
    QVERIFY(seen->noFrameOfQt);
    QCOMPARE(seen->buttons, closeBoxAlone);
    QVERIFY(seen->titleWhole);
    QVERIFY(seen->place.isValid());
    // Behind it, the main window shows that it has lost the focus. Where the box is, is the
    // compositor's choice: xdg-shell lets no program place a window, weston puts it anywhere and
    // mutter beside the parent.
    QVERIFY(mainPlace.isValid());
    QVERIFY(becomesActive(mainWindow));
    if (opened == Opened::Box) {
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(),
                                  static_cast<QWidget*>(d.fields().txtLSpeed), kScreenTimeoutMs);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() &&
                                     QApplication::focusWidget()->window() == mainWindow,
                                 kScreenTimeoutMs);
    }
}

void WaylandWindowTest::titleBarsLeaveTheProgramWhole()
{
    Desk d;
    VantikControl& w = *d.window;
    QVERIFY(becomesActive(&w));
    const QRect start = placeOnScreen(&w, QPalette::Active);
    QVERIFY(start.isValid());

    // A drag on the title moves the window; a right click and a double click do nothing.
    // The pointer moves once the window has asked the compositor to move it, on the press.
    PressSeen press(titleBar(&w));
    QVERIFY(pointerTo(titleOf(start), {"mousedown", "1"}));
    QTRY_VERIFY_WITH_TIMEOUT(press.seen, kScreenTimeoutMs);
    const QPoint by(60, 40);
    QVERIFY(runOnTheTestScreen(QStringLiteral("xdotool"),
                               {"sleep", "0.5", "mousemove_relative", "--", QString::number(by.x()),
                                QString::number(by.y()), "sleep", "0.5", "mouseup", "1"}));
    const QRect moved = placeOnScreen(&w, QPalette::Active, [&](const QRect& place) {
        return place.topLeft() == start.topLeft() + by;
    });
    QVERIFY(moved.isValid());
    QVERIFY(pointerTo(titleOf(moved), {"click", "3"}));
    QVERIFY(pointerTo(titleOf(moved), {"click", "--repeat", "2", "1"}));
    QCOMPARE(placeOnScreen(&w, QPalette::Active), moved);
    QCOMPARE(w.windowState(), Qt::WindowNoState);

    // The close box of a box closes the box; that of the dialog cancels it.
    bool boxClosed = false, dialogClosed = false;
    test::ModalDriver driver;
    driver.onNextModal([&](QWidget* modal) {
        const QRect box = placeOnScreen(modal, QPalette::Active);
        boxClosed = box.isValid() && pointerTo(closeBoxOf(box), {"click", "1"}) &&
                    QTest::qWaitFor([&] { return !modal->isVisible(); }, kScreenTimeoutMs);
    });
    refuseAMove(d);
    QCOMPARE(driver.modalsSeen(), 1);
    QVERIFY(boxClosed);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(),
                              static_cast<QWidget*>(d.fields().txtLSpeed), kScreenTimeoutMs);
    bool positionSet = true;
    driver.onNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<dlgSetPosition*>(modal);
        const QRect place = placeOnScreen(modal, QPalette::Active);
        dialogClosed = dialog && place.isValid() && pointerTo(closeBoxOf(place), {"click", "1"}) &&
                       QTest::qWaitFor([&] { return !modal->isVisible(); }, kScreenTimeoutMs);
        positionSet = dialog && dialog->OK;
        if (!dialogClosed)
            modal->close();
    });
    d.fields().btnSetPosition->click();
    QCOMPARE(driver.modalsSeen(), 2);
    QVERIFY(dialogClosed);
    QVERIFY(!positionSet);

    // The main window's close box ends the program as the window manager's does on X11.
    QVERIFY(becomesActive(&w));
    QVERIFY(pointerTo(closeBoxOf(placeOnScreen(&w, QPalette::Active)), {"click", "1"}));
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), kScreenTimeoutMs);
    QVERIFY(!w.link().PortOpen());
}

void WaylandWindowTest::maximizeByTheCompositorIsFollowed()
{
    // The compositor's own shortcuts: no title bar of the program offers a maximize.
    const bool weston = qEnvironmentVariable("VANTIK_TEST_COMPOSITOR") == QLatin1String("weston");
    const QString maximize = weston ? QStringLiteral("super+shift+m") : QStringLiteral("super+Up");
    const QString restore = weston ? maximize : QStringLiteral("super+Down");
    Desk d;
    VantikControl& w = *d.window;
    QVERIFY(becomesActive(&w));
    const QSize normal = w.size();
    QVERIFY(runOnTheTestScreen(QStringLiteral("xdotool"), {"key", maximize}));
    QTRY_VERIFY_WITH_TIMEOUT(w.windowState() == Qt::WindowMaximized && w.width() > normal.width(),
                             kScreenTimeoutMs);
    QVERIFY(runOnTheTestScreen(QStringLiteral("xdotool"), {"key", restore}));
    QTRY_VERIFY_WITH_TIMEOUT(w.windowState() == Qt::WindowNoState && w.size() == normal,
                             kScreenTimeoutMs);
    QVERIFY(w.link().PortOpen());
}

void WaylandWindowTest::choosesX11WhereTheSessionOffersIt_data()
{
    QTest::addColumn<QString>("qtPlatform"); // the user's QT_QPA_PLATFORM, if any
    QTest::addColumn<bool>("x11Offered");
    QTest::addColumn<QString>("plugin");

    QTest::newRow("XWayland offered") << QString() << true << "libqxcb.so";
    QTest::newRow("XWayland offered, the user chose Wayland") << "wayland" << true << "libqwayland";
    QTest::newRow("no XWayland") << QString() << false << "libqwayland";
}

void WaylandWindowTest::choosesX11WhereTheSessionOffersIt()
{
    QFETCH(QString, qtPlatform);
    QFETCH(bool, x11Offered);
    QFETCH(QString, plugin);
    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);
    test::ChildProgram program(ports, QStringLiteral(VANTIK_CONTROL_PATH));
    QProcessEnvironment env = program.process.processEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (!qtPlatform.isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), qtPlatform);
    if (!x11Offered)
        env.remove(QStringLiteral("DISPLAY"));
    program.process.setProcessEnvironment(env);
    QVERIFY(program.start());

    // The platform plugin that the program loaded, read from its memory map.
    const QString maps = QStringLiteral("/proc/%1/maps").arg(program.process.processId());
    auto loaded = [&](const QString& name) {
        QFile file(maps);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(name.toLatin1());
    };
    QTRY_VERIFY_WITH_TIMEOUT(loaded(QStringLiteral("libqxcb.so")) ||
                                 loaded(QStringLiteral("libqwayland")),
                             kScreenTimeoutMs);
    QVERIFY(loaded(plugin));
    // Connected as on X11: the window is up and the port open.
    QVERIFY(controller.waitForCommands(1, std::chrono::milliseconds(kScreenTimeoutMs)));
    QCOMPARE(program.process.state(), QProcess::Running);
}

int main(int argc, char* argv[])
{
    // As the program does: Qt's own title bars off before any window exists.
    ChoosePlatform();
    QApplication app(argc, argv);
    WaylandWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WaylandWindowTest.moc"
