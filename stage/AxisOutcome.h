#pragma once

#include "Stage.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace vantik {

// The status and position that one refresh read.
struct AxisReading {
    QString statusText;
    std::int16_t statusByte = 0;
    std::int32_t position = 0;
};

// How an operation on an axis ended, with the last status and position it read. Every caller
// words a failure in its own way; the kinds are the same for all of them.
struct AxisOutcome {
    enum class Failure {
        None,
        Link,              // an exchange failed: link says how, and link.box what the window shows
        AxisNotSelectable, // the axis check answered with bit 7 clear
        AxisBusy,          // a movement refused: the status read just before found the axis busy
        Timeout,           // a wait outlasted its deadline; Stop went out
        Cancelled,         // the caller called a wait off; Stop went out
        Abandoned,         // the caller went away during a wait: nothing more went out
    };
    Failure failure = Failure::None;
    LinkResult link;
    // What the window's status field says after a failed status read; empty otherwise.
    QString statusText;
    // There on success, but after a wait told not to read the axis at rest. After a failure:
    // the reading that refused a movement, or the refresh after Stop; none when the link failed.
    std::optional<AxisReading> reading;
    bool stopSent = false; // the way out of a motion sent Stop and the port took it

    bool ok() const { return failure == Failure::None; }
};

// A refresh's two readings as one outcome: a failed status read comes first.
AxisOutcome OutcomeOf(const Readout& readout);

// The window's refresh (axis check, axis status, position query) as an outcome.
AxisOutcome ReadAxis(Stage& stage, int axis);

} // namespace vantik
