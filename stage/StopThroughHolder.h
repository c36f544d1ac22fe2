#pragma once

#include "Failure.h"

#include <QString>
#include <optional>

namespace vantik {

// The program that holds a port, as it answered a Stop request.
struct HolderNote {
    QString program; // its name, empty when the system does not say
    qint64 pid = 0;
    QString device;  // the device it holds
    QString message; // on success: who sent Stop
};

struct HolderStopAnswer {
    std::optional<Failure> failure; // none: the holder has put E on the line
    std::optional<HolderNote> holder;
};

// A holder (as DescribeProcess names it) that could not write Stop to the line of device, in the
// words that every caller gives: the holder's own answer to its clients and another program's
// Stop through it alike.
Failure HolderCouldNotStop(const QString& holder, const QString& device);

// Stop for a port that could not be opened: a port in use is asked of its holder; any other
// failure comes back as it is.
HolderStopAnswer StopThroughHolder(const Failure& openFailure);

} // namespace vantik
