/*
 * Drives the main window's motion controls with synthetic mouse, key and timer events and checks
 * the exact command texts that reach a simulated controller. A typical test builds a Station,
 * starts the window, clears the traffic recorded so far, acts on a widget from fields(), then
 * compares traffic() and the field states. Step and origin moves run a nested wait inside the
 * button's release, so code that must act during a move is scheduled beforehand with after(). Real
 * modal dialogs block in the same way and are handled by a ModalDriver callback registered before
 * the click. The _data functions supply rows to the test of the same name.
 */
#include "ModalDriver.h"
#include "Station.h"
#include "dlgSetPosition.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

using namespace std::chrono_literals;
using namespace vantik;
using test::choose;
using test::Station;
using Texts = std::vector<QByteArray>;

namespace {

// Runs fn from inside whatever event loop is running ms from now, unless the test has ended and
// taken the window with it. At 0 that is the first dispatch inside the wait for a move, however
// late the machine gets there.
void after(const Station& s, int ms, std::function<void()> fn)
{
    // Callers pass lambdas that capture the test's locals by reference, so those locals must still
    // exist whenever an event loop can run fn. Scheduling has to come before the click that starts
    // a move, because that click does not return until the wait is over.
    QTimer::singleShot(ms, s.window.get(), std::move(fn));
}

bool contains(const Texts& texts, const QByteArray& text)
{
    // Compares whole commands, so searching for "E" finds the Stop command and not a longer text
    // that happens to contain the letter.
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

Texts tail(const Texts& texts, std::size_t n)
{
    // Capped at the size of the list: asking for 3 of 2 texts returns both, so a comparison fails
    // cleanly instead of starting before begin().
    return Texts(texts.end() - std::min(n, texts.size()), texts.end());
}

// The three queries that make up one refresh, in the order the window sends them. Tests look for
// them at the end of the traffic as proof that a move finished with a refresh.
const Texts kRefresh{"A1?IB", "A1?IA", "A1?S"};

// The commands that move or stop, without the queries between them.
Texts moves(const Texts& texts)
{
    Texts result;
    // Queries are recognised by their '?'. Whatever lacks one is kept, including the origin method
    // command: A1*M11, A1#L100R200F1000OG, A1?S gives the first two.
    std::copy_if(texts.begin(), texts.end(), std::back_inserter(result),
                 [](const QByteArray& t) { return !t.contains('?'); });
    return result;
}

// The space bar on a widget, as the display delivers it; a repeat comes as a release and a
// press, each marked, as X11 sends it.
void space(QWidget* widget, QEvent::Type type, bool repeat = false, quint64 displayTime = 0)
{
    QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), repeat);
    event.setTimestamp(displayTime);
    // sendEvent delivers directly and returns after the widget has handled the event, so nothing
    // else is dispatched between two calls. The repeat test relies on this to place a release and
    // its press back to back.
    QApplication::sendEvent(widget, &event);
}

void spaceHeld(QWidget* widget, int repeats)
{
    // Leaves the key down: with 3 repeats the widget sees one plain press and three marked release
    // and press pairs, but no unmarked release. The caller sends that one when it wants the key
    // let go.
    space(widget, QEvent::KeyPress);
    for (int i = 0; i < repeats; ++i) {
        space(widget, QEvent::KeyRelease, true);
        space(widget, QEvent::KeyPress, true);
    }
}

// The window shown and active, the given move button focused.
void focusMoveButton(const Station& s, int button)
{
    // Keyboard focus counts only in an active window, hence the wait before setFocus(). A failed
    // check here leaves this helper, not the calling test, which carries on with the failure
    // recorded.
    VantikControl& w = *s.window;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    s.fields().btnMove[button]->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(s.fields().btnMove[button]->hasFocus());
}

} // namespace

// Qt Test finds the private slots by name: those ending in _data fill the table for their
// namesake, cleanup() runs after each test function and row, and the others are the tests. A new
// test must be declared here as a slot, or it is not run.
class MotionTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void stepMoveWaitsForTheAxis();
    void originReturnPausesBetweenItsCommands();
    void jogRunsWhileTheButtonIsHeld();
    void jogWorksWithAnyMouseButton();
    void releaseAfterARefusedPressStillStops();
    void lostReleaseStillStopsTheJog_data();
    void lostReleaseStillStopsTheJog();
    void spaceOnAMoveButtonIsTheMouse_data();
    void spaceOnAMoveButtonIsTheMouse();
    void repeatTakenForAReleaseStopsNothing();
    void otherKeysMoveNothing();
    void pressInStepModeDoesNothing();
    void fieldChecks_data();
    void fieldChecks();
    void refusedFieldIsFocusedAndSelected();
    void theRealFieldBoxHasNoIconAndTheApplicationTitle();
    void closingIsRefusedDuringAStepMove();
    void stopDuringAStepMove();
    void closeSendsStopAndRefreshWhenReady();
    void closeSendsOnlyStopWhenNotReady();
    void closingWhileTheWaitPollsEndsIt();
    void positionDialog_data();
    void positionDialog();
    void positionDialogRefusals_data();
    void positionDialogRefusals();
    void positionDialogIgnoresEscape();
    void positionDialogNeedsTheLink();
};

void MotionTest::cleanup()
{
    // The test's own Station has been destroyed by now. Closing what is left keeps a stray
    // top-level window from taking activation or focus in the next test.
    QApplication::closeAllWindows();
}

void MotionTest::stepMoveWaitsForTheAxis()
{
    // Option 1 is the step mode. The press must send nothing; the release sends the move, polls
    // until the axis rests and then refreshes, so mouseRelease() returns with the move complete.
    Station s;
    s.start();
    const WindowFields& f = s.fields();
    f.optMoveStyle[1]->click();
    s.controller.clearReceived();
    bool disabledDuringMove = false;
    // Runs inside the wait, the one moment when the controls are locked. It stores its findings in
    // a flag that starts false, so the check below also fails if the callback did not run.
    after(s, 0, [&] {
        disabledDuringMove = s.window->motion().bMoving() && !f.btnMove[0]->isEnabled() &&
                             !f.btnMove[1]->isEnabled() && !f.cmbCommport->isEnabled() &&
                             !f.txtStep->isEnabled() && !f.btnSetPosition->isEnabled() &&
                             !f.btnClose->isEnabled() && f.btnStop->isEnabled() &&
                             f.Timer1->isActive() && f.Timer1->interval() == 300;
    });
    QTest::mousePress(f.btnMove[1], Qt::LeftButton);
    QCOMPARE(s.traffic(), Texts{}); // the step starts on release
    QTest::mouseRelease(f.btnMove[1], Qt::LeftButton);

    // How many polls fit in depends on timing, so the test fixes just the ends: the move, the
    // first poll, and the closing refresh. D is the minus button's direction, which is why P100
    // ends at -100 below.
    const Texts t = s.traffic();
    QCOMPARE(t.front(), QByteArray("A1#L100R200F1000P100DG"));
    QCOMPARE(t.at(1), QByteArray("A1?IA"));
    QCOMPARE(tail(t, 3), kRefresh);
    QVERIFY(disabledDuringMove);
    QVERIFY(!s.window->motion().bMoving());
    QVERIFY(f.btnMove[0]->isEnabled() && f.btnClose->isEnabled() && f.cmbCommport->isEnabled());
    QVERIFY(f.cmbOrg->isEnabled()); // enabled whatever the method, until an option is clicked
    QVERIFY(!f.Timer1->isActive());
    QCOMPARE(f.txtPosition->text(), QStringLiteral("-100"));
    QCOMPARE(f.txtStatus->text(), QStringLiteral("Stoppage"));
}

void MotionTest::originReturnPausesBetweenItsCommands()
{
    // Combo index 1 selects axis 2 and method index 2 gives M13, so both commands carry A2. The
    // method goes out first, and the origin move must follow at least 100 ms later.
    Station s;
    s.start();
    const WindowFields& f = s.fields();
    choose(f.cmbAxis, 1);
    f.optMoveStyle[2]->click();
    f.cmbOrg->setCurrentIndex(2);
    // Puts the axis at 250 beforehand. Without this, the final position of 0 would prove nothing,
    // since the axis might not have moved.
    s.controller.withModel([](sim::ControllerModel& m) { m.handle("A2#S250", {}); });
    s.controller.clearReceived();
    const auto clicked = std::chrono::steady_clock::now();
    QTest::mouseClick(f.btnMove[0], Qt::LeftButton);

    const std::vector<sim::ReceivedCommand> r = s.controller.received();
    QCOMPARE(r.at(0).text, QByteArray("A2*M13"));
    QCOMPARE(r.at(1).text, QByteArray("A2#L100R200F1000OG"));
    // Timed from the click, not from the first command's arrival: on a busy machine the
    // controller's thread may read that one late, which would shorten the pause it sees.
    QVERIFY(r.at(1).at - clicked >= 100ms);
    QCOMPARE(f.txtPosition->text(), QStringLiteral("0"));
    QCOMPARE(f.txtStatus->text(), QStringLiteral("Origin detection"));
}

void MotionTest::jogRunsWhileTheButtonIsHeld()
{
    // In continuous mode the press itself starts the motion, with a travel of 8000000, the highest
    // value the position dialog accepts. The jog is meant to end with the release, which sends
    // Stop.
    Station s;
    s.start();
    const WindowFields& f = s.fields();
    s.controller.clearReceived();
    QTest::mousePress(f.btnMove[0], Qt::LeftButton);
    // The jog command has no reply, so the press may return before the controller's thread has
    // read it. Waiting for one command makes the comparison that follows meaningful.
    QVERIFY(s.controller.waitForCommands(1, 2s));
    QCOMPARE(s.traffic(), Texts{"A1#L100R200F1000P8000000UG"});
    QVERIFY(f.Timer1->isActive());
    QCOMPARE(f.Timer1->interval(), 100);
    // Ten texts: the jog command plus three refreshes of three queries.
    QTRY_VERIFY(s.traffic().size() >= 1 + 3 * 3); // the timer refreshes while it runs
    QTRY_COMPARE(f.txtStatus->text(), QStringLiteral("In operation"));
    QVERIFY(!s.window->motion().bMoving()); // a jog does not hold the window open

    s.controller.clearReceived();
    QTest::mouseRelease(f.btnMove[0], Qt::LeftButton);
    QCOMPARE(s.traffic(), (Texts{"E", "A1?IB", "A1?IA", "A1?S"}));
    QVERIFY(!f.Timer1->isActive());
    // The distance covered depends on how long the button was down, so just the direction is
    // checked.
    QTRY_VERIFY(f.txtPosition->text().toInt() > 0);
}

void MotionTest::jogWorksWithAnyMouseButton()
{
    // Both presses use buttons other than the left one, and both must start a jog. The exact place
    // of the second jog among the refresh queries is left open, but two releases must give two
    // Stops.
    Station s;
    s.start();
    const WindowFields& f = s.fields();
    s.controller.clearReceived();
    QTest::mousePress(f.btnMove[1], Qt::RightButton);
    QTest::mouseRelease(f.btnMove[1], Qt::RightButton);
    QTest::mousePress(f.btnMove[0], Qt::MiddleButton);
    QTest::mouseRelease(f.btnMove[0], Qt::MiddleButton);
    const Texts t = s.traffic();
    QCOMPARE(t.at(0), QByteArray("A1#L100R200F1000P8000000DG"));
    QVERIFY(contains(t, "A1#L100R200F1000P8000000UG"));
    QCOMPARE(std::count(t.begin(), t.end(), QByteArray("E")), 2);
}

void MotionTest::releaseAfterARefusedPressStillStops()
{
    Station s;
    s.start();
    const WindowFields& f = s.fields();
    // 9 is one below the lowest accepted initial speed, so the press shows a box and sends
    // nothing. The release still sends Stop and refreshes: it does not depend on whether the press
    // started a jog.
    f.txtLSpeed->setText(QStringLiteral("9"));
    s.controller.clearReceived();
    QTest::mousePress(f.btnMove[0], Qt::LeftButton);
    QCOMPARE(s.traffic(), Texts{});
    QCOMPARE(s.boxes.shown.size(), 1);
    QTest::mouseRelease(f.btnMove[0], Qt::LeftButton);
    QCOMPARE(s.traffic(), (Texts{"E", "A1?IB", "A1?IA", "A1?S"}));
}

void MotionTest::lostReleaseStillStopsTheJog_data()
{
    QTest::addColumn<int>("loss");
    QTest::addColumn<bool>("byKey"); // held with the space bar, not the mouse
    // Ways in which a held button can miss its release. Five of them are tried with both mouse and
    // space bar and the focus change with the space bar alone, which makes eleven rows.
    const std::pair<const char*, QEvent::Type> losses[] = {
        {"window deactivated", QEvent::WindowDeactivate},
        {"window blocked by a modal box", QEvent::WindowBlocked},
        {"window hidden", QEvent::Hide},
        {"window minimised", QEvent::WindowStateChange},
        {"button disabled", QEvent::EnabledChange}};
    for (const auto& [name, loss] : losses) {
        QTest::addRow("%s, mouse", name) << int(loss) << false;
        QTest::addRow("%s, space bar", name) << int(loss) << true;
    }
    // The mouse's release comes back to its button wherever the focus is.
    QTest::newRow("focus moved to a field, space bar") << int(QEvent::FocusOut) << true;
}

void MotionTest::lostReleaseStillStopsTheJog()
{
    // Starts a jog, takes the release away in the way the row names, and expects Stop without one.
    // The second half checks that a key still held down cannot start the jog again.
    QFETCH(int, loss);
    QFETCH(bool, byKey);
    Station s;
    VantikControl& w = s.start();
    const WindowFields& f = s.fields();
    focusMoveButton(s, 0);
    if (byKey)
        spaceHeld(f.btnMove[0], 3);
    else
        QTest::mousePress(f.btnMove[0], Qt::LeftButton);
    QTRY_COMPARE(s.traffic().back(), QByteArray("A1#L100R200F1000P8000000UG"));
    s.controller.clearReceived();
    // Hiding, minimising, disabling and moving the focus are done for real. Deactivation and
    // blocking are sent to the window as bare events, so no second window or modal box is needed.
    switch (QEvent::Type(loss)) {
    case QEvent::Hide:
        w.hide();
        break;
    case QEvent::WindowStateChange:
        w.showMinimized();
        break;
    case QEvent::EnabledChange:
        f.btnMove[0]->setEnabled(false);
        break;
    case QEvent::FocusOut:
        f.txtSpeed->setFocus(Qt::TabFocusReason);
        break;
    default: {
        QEvent event{QEvent::Type(loss)};
        QApplication::sendEvent(&w, &event);
    }
    }
    QTRY_VERIFY(contains(s.traffic(), "E"));
    // Stop must lead, ahead of the refresh queries. The full comparison below also demands a
    // single Stop, even where one act brings several losses, as hiding a window can also take its
    // activation and focus away.
    QCOMPARE(s.traffic().front(), QByteArray("E"));
    QTRY_VERIFY(!f.Timer1->isActive());
    QTRY_COMPARE(s.traffic(), (Texts{"E", "A1?IB", "A1?IA", "A1?S"}));
    if (!byKey) {
        // The release that was lost may still come: it stops once more, harmlessly.
        QTest::mouseRelease(f.btnMove[0], Qt::LeftButton);
        return;
    }
    // The key's own release, wherever it goes now, is nothing more; nor are its repeats.
    s.controller.clearReceived();
    // Qt does not hand key events to a disabled button, so the row that disabled it must enable it
    // again for the late key events to be a real test.
    f.btnMove[0]->setEnabled(true);
    // The late events go both to the button and to whichever widget now has the focus. There may
    // be none once the window is hidden or minimised, hence the null check.
    for (QWidget* to : {static_cast<QWidget*>(f.btnMove[0]), QApplication::focusWidget()}) {
        if (to) {
            space(to, QEvent::KeyPress, true);
            space(to, QEvent::KeyRelease);
        }
    }
    // The controller reads in its own thread, so silence can be shown only by giving a command
    // time to arrive.
    QVERIFY(!s.controller.waitForCommands(1, 300ms));
}

void MotionTest::spaceOnAMoveButtonIsTheMouse_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<int>("button");
    QTest::addColumn<Texts>("sent"); // the commands that move or stop, queries left out

    // Button 0 sends U and button 1 sends D. Continuous mode ends in E because the release stops
    // it; step and origin moves end by themselves and have no Stop.
    QTest::newRow("continuous, plus") << 0 << 0 << Texts{"A1#L100R200F1000P8000000UG", "E"};
    QTest::newRow("continuous, minus") << 0 << 1 << Texts{"A1#L100R200F1000P8000000DG", "E"};
    QTest::newRow("step, minus") << 1 << 1 << Texts{"A1#L100R200F1000P100DG"};
    QTest::newRow("origin") << 2 << 0 << Texts{"A1*M11", "A1#L100R200F1000OG"};
}

void MotionTest::spaceOnAMoveButtonIsTheMouse()
{
    QFETCH(int, option);
    QFETCH(int, button);
    QFETCH(Texts, sent);
    // Runs the row once by mouse and once by key, each time with a fresh Station, and holds both
    // to the same expected commands. That keeps the two inputs equivalent.
    for (bool byKey : {false, true}) {
        Station s;
        s.start();
        const WindowFields& f = s.fields();
        f.optMoveStyle[option]->click();
        focusMoveButton(s, button);
        s.controller.clearReceived();
        QPushButton* b = f.btnMove[button];
        if (byKey) {
            // Five repeats must add nothing. If they were taken for real releases and presses, a
            // jog would stop and restart, and a step would begin before the key is let go.
            spaceHeld(b, 5);
            // The press alone: a jog's command, which has no reply to wait for, or nothing.
            if (option == 0)
                QVERIFY(s.controller.waitForCommands(1, 5s));
            QCOMPARE(moves(s.traffic()), option == 0 ? Texts{sent.front()} : Texts{});
            space(b, QEvent::KeyRelease);
        } else {
            QTest::mousePress(b, Qt::LeftButton);
            QTest::mouseRelease(b, Qt::LeftButton);
        }
        QTRY_COMPARE(moves(s.traffic()), sent);
        // The timer shows that a jog is still refreshing, bMoving() that a step or origin move is
        // under way. Both must be over before the tail is read, or the last texts could be queries
        // from the middle of a move.
        QTRY_VERIFY(!f.Timer1->isActive() && !s.window->motion().bMoving());
        QCOMPARE(tail(s.traffic(), 3), kRefresh);
    }
}

void MotionTest::repeatTakenForAReleaseStopsNothing()
{
    // A busy machine can hand Qt the press half of an X11 repeat too late for Qt to mark the
    // pair: an unmarked release and press of the same instant.
    Station s;
    s.start();
    const WindowFields& f = s.fields();
    focusMoveButton(s, 0);
    s.controller.clearReceived();
    QPushButton* b = f.btnMove[0];
    // The release and press at 1500 share a timestamp and so count as a repeat: no Stop may follow
    // within 300 ms. This works only if a key release is not acted on at once, but after a
    // matching press has had its chance to arrive.
    space(b, QEvent::KeyPress, false, 1000);
    space(b, QEvent::KeyRelease, false, 1500);
    space(b, QEvent::KeyPress, false, 1500);
    QVERIFY(!QTest::qWaitFor([&] { return contains(s.traffic(), "E"); }, 300));
    // No press with timestamp 2000 comes in time, so this release is taken as real and Stop goes
    // out. The press sent afterwards with the same timestamp belongs to it and must not start a
    // second jog.
    space(b, QEvent::KeyRelease, false, 2000);
    QTRY_VERIFY(contains(s.traffic(), "E"));
    // Its press later still, after the release has run: the key is held, and starts nothing.
    space(b, QEvent::KeyPress, false, 2000);
    space(b, QEvent::KeyRelease, false, 2500);
    QVERIFY(!s.controller.waitForCommands(s.traffic().size() + 1, 300ms));
    const Texts t = s.traffic();
    // Across the three presses and three releases, one jog and one Stop.
    QCOMPARE(std::count(t.begin(), t.end(), QByteArray("A1#L100R200F1000P8000000UG")), 1);
    QCOMPARE(std::count(t.begin(), t.end(), QByteArray("E")), 1);
}

void MotionTest::otherKeysMoveNothing()
{
    Station s;
    s.start();
    focusMoveButton(s, 0);
    s.controller.clearReceived();
    // keyClick() addresses the button directly, so later keys still reach it if an arrow key has
    // moved the focus.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Up, Qt::Key_Plus})
        QTest::keyClick(s.fields().btnMove[0], key);
    QCOMPARE(s.traffic(), Texts{});
    QVERIFY(s.boxes.shown.isEmpty());
}

void MotionTest::pressInStepModeDoesNothing()
{
    Station s;
    s.start();
    // Option 2 is origin return, which like the step mode acts on release. The bad step text would
    // bring up a box if the press examined it, so the absence of one shows that the check waits.
    s.fields().optMoveStyle[2]->click();
    s.fields().txtStep->setText(QStringLiteral("letters")); // examined on release only
    s.controller.clearReceived();
    QTest::mousePress(s.fields().btnMove[0], Qt::LeftButton);
    QCOMPARE(s.traffic(), Texts{});
    QVERIFY(s.boxes.shown.isEmpty());
    QVERIFY(!s.fields().Timer1->isActive());
}

void MotionTest::fieldChecks_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("option");      // 0: checked on press, 1 and 2: on release
    QTest::addColumn<QString>("message"); // empty: accepted
    QTest::addColumn<QByteArray>("sent"); // the first command, when accepted

    // The wording depends on when the check runs: a capital "Initial" on press, a small one on
    // release. The rate differs too, "Acceleration rate" against "acceleration speed". The texts
    // are compared exactly, so keep both forms.
    const QString initialPress = "The Initial speed is erroneous";
    const QString initialRelease = "The initial speed is erroneous";
    // A full stop is refused even though 100.0 is a whole number. The rows after this pin the
    // range of the initial speed: 9 and 10000 are refused, 10 and 9999 accepted.
    QTest::newRow("full stop, press") << "txtLSpeed"
                                      << "100.0" << 0 << initialPress << QByteArray();
    QTest::newRow("full stop, release") << "txtLSpeed"
                                        << "100.0" << 1 << initialRelease << QByteArray();
    QTest::newRow("9 too slow") << "txtLSpeed"
                                << "9" << 0 << initialPress << QByteArray();
    QTest::newRow("10000 too fast") << "txtLSpeed"
                                    << "10000" << 1 << initialRelease << QByteArray();
    QTest::newRow("10 lowest") << "txtLSpeed"
                               << "10" << 0 << "" << QByteArray("A1#L10R200F1000P8000000UG");
    QTest::newRow("9999 highest") << "txtLSpeed"
                                  << "9999" << 1 << "" << QByteArray("A1#L9999R200F1000P100UG");
    // Whatever form passed the check, the controller gets plain digits: no blank inside a
    // command, no letter of its own language.
    QTest::newRow("blanks around, sent plain")
        << "txtLSpeed"
        << " 100 " << 1 << "" << QByteArray("A1#L100R200F1000P100UG");
    QTest::newRow("leading zero, sent plain")
        << "txtLSpeed"
        << "0100" << 0 << "" << QByteArray("A1#L100R200F1000P8000000UG");
    // D is accepted as an exponent letter like E: 1D3 is 1 times 10 to the power 3, sent as P1000.
    QTest::newRow("D exponent in the step, sent plain")
        << "txtStep"
        << "1D3" << 1 << "" << QByteArray("A1#L100R200F1000P1000UG");
    QTest::newRow("signed exponent with blanks, sent plain")
        << "txtStep"
        << " +1E2 " << 1 << "" << QByteArray("A1#L100R200F1000P100UG");
    QTest::newRow("empty rate, press")
        << "txtRate"
        << "" << 0 << "The Acceleration rate is erroneous" << QByteArray();
    QTest::newRow("empty rate, release")
        << "txtRate"
        << "" << 2 << "The acceleration speed is erroneous" << QByteArray();
    QTest::newRow("letters after digits")
        << "txtSpeed"
        << "12ab" << 1 << "The driving speed is erroneous" << QByteArray();
    QTest::newRow("exponent, sent plain")
        << "txtSpeed"
        << "1E3" << 0 << "" << QByteArray("A1#L100R200F1000P8000000UG");
    QTest::newRow("exponent too large")
        << "txtSpeed"
        << "1E9" << 0 << "The driving speed is erroneous" << QByteArray();
    QTest::newRow("carriage return inside")
        << "txtSpeed"
        << "10\r0" << 0 << "The driving speed is erroneous" << QByteArray();
    // Blanks around a number are accepted, but a line feed after it is not, so the check does not
    // simply trim white space.
    QTest::newRow("line feed after") << "txtRate"
                                     << "200\n"
                                     << 1 << "The acceleration speed is erroneous" << QByteArray();
    QTest::newRow("negative step")
        << "txtStep"
        << "-1" << 1 << "The travelling range is erroneous" << QByteArray();
    // Zero is the lowest step: it is accepted and sent as P0, while -1 in the row above is
    // refused.
    QTest::newRow("step of 0") << "txtStep"
                               << "0" << 1 << "" << QByteArray("A1#L100R200F1000P0UG");
    QTest::newRow("step not examined on press")
        << "txtStep"
        << "x" << 0 << "" << QByteArray("A1#L100R200F1000P8000000UG");
    // An origin command carries no step, yet the release still checks the field in that mode and
    // refuses the whole move.
    QTest::newRow("step letters in origin mode")
        << "txtStep"
        << "abc" << 2 << "The travelling range is erroneous" << QByteArray();
}

void MotionTest::fieldChecks()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(int, option);
    QFETCH(QString, message);
    QFETCH(QByteArray, sent);
    Station s;
    VantikControl& w = s.start();
    const WindowFields& f = s.fields();
    f.optMoveStyle[option]->click();
    // The row names the field by its Qt object name, so renaming one of these line edits in the
    // window means changing the table.
    w.findChild<QLineEdit*>(field)->setText(text);
    s.controller.clearReceived();
    QTest::mousePress(f.btnMove[0], Qt::LeftButton);
    // Must be looked at before the release, because in continuous mode the release sends Stop and
    // a refresh even after a refused press.
    if (option == 0 && !message.isEmpty())
        QCOMPARE(s.traffic(), Texts{});
    QTest::mouseRelease(f.btnMove[0], Qt::LeftButton);

    if (message.isEmpty()) {
        QVERIFY(s.boxes.shown.isEmpty());
        // Just the first text is compared, since polls, a Stop or a refresh follow depending on
        // the mode.
        QCOMPARE(s.traffic().front(), sent);
    } else {
        // Comparing the whole list also proves that a single box was shown: the first faulty field
        // ends the check.
        QCOMPARE(s.boxes.shown, (QList<Message>{{message, MessageIcon::None, QString()}}));
        if (option != 0)
            QCOMPARE(s.traffic(), Texts{});
    }
    QCOMPARE(w.findChild<QLineEdit*>(field)->text(), text); // never changed
}

void MotionTest::refusedFieldIsFocusedAndSelected()
{
    Station s;
    VantikControl& w = s.start();
    const WindowFields& f = s.fields();
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    f.optMoveStyle[1]->click();
    f.txtStep->setText(QStringLiteral("12.5"));
    // Puts the focus somewhere else first, so that finding it in the step field afterwards is the
    // work of the refusal.
    f.btnClose->setFocus();
    QTest::mouseClick(f.btnMove[0], Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), f.txtStep, 5000);
    QCOMPARE(f.txtStep->selectedText(), QStringLiteral("12.5"));

    // In origin mode the step field is disabled: the refusal leaves the focus where the click
    // put it.
    f.optMoveStyle[2]->click();
    QTest::mouseClick(f.btnMove[0], Qt::LeftButton);
    // The text 12.5 is still in the field, so the second click is refused as well. The count
    // confirms that, before the focus is judged.
    QCOMPARE(s.boxes.shown.size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), f.btnMove[0], 5000);
}

void MotionTest::theRealFieldBoxHasNoIconAndTheApplicationTitle()
{
    // Builds the window without a Station, whose recorded boxes would take the place of the real
    // QMessageBox. The simulated controller is therefore attached to port 1 by hand.
    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);
    VantikControl w(nullptr, ProfileFiles{}); // real boxes, no profile
    w.fields().txtRate->setText(QStringLiteral("0"));
    test::ModalDriver driver;
    QString text, title;
    // Starts at a value the box must not have, so that NoIcon below has to come from the box
    // itself.
    QMessageBox::Icon icon = QMessageBox::Critical;
    // Has to be registered before the press: the box runs its own event loop inside mousePress(),
    // which does not return until accept() closes it.
    driver.onNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        box->accept();
    });
    QTest::mousePress(w.fields().btnMove[0], Qt::LeftButton);
    QCOMPARE(driver.modalsSeen(), 1);
    QCOMPARE(text, QStringLiteral("The Acceleration rate is erroneous"));
    QCOMPARE(title, QStringLiteral("Project1"));
    QCOMPARE(icon, QMessageBox::NoIcon);
    QTest::mouseRelease(w.fields().btnMove[0], Qt::LeftButton);
}

void MotionTest::closingIsRefusedDuringAStepMove()
{
    Station s;
    VantikControl& w = s.start();
    const WindowFields& f = s.fields();
    w.show();
    f.optMoveStyle[1]->click();
    f.txtStep->setText(QStringLiteral("1000"));
    // Starts true, the failing value, so the test also fails if the callback did not run during
    // the move.
    bool closedDuringMove = true;
    after(s, 0, [&] { closedDuringMove = w.close(); });
    QTest::mouseClick(f.btnMove[0], Qt::LeftButton);
    QVERIFY(!closedDuringMove);
    QVERIFY(w.isVisible()); // and the refused request is not remembered
    QCOMPARE(f.txtPosition->text(), QStringLiteral("1000"));
    // The same request succeeds once the move is over, and it closes the port too.
    QVERIFY(w.close());
    QVERIFY(!s.window->link().PortOpen());
}

void MotionTest::stopDuringAStepMove()
{
    Station s;
    s.start();
    const WindowFields& f = s.fields();
    f.optMoveStyle[1]->click();
    // Long enough for the Stop at 300 ms to fall in the middle of the move. A final position below
    // 100000 proves that the axis was cut short and did not simply arrive.
    f.txtStep->setText(QStringLiteral("100000"));
    s.controller.clearReceived();
    after(s, 300, [&] { f.btnStop->click(); });
    QTest::mouseClick(f.btnMove[0], Qt::LeftButton); // returns once the axis has stopped
    const Texts t = s.traffic();
    QVERIFY(contains(t, "E"));
    QCOMPARE(tail(t, 3), kRefresh);
    QVERIFY(f.txtPosition->text().toInt() < 100000);
    QVERIFY(f.btnMove[0]->isEnabled() && f.btnClose->isEnabled());
    QVERIFY(!f.Timer1->isActive());
}

void MotionTest::closeSendsStopAndRefreshWhenReady()
{
    Station s;
    VantikControl& w = s.start();
    w.show();
    // From here on, the traffic holds just what closing causes: Stop, then one refresh, both sent
    // while the port is still open.
    s.controller.clearReceived();
    s.fields().btnClose->click();
    QVERIFY(!w.isVisible());
    QCOMPARE(s.traffic(), (Texts{"E", "A1?IB", "A1?IA", "A1?S"}));
    QVERIFY(!w.link().PortOpen());
}

void MotionTest::closeSendsOnlyStopWhenNotReady()
{
    // The link has failed, but the line is there: Stop still goes out, and nothing else.
    Station s;
    // Axis 2 gives no answer, so selecting it below with index 1 makes the link fail while the
    // port stays usable for sending.
    s.controller.withModel([](sim::ControllerModel& m) { m.axis(2).present = false; });
    VantikControl& w = s.start();
    w.show();
    choose(s.fields().cmbAxis, 1);
    s.controller.clearReceived();
    s.fields().btnClose->click();
    QVERIFY(!w.isVisible());
    QVERIFY(s.controller.waitForCommands(1, 2s));
    // A refresh would follow Stop at once, so 200 ms without a second command shows that it was
    // left out.
    QVERIFY(!s.controller.waitForCommands(2, 200ms));
    QCOMPARE(s.traffic(), Texts{"E"});
}

void MotionTest::closingWhileTheWaitPollsEndsIt()
{
    // Stop clears the move flag while the axis is still slowing down, so the window may close
    // in the middle of the wait: the wait must end without polling the closed port, and the
    // program must end with it.
    Station s;
    // Keeps the axis busy whatever it is told, so the wait cannot end because the axis came to
    // rest. Closing the window is what must end it.
    s.controller.withModel([](sim::ControllerModel& m) { m.axis(1).busyForever = true; });
    VantikControl& w = s.start();
    const WindowFields& f = s.fields();
    w.show();
    f.optMoveStyle[1]->click();
    std::size_t sentBeforeClose = 0;
    bool waitEnded = false;
    // The click runs inside exec() and starts a nested wait, in which the two later timers fire:
    // Stop at 300 ms, close at 500 ms. waitEnded turns true only when that nested loop has
    // unwound.
    after(s, 0, [&] {
        QTest::mouseClick(f.btnMove[0], Qt::LeftButton); // returns when the wait has ended
        waitEnded = true;
    });
    after(s, 300, [&] { f.btnStop->click(); });
    after(s, 500, [&] {
        QVERIFY(w.close());
        // Counted after close() has returned, so it includes what closing itself sends. The final
        // comparison then shows that the wait added no poll afterwards.
        sentBeforeClose = s.traffic().size();
    });
    bool programKeptRunning = false;
    // A safety net: if closing the last window does not end exec(), this quits after ten seconds
    // and the test fails instead of hanging.
    after(s, 10000, [&] {
        programKeptRunning = true;
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    QVERIFY(!programKeptRunning);
    QVERIFY(waitEnded);
    QVERIFY(!w.isVisible());
    QVERIFY(!w.link().PortOpen());
    QVERIFY(s.boxes.shown.isEmpty());
    QCOMPARE(s.traffic().size(), sentBeforeClose);
}

void MotionTest::positionDialog_data()
{
    QTest::addColumn<QString>("text"); // null: leave the initial text
    QTest::addColumn<QByteArray>("sent");

    QTest::newRow("initial 0") << QString() << QByteArray("A1#S0");
    // The range is -8000000 to 8000000, both ends included; 8000001 is refused in the table
    // further down. As in the main window, the number is sent in plain digits, so 25E2 becomes
    // 2500.
    QTest::newRow("lowest") << "-8000000" << QByteArray("A1#S-8000000");
    QTest::newRow("highest with blanks") << " 8000000 " << QByteArray("A1#S8000000");
    QTest::newRow("exponent") << "25E2" << QByteArray("A1#S2500");
}

void MotionTest::positionDialog()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, sent);
    Station s;
    s.start();
    s.controller.clearReceived();
    test::ModalDriver driver;
    QString caption, initial;
    bool okHadFocus = false;
    // Runs while the dialog is open, inside the click on btnSetPosition further down. What it sees
    // is kept in locals because the dialog may be gone when the click returns.
    driver.onNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<dlgSetPosition*>(modal);
        QVERIFY(dialog);
        caption = dialog->windowTitle();
        initial = dialog->txtNewPosition->text();
        okHadFocus = QTest::qWaitFor([&] { return dialog->focusWidget() == dialog->OKButton; });
        if (!text.isNull())
            dialog->txtNewPosition->setText(text);
        dialog->OKButton->click();
    });
    s.fields().btnSetPosition->click();
    QCOMPARE(driver.modalsSeen(), 1);
    QCOMPARE(caption, QStringLiteral("Input position"));
    QCOMPARE(initial, QStringLiteral("0"));
    QVERIFY(okHadFocus);
    // An accepted position is sent first and followed by one refresh, so the window shows the new
    // value.
    QCOMPARE(s.traffic(), (Texts{sent, "A1?IB", "A1?IA", "A1?S"}));
    QVERIFY(s.boxes.shown.isEmpty());
}

void MotionTest::positionDialogRefusals_data()
{
    QTest::addColumn<QString>("text"); // null: Cancel; "close": the close box

    QTest::newRow("above range") << "8000001";
    QTest::newRow("full stop") << "12.5";
    QTest::newRow("empty") << "";
    QTest::newRow("cancel") << QString();
    QTest::newRow("close box") << "close";
}

void MotionTest::positionDialogRefusals()
{
    QFETCH(QString, text);
    Station s;
    s.start();
    s.controller.clearReceived();
    test::ModalDriver driver;
    bool stayedOpen = false;
    QString selected;
    driver.onNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<dlgSetPosition*>(modal);
        QVERIFY(dialog);
        // Tests for null, not for empty: the "empty" row types an empty text and expects a
        // refusal, while a null text means pressing Cancel.
        if (text.isNull())
            return dialog->CancelButton->click();
        if (text == QStringLiteral("close"))
            return void(dialog->close());
        dialog->txtNewPosition->setText(text);
        dialog->OKButton->click();
        // Read before Cancel closes the dialog. A refused entry must leave it open with the whole
        // text selected, ready to be typed over.
        stayedOpen = dialog->isVisible();
        selected = dialog->txtNewPosition->selectedText();
        dialog->CancelButton->click();
    });
    s.fields().btnSetPosition->click();
    QCOMPARE(driver.modalsSeen(), 1);
    if (!text.isNull() && text != QStringLiteral("close")) {
        QVERIFY(stayedOpen);
        QCOMPARE(selected, text);
        QCOMPARE(s.boxes.shown,
                 (QList<Message>{{QStringLiteral("ポジションの入力が間違っています。"),
                                  MessageIcon::None, QString()}}));
    }
    QVERIFY(!s.controller.waitForCommands(1, 200ms)); // nothing sent, no refresh
}

void MotionTest::positionDialogIgnoresEscape()
{
    Station s;
    s.start();
    test::ModalDriver driver;
    bool openAfterEscape = false;
    driver.onNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<dlgSetPosition*>(modal);
        QVERIFY(dialog);
        // QDialog by default closes on Escape and presses its default button on Return. Neither
        // may happen here, so visibility is read after both keys and the dialog is then closed
        // with Cancel.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTest::keyClick(dialog->txtNewPosition, Qt::Key_Return);
        openAfterEscape = dialog->isVisible();
        dialog->CancelButton->click();
    });
    s.fields().btnSetPosition->click();
    QVERIFY(openAfterEscape);
}

void MotionTest::positionDialogNeedsTheLink()
{
    Station s(false);
    s.start();
    test::ModalDriver driver;
    // Closes the dialog should it open after all, so that a failure shows in the modal count and
    // not as a test that hangs.
    driver.onNextModal([](QWidget* modal) { modal->close(); });
    // click() on a disabled button does nothing in Qt. The short wait below gives a dialog opened
    // through the event loop time to appear.
    s.fields().btnSetPosition->click(); // disabled, yet started anyway
    QTest::qWait(100);
    QCOMPARE(driver.modalsSeen(), 0);
}

// Supplies main() with a QApplication and runs the slots. The moc include after it is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(MotionTest)
#include "MotionTest.moc"
