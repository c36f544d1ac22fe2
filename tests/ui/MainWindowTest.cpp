/*
 * Exercises the main window against a simulated controller: what it shows and sends at start-up,
 * on choosing a port or an axis and on changing the driving method, and how its controls are laid
 * out. Most tests build a Station, prepare its simulator and only then call start(), because
 * start-up itself already talks to the controller. They then act on the controls through fields()
 * and compare three records: the texts shown, the commands the simulator received and the message
 * boxes collected in place of real ones. Where a test judges only later commands, it clears the
 * received record first.
 */
#include "KilledSimulatorClaim.h"
#include "PortDirectory.h"
#include "Station.h"
#include "WindowLook.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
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

// True only when the four controls are enabled together. A negated check therefore proves that at
// least one of them is disabled, not that they all are; a test that needs more has to look at the
// buttons singly, as the one with port 1 absent does.
bool movementPossible(const WindowFields& f)
{
    return f.btnMove[0]->isEnabled() && f.btnMove[1]->isEnabled() && f.btnStop->isEnabled() &&
           f.btnSetPosition->isEnabled();
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot named like another with _data
// appended supplies the rows for it and is not a test itself; cleanup() is also a reserved name.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void startUpFillsTheFieldsBeforeTheWindowIsShown();
    void startUpWithPort1Absent();
    void startUpWithASilentControllerShowsTheBoxFirst();
    void theRealBoxAppearsBeforeTheWindow();
    void axisThatCannotBeSelected();
    void axisSelectionWithThePortClosedDoesNothing();
    void statusTexts_data();
    void statusTexts();
    void positionReplyMissing();
    void refreshKeepsTheOperatorsSelection();
    void drivingMethodPresentation_data();
    void drivingMethodPresentation();
    void reconnectionEnablesStepAndOriginWithoutRecolouring();
    void layout_data();
    void layout();
    void everyCaptionFits();
    void window();
    void portListTellsWhatEachPortOpens();
};

// Runs after each test function and each data row, also when a failed check has returned early, so
// that a window left open does not reach into the next test.
void MainWindowTest::cleanup()
{
    QApplication::closeAllWindows();
}

void MainWindowTest::startUpFillsTheFieldsBeforeTheWindowIsShown()
{
    Station s;
    // The axis gets a position other than 0 before start(), so the -250 expected below can only
    // have come from the controller and not from a default.
    s.controller.withModel([](sim::ControllerModel& m) { m.handle("A1#S-250", {}); });
    VantikControl& w = s.start();
    // The window is still hidden here, so the texts checked below were filled in during start-up
    // and not by a show event.
    QVERIFY(!w.isVisible());
    // The order counts: the axis is addressed first, then come the three queries that make up one
    // refresh. Anything extra or repeated fails the comparison too.
    QCOMPARE(s.traffic(), (Texts{"A1", "A1?IB", "A1?IA", "A1?S"}));
    const WindowFields& f = s.fields();
    QCOMPARE(f.txtStatus->text(), QStringLiteral("Stoppage"));
    QCOMPARE(f.txtPosition->text(), QStringLiteral("-250"));
    QCOMPARE(f.txtLSpeed->text(), QStringLiteral("100"));
    QCOMPARE(f.txtRate->text(), QStringLiteral("200"));
    QCOMPARE(f.txtSpeed->text(), QStringLiteral("1000"));
    QCOMPARE(f.txtStep->text(), QStringLiteral("100"));
    QCOMPARE(f.cmbOrg->currentText(), QStringLiteral("ORG 1"));
    QVERIFY(f.optMoveStyle[0]->isChecked());
    QVERIFY(movementPossible(f));
    // The timer serves only to refresh during a movement; an idle window must not keep polling the
    // line.
    QVERIFY(!f.Timer1->isActive());
    QVERIFY(s.boxes.shown.isEmpty());
}

void MainWindowTest::startUpWithPort1Absent()
{
    // With false the station starts without a device at port 1, so opening the port fails and no
    // exchange with a controller takes place.
    Station s(false);
    s.start();
    const WindowFields& f = s.fields();
    QCOMPARE(f.txtStatus->text(), QStringLiteral("Commport cannot be opened"));
    // Empty, not "0": a port that never opened leaves the position blank, whereas a port that
    // opens but gets no usable answer shows 0, as the next test expects.
    QCOMPARE(f.txtPosition->text(), QString());
    QCOMPARE(f.btnMove[0]->text(), QStringLiteral("MOVE(+)>"));
    QCOMPARE(f.btnMove[1]->text(), QStringLiteral("<(-)MOVE"));
    QVERIFY(!f.btnMove[0]->isEnabled());
    QVERIFY(!f.btnMove[1]->isEnabled());
    QVERIFY(!f.btnStop->isEnabled());
    // The two lists have to stay usable, since choosing another port is the operator's way out of
    // this state.
    QVERIFY(f.cmbCommport->isEnabled());
    QVERIFY(f.cmbAxis->isEnabled());
    QCOMPARE(f.txtLSpeed->text(), QStringLiteral("100"));
    QCOMPARE(f.txtRate->text(), QStringLiteral("200"));
    QCOMPARE(f.txtSpeed->text(), QStringLiteral("1000"));
    QCOMPARE(f.txtStep->text(), QStringLiteral("100"));
    // At start-up a missing port is told in the status field alone. Choosing such a port later
    // does bring up a box, as the last test shows.
    QVERIFY(s.boxes.shown.isEmpty());
}

void MainWindowTest::startUpWithASilentControllerShowsTheBoxFirst()
{
    Station s;
    // The fault must be in place before start(), because the first query goes out during start-up.
    s.controller.setFaults({.silent = true});
    VantikControl& w = s.start();
    QVERIFY(!w.isVisible());
    QCOMPARE(s.boxes.shown, QList<Message>{test::kStatusTimeoutBox});
    QCOMPARE(s.fields().txtStatus->text(), QStringLiteral("RS232C receiving error occurrence"));
    QCOMPARE(s.fields().txtPosition->text(), QStringLiteral("0"));
    QVERIFY(!movementPossible(s.fields()));
}

// Uses a real QMessageBox instead of the recorded ones. The box blocks inside the window's
// constructor, so a timer set up beforehand has to find it, note what it shows and accept it from
// the box's own event loop.
void MainWindowTest::theRealBoxAppearsBeforeTheWindow()
{
    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);
    controller.setFaults({.silent = true});
    QString text, title;
    bool errorIcon = false;
    // Starts as true so that the test also fails if the timer never meets a box; only a look taken
    // while the box is open can clear it.
    bool windowVisibleMeanwhile = true;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A tick may come before the box is up; it is passed over and the next one, 50 ms later,
        // looks again.
        if (!box)
            return;
        text = box->text();
        title = box->windowTitle();
        errorIcon = box->icon() == QMessageBox::Critical;
        windowVisibleMeanwhile = false;
        // The constructor has not returned yet, so the window is looked for among the
        // application's top-level widgets instead of through the local variable.
        for (QWidget* w : QApplication::topLevelWidgets())
            windowVisibleMeanwhile |= qobject_cast<VantikControl*>(w) && w->isVisible();
        box->accept();
    });
    closer.start(50);
    // Does not return until the timer has accepted the box.
    VantikControl window; // real boxes
    closer.stop();
    QCOMPARE(text, test::kStatusTimeoutBox.text);
    QCOMPARE(title, test::kStatusTimeoutBox.title);
    QVERIFY(errorIcon);
    QVERIFY(!windowVisibleMeanwhile);
    QCOMPARE(window.fields().txtStatus->text(),
             QStringLiteral("RS232C receiving error occurrence"));
}

void MainWindowTest::axisThatCannotBeSelected()
{
    Station s;
    s.controller.withModel([](sim::ControllerModel& m) { m.axis(2).present = false; });
    s.start();
    const WindowFields& f = s.fields();
    s.controller.clearReceived();

    // List entries count from 0, so entry 1 is axis 2, the one made absent above. The exchange
    // ends after the first query: the remaining two of a refresh are not sent.
    choose(f.cmbAxis, 1);
    QCOMPARE(s.traffic(), (Texts{"A2", "A2?IB"}));
    QCOMPARE(f.txtStatus->text(), QStringLiteral("Axis selection is impossible"));
    QVERIFY(!movementPossible(f));
    QCOMPARE(f.txtPosition->text(), QStringLiteral("0"));

    s.controller.clearReceived();
    choose(f.cmbAxis, 2); // the port is open but the link is not ready: nothing goes out
    QCOMPARE(f.txtStatus->text(), QStringLiteral("Commport transmission error has occured"));
    QVERIFY(!movementPossible(f));

    // Choosing has an effect even when the entry does not change, which makes it the way to
    // recover a failed link.
    choose(f.cmbCommport, 0); // the entry already selected: reconnects
    QCOMPARE(f.txtStatus->text(), QStringLiteral("Stoppage"));
    QVERIFY(movementPossible(f));
    // The record was last cleared before axis 3 was chosen, so this exact match proves two things:
    // the refused choice sent nothing, and the reconnection took up axis 3, the entry now
    // selected, and not axis 1 or 2.
    QCOMPARE(s.traffic(), (Texts{"A3", "A3?IB", "A3?IA", "A3?S"}));
    QVERIFY(s.boxes.shown.isEmpty());
}

void MainWindowTest::axisSelectionWithThePortClosedDoesNothing()
{
    Station s(false);
    s.start();
    const WindowFields& f = s.fields();
    choose(f.cmbAxis, 3);
    QCOMPARE(f.txtStatus->text(), QStringLiteral("Commport cannot be opened"));
    // Still blank, so the choice did not even begin a refresh; one that failed would have left 0
    // here.
    QCOMPARE(f.txtPosition->text(), QString());
    QVERIFY(s.boxes.shown.isEmpty());
}

// The rows fix which bit wins when several are set. 0x98 is 0x80 + 0x10 + 0x08 and reads as busy
// in spite of both limits; 0x58 is 0x40 + 0x10 + 0x08 and reads as origin; 0x10 and 0x08 together
// mean something other than either alone. In 0x07 none of these bits is set, and the low three do
// not change the text.
void MainWindowTest::statusTexts_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");

    QTest::newRow("0x98 busy at a limit") << 0x98 << "In operation";
    QTest::newRow("0x58 origin found at limits") << 0x58 << "Origin detection";
    QTest::newRow("0x18 both limits") << 0x18 << "The stage has not been connected";
    QTest::newRow("0x10") << 0x10 << "CW limit detection";
    QTest::newRow("0x08") << 0x08 << "CCW limit detection";
    QTest::newRow("0x07") << 0x07 << "Stoppage";
}

void MainWindowTest::statusTexts()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    Station s;
    // Set before start(), so that the refresh made during start-up already reads the overridden
    // status.
    s.controller.withModel([&](sim::ControllerModel& m) { m.axis(1).statusOverride = status; });
    s.start();
    QCOMPARE(s.fields().txtStatus->text(), text);
    QVERIFY(movementPossible(s.fields())); // whatever the axis reports, the link stays ready
}

void MainWindowTest::positionReplyMissing()
{
    Station s;
    // The replies come without their closing carriage return, so the reader cannot tell that a
    // text is complete and has to give up on it.
    s.controller.setFaults({.textWithoutCr = true});
    s.start();
    QCOMPARE(s.fields().txtStatus->text(), QStringLiteral("Movementis impossible"));
    QCOMPARE(s.fields().txtPosition->text(), QStringLiteral("0"));
    // The count is compared first because first() must not be called on an empty list; a failed
    // QCOMPARE returns from the test before that can happen.
    QCOMPARE(s.boxes.shown.size(), 1);
    QCOMPARE(s.boxes.shown.first().text,
             QStringLiteral("RS232C communication error: message receiving"));
}

void MainWindowTest::refreshKeepsTheOperatorsSelection()
{
    // The timer rewrites the displays every 100 ms during a jog: an operator copying the
    // position must not lose the selection to an unchanged text.
    Station s;
    s.start();
    const WindowFields& f = s.fields();
    f.txtPosition->selectAll();
    f.txtStatus->selectAll();
    choose(f.cmbAxis, 0); // refreshes, as a tick does
    // Writing the same text again with setText would have cleared the selection, so finding it
    // intact shows that an unchanged value was left alone.
    QCOMPARE(f.txtPosition->selectedText(), QStringLiteral("0"));
    QCOMPARE(f.txtStatus->selectedText(), QStringLiteral("Stoppage"));
    // The other half of the rule: a value that did change must still be written, even over a
    // selected text.
    s.controller.withModel([](sim::ControllerModel& m) { m.handle("A1#S7", {}); });
    choose(f.cmbAxis, 0);
    QCOMPARE(f.txtPosition->text(), QStringLiteral("7"));
}

void MainWindowTest::drivingMethodPresentation_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("plus");
    QTest::addColumn<QString>("minus");
    QTest::addColumn<bool>("stepInUse");
    QTest::addColumn<bool>("originInUse");

    QTest::newRow("continuous") << 0 << "MOVE(+)>"
                                << "<(-)MOVE" << false << false;
    QTest::newRow("step") << 1 << "MOVE(+)>"
                          << "<(-)MOVE" << true << false;
    QTest::newRow("origin") << 2 << "ORIGIN"
                            << "ORIGIN" << false << true;
}

void MainWindowTest::drivingMethodPresentation()
{
    QFETCH(int, option);
    QFETCH(QString, plus);
    QFETCH(QString, minus);
    QFETCH(bool, stepInUse);
    QFETCH(bool, originInUse);
    Station s;
    s.start();
    const WindowFields& f = s.fields();
    // A field in use has the background of an entry field, one not in use has that of a button, so
    // that it looks greyed.
    auto colour = [](bool inUse) { return inUse ? WindowBackgroundColour() : ButtonFaceColour(); };
    // Twice: a click on the option already selected applies it again.
    for (int click = 0; click < 2; ++click) {
        // Puts the field into the opposite state first, so the check after the click proves that
        // the click set it. In the "step" row the field is disabled here and must come back
        // enabled; in the other rows it is the other way round.
        f.txtStep->setEnabled(!stepInUse);
        f.optMoveStyle[option]->click();
        QVERIFY(f.optMoveStyle[option]->isChecked());
        QCOMPARE(f.btnMove[0]->text(), plus);
        QCOMPARE(f.btnMove[1]->text(), minus);
        QCOMPARE(f.txtStep->isEnabled(), stepInUse);
        QCOMPARE(Background(f.txtStep), colour(stepInUse));
        QCOMPARE(f.cmbOrg->isEnabled(), originInUse);
        QCOMPARE(Background(f.cmbOrg), colour(originInUse));
    }
}

void MainWindowTest::reconnectionEnablesStepAndOriginWithoutRecolouring()
{
    Station s;
    s.start();
    const WindowFields& f = s.fields();
    // Entry 0 is already selected, so this reconnects to the same port.
    choose(f.cmbCommport, 0);
    QVERIFY(f.txtStep->isEnabled());
    QVERIFY(f.cmbOrg->isEnabled());
    // Enabling and colouring go separate ways here: after a reconnection both fields accept input
    // but keep the grey of the continuous method, until a click on an option sets the two
    // together.
    QCOMPARE(Background(f.txtStep), ButtonFaceColour());
    QCOMPARE(Background(f.cmbOrg), ButtonFaceColour());
}

// Each position is relative to the container named in the row, not to the window: txtLSpeed at
// (88, 24) in Frame2, itself at (0, 88), appears at (88, 112). For the unit, a width of 193 pixels
// stands for 2895 twips.
void MainWindowTest::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QRect>("place"); // pixels: twips / 15

    QTest::newRow("Frame1") << "Frame1"
                            << "VantikControl" << QRect(0, 0, 193, 81);
    QTest::newRow("cmbCommport") << "cmbCommport"
                                 << "Frame1" << QRect(96, 16, 89, 21);
    QTest::newRow("cmbAxis") << "cmbAxis"
                             << "Frame1" << QRect(96, 48, 89, 21);
    QTest::newRow("Frame2") << "Frame2"
                            << "VantikControl" << QRect(0, 88, 193, 105);
    QTest::newRow("txtLSpeed") << "txtLSpeed"
                               << "Frame2" << QRect(88, 24, 73, 18);
    QTest::newRow("Label5") << "Label5"
                            << "Frame2" << QRect(8, 48, 81, 17);
    QTest::newRow("txtSpeed") << "txtSpeed"
                              << "Frame2" << QRect(88, 72, 73, 18);
    QTest::newRow("Frame3") << "Frame3"
                            << "VantikControl" << QRect(0, 200, 193, 97);
    QTest::newRow("optMoveStyle0") << "optMoveStyle0"
                                   << "Frame3" << QRect(8, 16, 129, 17);
    QTest::newRow("txtStep") << "txtStep"
                             << "Frame3" << QRect(104, 40, 49, 18);
    QTest::newRow("cmbOrg") << "cmbOrg"
                            << "Frame3" << QRect(104, 64, 81, 21);
    QTest::newRow("btnClose") << "btnClose"
                              << "VantikControl" << QRect(344, 8, 89, 25);
    QTest::newRow("txtPosition") << "txtPosition"
                                 << "VantikControl" << QRect(272, 152, 73, 25);
    QTest::newRow("txtStatus") << "txtStatus"
                               << "VantikControl" << QRect(272, 192, 161, 25);
    // The three buttons share their borders by overlapping one pixel: btnMove1 ends at 200 + 81 =
    // 281 while btnStop begins at 280, and btnStop ends at 280 + 73 = 353 while btnMove0 begins at
    // 352.
    QTest::newRow("btnMove1") << "btnMove1"
                              << "VantikControl" << QRect(200, 240, 81, 57);
    QTest::newRow("btnStop") << "btnStop"
                             << "VantikControl" << QRect(280, 240, 73, 57);
    QTest::newRow("btnMove0") << "btnMove0"
                              << "VantikControl" << QRect(352, 240, 81, 57);
}

void MainWindowTest::layout()
{
    QFETCH(QString, name);
    QFETCH(QString, container);
    QFETCH(QRect, place);
    Station s(false);
    VantikControl& w = s.start();
    // Controls are found by object name, so renaming one breaks its row. The check that follows
    // keeps a missing control from being dereferenced.
    auto* control = w.findChild<QWidget*>(name);
    QVERIFY(control);
    // The parent is compared as well, because equal coordinates in another container would be
    // another place on the screen.
    QCOMPARE(control->parentWidget()->objectName(), container);
    QCOMPARE(control->geometry(), place);
}

void MainWindowTest::everyCaptionFits()
{
    Station s(false);
    VantikControl& w = s.start();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Collects the captions that are too wide instead of stopping at the first, so one failing run
    // names them together.
    QStringList clipped;
    auto check = [&](const QString& caption, int needed, int available) {
        if (needed > available)
            clipped << QStringLiteral("\"%1\" needs %2, has %3")
                           .arg(caption)
                           .arg(needed)
                           .arg(available);
    };
    // The captions of the move buttons depend on the driving method, so the widths are measured
    // again under each option.
    for (int option = 0; option < 3; ++option) {
        w.fields().optMoveStyle[option]->click();
        for (auto* label : w.findChildren<QLabel*>())
            check(label->text(), label->sizeHint().width(), label->width());
        for (auto* radio : w.findChildren<QRadioButton*>())
            check(radio->text(), radio->sizeHint().width(), radio->width());
        // The text width plus 8 pixels for the button's edges is used for buttons, and plus 16 for
        // the frame titles below, which are indented.
        for (auto* button : w.findChildren<QPushButton*>())
            check(button->text(), button->fontMetrics().horizontalAdvance(button->text()) + 8,
                  button->width());
        for (auto* frame : w.findChildren<QGroupBox*>())
            check(frame->title(), frame->fontMetrics().horizontalAdvance(frame->title()) + 16,
                  frame->width());
    }
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
}

void MainWindowTest::window()
{
    Station s;
    VantikControl& w = s.start();
    QCOMPARE(w.windowTitle(), QStringLiteral("VantikController sample program"));
    // Equal minimum and maximum sizes are what keeps the window from being resized.
    QCOMPARE(w.minimumSize(), QSize(450, 313));
    QCOMPARE(w.maximumSize(), QSize(450, 313));
    QVERIFY(!(w.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    // With neither property set, Return pressed in a field cannot set off a button.
    for (auto* button : w.findChildren<QPushButton*>())
        QVERIFY(!button->autoDefault() && !button->isDefault());
    const WindowFields& f = s.fields();
    QVERIFY(f.txtStatus->isReadOnly() && f.txtPosition->isReadOnly());
    QCOMPARE(f.txtStatus->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QCOMPARE(f.txtLSpeed->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    QCOMPARE(Background(f.txtStatus), ButtonFaceColour());
    QCOMPARE(Background(f.txtPosition), ButtonFaceColour());
    // The expected tab order, beginning at the status field. A control inserted into the window
    // has to be given its place here too.
    const QList<const QWidget*> order = {
        f.txtStatus,       f.txtPosition,     f.btnClose, f.btnSetPosition, f.btnMove[0],
        f.btnStop,         f.btnMove[1],      f.cmbOrg,   f.txtStep,        f.optMoveStyle[2],
        f.optMoveStyle[1], f.optMoveStyle[0], f.txtSpeed, f.txtRate,        f.txtLSpeed,
        f.cmbAxis,         f.cmbCommport};
    QList<const QWidget*> chain;
    const QWidget* next = f.txtStatus;
    // The focus chain is a ring, so the walk ends when it is back at its start, and the test comes
    // after the first step because start and end are the same widget. Widgets that take no focus,
    // such as labels, are also in the ring and are skipped.
    do {
        if (next->focusPolicy() != Qt::NoFocus)
            chain.append(next);
        next = next->nextInFocusChain();
    } while (next != f.txtStatus);
    QCOMPARE(chain, order);
    // Of the options, only the selected one is a tab stop.
    for (int option = 0; option < 3; ++option)
        QCOMPARE(bool(f.optMoveStyle[option]->focusPolicy() & Qt::TabFocus), option == 0);
    QCOMPARE(w.windowType(), Qt::Window);
    QCOMPARE(f.cmbCommport->count(), 5);
    // The stored value is the port number, one more than the entry's index; the origin list below
    // follows the same rule.
    QCOMPARE(f.cmbCommport->itemData(4).toInt(), 5);
    QCOMPARE(f.cmbAxis->itemText(5), QStringLiteral("Axis 6"));
    QCOMPARE(f.cmbOrg->itemData(2).toInt(), 3);
}

void MainWindowTest::portListTellsWhatEachPortOpens()
{
    Station s;
    s.start();
    QComboBox* list = s.fields().cmbCommport;
    // Reads the tip anew at each call, so the same entry can be compared before and after the list
    // was opened.
    auto tip = [&](int entry) { return list->itemData(entry, Qt::ToolTipRole).toString(); };
    QCOMPARE(tip(0), QStringLiteral("%1, through your link %2")
                         .arg(s.controller.devicePath(), s.ports.linkPath(1)));
    QCOMPARE(tip(1),
             QStringLiteral("No device: your link %1 leads nowhere").arg(s.ports.linkPath(2)));

    // A link made while the program runs shows once the list opens.
    s.ports.attachPath(3, s.controller.devicePath());
    // Opening the list is what brings the tips up to date; it can be hidden at once, since only
    // that effect is wanted.
    list->showPopup();
    list->hidePopup();
    QCOMPARE(tip(2), QStringLiteral("%1, through your link %2")
                         .arg(s.controller.devicePath(), s.ports.linkPath(3)));

    // A link that a killed simulator left, its terminal's number since given to another:
    // no device, and choosing it says why in the port-open box.
    sim::SimulatedController other;
    s.ports.attach(4, other);
    // Leaves the link pointing at the terminal of a simulator that is alive, but with the claim of
    // one that is gone. The link alone would look usable.
    QVERIFY(test::LeaveClaimOfAKilledSimulator(s.ports.linkPath(4), other.devicePath()));
    list->showPopup();
    list->hidePopup();
    const QString refusal = AbandonedLinkRefusal(s.ports.linkPath(4), other.devicePath());
    QCOMPARE(tip(3), QStringLiteral("No device: ") + refusal);
    // Forgets earlier boxes so that the comparison below sees only what this choice brings up.
    s.boxes.shown.clear();
    choose(list, 3);
    const Message box{refusal, MessageIcon::None, QString()};
    QCOMPARE(s.boxes.shown, QList<Message>{box});
    QCOMPARE(s.fields().txtStatus->text(), QStringLiteral("Commport cannot be opened"));
    QVERIFY(!s.window->link().PortOpen());
    // The living simulator must not have received a single command meant for the one that was
    // killed.
    QVERIFY(other.receivedTexts().empty());
}

// The class with Q_OBJECT stands in this source file, so the code moc generates for it has to be
// included at the end, after the class is known.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
