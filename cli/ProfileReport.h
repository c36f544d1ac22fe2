#pragma once

#include "AxisProfile.h"

#include <QJsonObject>
#include <QStringList>

namespace vantik::cli {

// The profile in effect for one axis, each value with the file it came from: lines for a
// person, an object for a script.
QStringList ProfileLines(const AxisProfile& profile, const ProfileFiles& files);
QJsonObject ProfileJson(const AxisProfile& profile, const ProfileFiles& files);

} // namespace vantik::cli
