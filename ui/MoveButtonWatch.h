#pragma once

#include <QObject>
#include <array>
#include <functional>

class QPushButton;
class QWidget;

namespace vantik {

// Turns mouse presses and releases of any mouse button on the two move buttons into press and
// release calls. A held button whose release can no longer reach it (the window is hidden,
// deactivated or blocked by a modal box, the button is disabled or hidden) gets its release
// all the same when its press asked for one, so that no jog is left running.
class MoveButtonWatch : public QObject {
public:
    // press(i) returns whether a release that got lost must still be run.
    MoveButtonWatch(QWidget* window, std::array<QPushButton*, 2> buttons,
                    std::function<bool(int)> press, std::function<void(int)> release);

    // Runs the lost release of a held button now, if there is one (the window is closing).
    void releaseHeldButton();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int indexOf(QObject* object) const;
    void releaseLater();

    QWidget* window_;
    std::array<QPushButton*, 2> buttons_;
    std::function<bool(int)> press_;
    std::function<void(int)> release_;
    int held_ = -1;
    bool releaseOwed_ = false;
};

} // namespace vantik
