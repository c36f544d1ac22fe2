/*
 * Turns an axis profile into the unit, range and number format that clients see on Position, and
 * tells whether a later reading of the profile still agrees with the one shown. PositionLookOf
 * derives the look and ShowPositionLook applies it, returning whether anything changed so that the
 * caller can push an event.
 */
#include "ProfileShown.h"

#include <cmath>

namespace vantik::tango {
namespace {

// Two absent values are the same. Once both are known to be present or absent alike, testing a
// alone is enough before either is read.
template <typename T>
bool sameValue(const std::optional<ProfileValue<T>>& a, const std::optional<ProfileValue<T>>& b)
{
    return a.has_value() == b.has_value() && (!a || a->value == b->value);
}

bool sameValues(const AxisProfile& a, const AxisProfile& b)
{
    if (!sameValue(a.unit, b.unit) || !sameValue(a.pulsesPerUnit, b.pulsesPerUnit) ||
        !sameValue(a.softMin, b.softMin) || !sameValue(a.softMax, b.softMax) ||
        a.positions.keys() != b.positions.keys())
        return false;
    // The keys were found equal above, so each lookup in b finds an entry and not a default.
    for (auto position = a.positions.cbegin(); position != a.positions.cend(); ++position)
        if (b.positions.value(position.key()).value != position.value().value)
            return false;
    return true;
}

} // namespace

std::string FormatOf(const AxisProfile& profile)
{
    // One pulse is 1/scale of the unit: enough decimals that each pulse shows.
    int decimals = 0;
    // A scale of 1000 gives 3 decimals, 400 also gives 3 since 100 is too few, and 1 gives none.
    // The small margin keeps rounding error in the scale from adding a decimal; 9 is the most.
    while (decimals < 9 && std::pow(10.0, decimals) * (1 + 1e-9) < profile.scale())
        ++decimals;
    return "%." + std::to_string(decimals) + "f";
}

PositionLook PositionLookOf(const AxisProfile& profile)
{
    // Seventeen significant digits bring a double back unchanged from its text. A missing limit
    // becomes Tango's word for not specified, which also clears one set by an earlier profile.
    const auto limit = [](const std::optional<ProfileValue<double>>& value) {
        return value ? QString::number(value->value, 'g', 17).toStdString()
                     : std::string(Tango::AlrmValueNotSpec);
    };
    PositionLook look;
    look.unit = profile.unit ? profile.unit->value.toStdString() : std::string(kCountUnit);
    look.minValue = limit(profile.softMin);
    look.maxValue = limit(profile.softMax);
    look.format = FormatOf(profile);
    return look;
}

bool ShowPositionLook(Tango::DeviceImpl& device, const PositionLook& look)
{
    Tango::Attribute& position = device.get_device_attr()->get_attr_by_name("Position");
    Tango::AttributeConfig_5 config;
    position.get_properties(config);
    const PositionLook before{config.unit.in(), config.min_value.in(), config.max_value.in(),
                              config.format.in()};
    if (before == look)
        return false;
    // Only these four fields change; the rest go back as get_properties gave them.
    config.unit = Tango::string_dup(look.unit.c_str());
    config.min_value = Tango::string_dup(look.minValue.c_str());
    config.max_value = Tango::string_dup(look.maxValue.c_str());
    config.format = Tango::string_dup(look.format.c_str());
    std::string name = device.get_name();
    std::vector<Tango::Attribute::AttPropDb> unstored;
    position.set_properties(config, name, true, unstored);
    return true;
}

// A file that can no longer be read counts as changed too.
std::optional<Failure> ChangedSinceShown(const ProfileReading& shown, const ProfileReading& now)
{
    if (now.ok() && sameValues(shown.profile, now.profile))
        return std::nullopt;
    return MakeFailure(FailureKind::BadProfile,
                       QStringLiteral("the axis profile %1 has changed since the device read it: "
                                      "Init reads it again; nothing was sent")
                           .arg(AxisProfile::Group(shown.profile.port, shown.profile.axis)));
}

} // namespace vantik::tango
