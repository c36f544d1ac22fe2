#pragma once

#include <QObject>
#include <QTimer>
#include <array>
#include <functional>

class QKeyEvent;
class QPushButton;
class QWidget;

namespace vantik {

// Turns presses and releases of the two move buttons into press and release calls: those of
// any mouse button, and those of the keys that press a focused button (Space). A key's
// auto-repeat is neither. A held button whose release can no longer reach it (the window is
// hidden, minimised, deactivated or blocked by a modal box, the button is disabled or hidden;
// for a key also the focus leaving the button) gets its release all the same when its press
// asked for one, so that no jog is left running; a key's own release after that is nothing.
class MoveButtonWatch : public QObject {
public:
    // press(i) returns whether a release that got lost must still be run.
    MoveButtonWatch(QWidget* window, std::array<QPushButton*, 2> buttons,
                    std::function<bool(int)> press, std::function<void(int)> release);

    // Runs the lost release of a held button now, if there is one (the window is closing).
    void releaseHeldButton();
    // The window has lost the keyboard, before Qt tells it so: a key's hold is lost.
    void keyboardLost();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int indexOf(QObject* object) const;
    void press(int i, bool byKey);
    void release(int i);
    void keyEvent(int i, const QKeyEvent* event);
    void keyReleased();
    // Ends the hold; a release it owes becomes pending.
    void forgetHold();
    // As forgetHold, and runs the pending release once the handler under way is done.
    void loseHold();
    void runLostRelease();

    QWidget* window_;
    std::array<QPushButton*, 2> buttons_;
    std::function<bool(int)> press_;
    std::function<void(int)> release_;
    int held_ = -1;
    bool releaseOwed_ = false;
    bool heldByKey_ = false;
    int lost_ = -1; // the button whose lost release is yet to run
    // A key's release waits a moment for a repeat that makes it the first half of one.
    QTimer keyRelease_;
};

} // namespace vantik
