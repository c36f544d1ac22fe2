#pragma once

#include "AxisOutcome.h"
#include "AxisProfile.h"
#include "Failure.h"
#include "Request.h"
#include "StopThroughHolder.h"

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

    std::optional<Failure> failure; // none: success
    // The program holding the port, when it was asked to send Stop.
    std::optional<HolderNote> holder;

    bool ok() const { return !failure; }
    int exitStatus() const;
};

} // namespace vantik::cli
