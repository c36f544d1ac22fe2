#pragma once

#include "AxisOutcome.h"
#include "AxisProfile.h"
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
    bool moving = false;                // a move sent without waiting for its end
    std::optional<std::int64_t> target; // where a move sent goes, in pulses
    // The axis's profile: positions in its unit when it has a scale; what the profile
    // command shows, with the files it was read from.
    std::optional<AxisProfile> profile;
    std::optional<ProfileFiles> profileFiles;

    // A failure: a stable key for scripts and the window's own text for it.
    QString errorKey; // empty: success
    QString message;
    QString reason; // why the port could not be opened: the system's text, as the box
    QString field;  // the option or argument refused
    QString device; // the device that could not be opened, or whose holder was asked
    // The program holding the port, when it was asked to send Stop.
    QString holder; // its name, empty when the system does not say
    qint64 holderPid = 0;
    int signal = 0; // the signal that interrupted the command
    int exitStatus = 0;

    bool ok() const { return errorKey.isEmpty(); }
};

} // namespace vantik::cli
