#pragma once

#include "ProfileFile.h"

#include <QMap>
#include <QString>
#include <cstdint>
#include <optional>

namespace vantik {

// Where the profiles of the axes are kept: whoever sets up the stage writes the site's file,
// a user may add to it in a file of their own.
struct ProfileFiles {
    QString site;
    QString user;

    // /etc/xdg/vantik/axes.conf and $XDG_CONFIG_HOME/vantik/axes.conf (~/.config without it).
    static ProfileFiles Standard();
};

// One value of a profile and the file and line it came from.
template <typename T> struct ProfileValue {
    T value{};
    QString file;
    int line = 0;
};

// What the person who set up the stage says about one axis of one port: its unit and scale,
// the travel a move must stay within, and positions by name. Every value is optional.
struct AxisProfile {
    int port = 0;
    int axis = 0;
    std::optional<ProfileValue<QString>> unit;
    std::optional<ProfileValue<double>> pulsesPerUnit;
    std::optional<ProfileValue<double>> softMin; // in the unit (in pulses without a scale)
    std::optional<ProfileValue<double>> softMax;
    QMap<QString, ProfileValue<double>> positions; // by name, in the unit

    // "port1.axis1"
    static QString Group(int port, int axis);

    bool empty() const
    {
        return !unit && !pulsesPerUnit && !softMin && !softMax && positions.isEmpty();
    }
    // Moves in a unit need a scale.
    bool hasScale() const { return pulsesPerUnit.has_value(); }
    // Without limits a step or a jog goes out as it always has, with no reading to plan from.
    bool hasLimits() const { return softMin || softMax; }
    // Pulses per unit; a unit is a pulse without a scale.
    double scale() const { return hasScale() ? pulsesPerUnit->value : 1.0; }
    QString unitName() const { return unit ? unit->value : QStringLiteral("pulse"); }
};

struct ProfileReading {
    AxisProfile profile;               // empty when no file says anything of the axis
    std::optional<ProfileError> error; // then profile is not to be used

    bool ok() const { return !error; }
};

// Reads the axis's group from both files. For each key the user's value wins, except the soft
// limits, where the tighter one wins. A missing file is no error; one that cannot be read or
// parsed is, and so is an unknown key, a value that is not valid, and limits that leave no
// whole pulse between them or lie beyond any position of the axis.
ProfileReading ReadAxisProfile(const ProfileFiles& files, int port, int axis);

// The soft limits in pulses, rounded inwards so that no rounding can cross them.
struct PulseLimits {
    std::optional<std::int64_t> low;
    std::optional<std::int64_t> high;
};
PulseLimits LimitsInPulses(const AxisProfile& profile);

} // namespace vantik
