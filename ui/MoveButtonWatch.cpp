#include "MoveButtonWatch.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <utility>

namespace vantik {
namespace {

// How long the press half of a repeat may trail its release into the program, which it can
// when Qt could not mark the release (KeyRepeatRepair). Within the time that Stop has after
// the release.
constexpr int kRepeatPairMs = 30;

} // namespace

MoveButtonWatch::MoveButtonWatch(QWidget* window, std::array<QPushButton*, 2> buttons,
                                 std::function<bool(int)> press, std::function<void(int)> release)
    : QObject(window)
    , window_(window)
    , buttons_(buttons)
    , press_(std::move(press))
    , release_(std::move(release))
{
    window->installEventFilter(this);
    for (QPushButton* button : buttons)
        button->installEventFilter(this);
    keyRelease_.setSingleShot(true);
    keyRelease_.setInterval(kRepeatPairMs);
    connect(&keyRelease_, &QTimer::timeout, this, &MoveButtonWatch::keyReleased);
}

int MoveButtonWatch::indexOf(QObject* object) const
{
    for (int i = 0; i < 2; ++i) {
        if (buttons_[i] == object)
            return i;
    }
    return -1;
}

void MoveButtonWatch::releaseHeldButton()
{
    forgetHold();
    runLostRelease();
}

void MoveButtonWatch::keyboardLost()
{
    if (heldByKey_)
        loseHold();
}

void MoveButtonWatch::forgetHold()
{
    if (held_ >= 0 && releaseOwed_)
        lost_ = held_;
    held_ = -1;
    releaseOwed_ = false;
    heldByKey_ = false;
}

void MoveButtonWatch::loseHold()
{
    forgetHold();
    // These events arrive inside other handlers (a failing refresh disables the buttons, its
    // box blocks the window): let those finish their exchanges first.
    if (lost_ >= 0)
        QMetaObject::invokeMethod(this, &MoveButtonWatch::runLostRelease, Qt::QueuedConnection);
}

void MoveButtonWatch::runLostRelease()
{
    const int lost = std::exchange(lost_, -1);
    if (lost >= 0)
        release_(lost);
}

void MoveButtonWatch::press(int i, bool byKey)
{
    runLostRelease(); // a jog lost a moment ago stops before the next one starts
    held_ = i;
    heldByKey_ = heldByKey_ || byKey;
    const bool owed = press_(i);
    if (held_ == i) {
        releaseOwed_ = owed || releaseOwed_;
    } else if (owed) {
        // Lost inside the press itself: its box, or the focus sent to a refused field.
        held_ = i;
        releaseOwed_ = true;
        loseHold();
    }
}

void MoveButtonWatch::release(int i)
{
    if (lost_ == i)
        lost_ = -1; // it runs now
    release_(i);
}

void MoveButtonWatch::keyEvent(int i, const QKeyEvent* event)
{
    // The keys on which QAbstractButton shows itself pressed.
    if (event->key() != Qt::Key_Space && event->key() != Qt::Key_Select)
        return;
    if (event->isAutoRepeat()) {
        // Neither a press nor a release; it shows that a release just before was its other half.
        if (event->type() == QEvent::KeyPress)
            keyRelease_.stop();
        return;
    }
    if (event->type() == QEvent::KeyRelease) {
        if (heldByKey_ && held_ == i)
            keyRelease_.start();
        return;
    }
    if (held_ < 0) // a key pressed while the mouse holds a button starts nothing
        press(i, true);
}

void MoveButtonWatch::keyReleased()
{
    if (!heldByKey_ || held_ < 0)
        return; // lost meanwhile, and stopped through that
    const int i = held_;
    held_ = -1;
    releaseOwed_ = false;
    heldByKey_ = false;
    release(i);
}

bool MoveButtonWatch::eventFilter(QObject* watched, QEvent* event)
{
    int i = indexOf(watched);
    // Qt shows a disabled widget's mouse events to its filters; an operator's click there
    // must do nothing.
    const bool mouse = event->type() == QEvent::MouseButtonPress ||
                       event->type() == QEvent::MouseButtonDblClick ||
                       event->type() == QEvent::MouseButtonRelease;
    if (mouse && i >= 0 && !buttons_[i]->isEnabled())
        i = -1;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: // a quick second press arrives as a double click
        if (i >= 0)
            press(i, false);
        break;
    case QEvent::MouseButtonRelease:
        if (i >= 0) {
            if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) {
                held_ = -1;
                releaseOwed_ = false;
                heldByKey_ = false;
            }
            release(i);
        }
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (i >= 0)
            keyEvent(i, static_cast<QKeyEvent*>(event));
        break;
    case QEvent::FocusOut:
        // The key's release now goes elsewhere. A mouse button's comes back to its button.
        if (i >= 0 && i == held_ && heldByKey_)
            loseHold();
        break;
    case QEvent::EnabledChange:
        if (i >= 0 && i == held_ && !buttons_[i]->isEnabled())
            loseHold();
        break;
    case QEvent::Hide:
        if (watched == window_ || (i >= 0 && i == held_))
            loseHold();
        break;
    case QEvent::WindowStateChange:
        if (watched == window_ && window_->isMinimized())
            loseHold();
        break;
    case QEvent::WindowDeactivate:
    case QEvent::WindowBlocked:
        if (watched == window_)
            loseHold();
        break;
    default:
        break;
    }
    return false;
}

} // namespace vantik
