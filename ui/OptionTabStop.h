#pragma once

#include <QObject>
#include <array>

class QRadioButton;

namespace vantik {

// Keeps the tab stop of a group of options on the checked one, however it came to be checked
// (a click, an arrow key, code). Qt gives it to the option that last had the focus, and to all
// of them before any has, so that Tab can land on an option that is not selected.
class OptionTabStop : public QObject {
public:
    OptionTabStop(std::array<QRadioButton*, 3> options, QObject* parent);

protected:
    // Focus can rest on an option that a press reached and its release did not: once it leaves,
    // the tab stop goes back to the checked option.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply();

    std::array<QRadioButton*, 3> options_;
};

} // namespace vantik
