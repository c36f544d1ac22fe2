#pragma once

#include "AxisOutcome.h"
#include "Request.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace vantik::cli {

// What one command came to: printed as a line of text or one JSON object.
struct Answer {
    std::optional<Command> command;     // none: the command line named none that is known
    int axis = 0;                       // 0: the command concerns no axis
    std::optional<AxisReading> reading; // the last status and position read
    bool jogging = false;               // a jog the shell started goes on

    // A failure: a stable key for scripts and the window's own text for it.
    QString errorKey; // empty: success
    QString message;
    QString reason; // why the port could not be opened: the system's text, as the box
    QString field;  // the option or argument refused
    QString device; // the device that could not be opened
    int signal = 0; // the signal that interrupted the command
    int exitStatus = 0;

    bool ok() const { return errorKey.isEmpty(); }
};

} // namespace vantik::cli
