#pragma once

#include <functional>

namespace vantik {

// Runs an action when the program is ended from inside the toolkit rather than by returning
// from main: Qt's X11 platform calls exit() once its display connection breaks, and a fatal
// message ends the program wherever it is raised. The action runs at most once and only on
// the main thread, between two events and so never inside an exchange; it must not wait.
// Destroying the object before main returns disarms it. One at a time per process.
class AbruptEndAction {
public:
    explicit AbruptEndAction(std::function<void()> action);
    ~AbruptEndAction();
    AbruptEndAction(const AbruptEndAction&) = delete;
    AbruptEndAction& operator=(const AbruptEndAction&) = delete;

private:
    bool armedHere_ = false;
};

} // namespace vantik
