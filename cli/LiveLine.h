#pragma once

#include <QString>

namespace vantik::cli {

// A line on standard error that shows a moving axis and is rewritten in place, for a person at
// a terminal; it does nothing when standard error is not a terminal, or when not wanted.
class LiveLine {
public:
    explicit LiveLine(bool wanted);
    ~LiveLine() { erase(); }

    void show(const QString& text);
    // Removes the line, before the final answer is written.
    void erase();

private:
    bool terminal_;
    bool shown_ = false;
};

} // namespace vantik::cli
