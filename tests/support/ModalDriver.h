#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace vantik::test {

// Acts on the next modal window (a real box or dialog) from inside its own event loop, since
// exec() does not return until someone closes it.
class ModalDriver {
public:
    using Action = std::function<void(QWidget* modal)>;

    ModalDriver()
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !action_)
                return;
            timer_.stop();
            ++seen_;
            Action action = std::move(action_);
            action(modal);
        });
    }

    // Runs action once, on the first modal widget that appears from now on.
    void onNextModal(Action action)
    {
        action_ = std::move(action);
        timer_.start();
    }
    int modalsSeen() const { return seen_; }

private:
    QTimer timer_;
    Action action_;
    int seen_ = 0;
};

} // namespace vantik::test
