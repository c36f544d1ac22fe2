#pragma once

#include "AxisProfile.h"
#include "Failure.h"
#include "TangoHeaders.h"

#include <optional>
#include <string>

namespace vantik::tango {

// The unit of a count of pulses, as Tango clients name it: units go through pint in Taurus,
// which knows no "pulse" but takes a count, per second, as a rate.
inline constexpr const char kCountUnit[] = "count";
inline constexpr const char kCountRateUnit[] = "count/s";
// The acceleration rate, as the core reads it for a move's time bound: milliseconds of ramp
// per 1000 pulses a second (a kilohertz of pulse rate) of speed change.
inline constexpr const char kRateUnit[] = "ms/kHz";

// What Position shows of an axis profile: the unit, the soft limits, and a format with as many
// decimals as one pulse needs (three at 1000 pulses per mm, none in pulses).
struct PositionLook {
    std::string unit;
    std::string minValue;
    std::string maxValue;
    std::string format;

    bool operator==(const PositionLook&) const = default;
};

PositionLook PositionLookOf(const AxisProfile& profile);
// The format of a value in the unit of profile.
std::string FormatOf(const AxisProfile& profile);

// Gives Position that look, on the attribute alone (the public setter would write it to the
// database, and fails without one); true when it differs from the one it had.
bool ShowPositionLook(Tango::DeviceImpl& device, const PositionLook& look);

// A move in the unit the clients were shown, once the file says otherwise, is refused: the
// plan would take one scale and the clients' numbers another.
std::optional<Failure> ChangedSinceShown(const ProfileReading& shown, const ProfileReading& now);

} // namespace vantik::tango
