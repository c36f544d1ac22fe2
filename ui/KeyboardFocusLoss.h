#pragma once

#include <QAbstractNativeEventFilter>
#include <functional>

class QWidget;

namespace vantik {

// Calls back as soon as the X server takes the keyboard focus from a window, to another
// program or to a grab of the keyboard. Qt's X11 platform tells the window only some 100 ms
// later: it waits whether the focus comes to another of its own windows. Nothing on other
// platforms.
class KeyboardFocusLoss : public QAbstractNativeEventFilter {
public:
    KeyboardFocusLoss(const QWidget* window, std::function<void()> lost);
    ~KeyboardFocusLoss() override;
    KeyboardFocusLoss(const KeyboardFocusLoss&) = delete;
    KeyboardFocusLoss& operator=(const KeyboardFocusLoss&) = delete;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
    const QWidget* window_;
    std::function<void()> lost_;
};

} // namespace vantik
