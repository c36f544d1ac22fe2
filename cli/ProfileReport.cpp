/*
 * Renders one axis profile as text lines or as a JSON object, with each configured value beside
 * the file that supplied it. A value that is not set leaves no line or key. Soft limits appear as
 * configured and also in pulses, as LimitsInPulses converts them.
 */
#include "ProfileReport.h"

#include "ProfileMoves.h"

#include <QJsonArray>

namespace vantik::cli {
namespace {

QString numberText(double value)
{
    // Fifteen significant digits are what a double can hold of any decimal, so 0.1 reads 0.1; with
    // 17 it would read 0.10000000000000001. Trailing zeros are dropped, and very large or small
    // values take an exponent.
    return QString::number(value, 'g', 15);
}

QString line(const QString& key, const QString& value, const QString& file)
{
    // One call fills all three places, so a "%1" inside a value or a file name stays as it is.
    // Chained calls would replace it.
    return QStringLiteral("%1 = %2 (%3)").arg(key, value, file);
}

QJsonObject sourced(const QJsonValue& value, const QString& file)
{
    return QJsonObject{{QStringLiteral("value"), value}, {QStringLiteral("file"), file}};
}

} // namespace

QStringList ProfileLines(const AxisProfile& profile, const ProfileFiles& files)
{
    const QString group = AxisProfile::Group(profile.port, profile.axis);
    // An empty profile is answered with this one line, which names both files so that the reader
    // knows where a profile could be added.
    if (profile.empty())
        return {QStringLiteral("[%1]: no profile in %2 or %3: moves in pulses, no limits")
                    .arg(group, files.site, files.user)};
    QStringList lines{QStringLiteral("[%1]").arg(group)};
    if (profile.unit)
        lines << line(QStringLiteral("unit"), profile.unit->value, profile.unit->file);
    if (profile.pulsesPerUnit)
        lines << line(QStringLiteral("pulses_per_unit"), numberText(profile.pulsesPerUnit->value),
                      profile.pulsesPerUnit->file);
    if (profile.softMin)
        lines << line(QStringLiteral("soft_min"), numberText(profile.softMin->value),
                      profile.softMin->file);
    if (profile.softMax)
        lines << line(QStringLiteral("soft_max"), numberText(profile.softMax->value),
                      profile.softMax->file);
    for (auto it = profile.positions.cbegin(); it != profile.positions.cend(); ++it)
        lines << line(QStringLiteral("position/") + it.key(), numberText(it->value), it->file);
    if (profile.softMin || profile.softMax) {
        const PulseLimits limits = LimitsInPulses(profile);
        // One soft limit may be set without the other; the open side then reads "none".
        lines << QStringLiteral("limits in pulses: %1 to %2")
                     .arg(limits.low ? QString::number(*limits.low) : QStringLiteral("none"),
                          limits.high ? QString::number(*limits.high) : QStringLiteral("none"));
    }
    return lines;
}

QJsonObject ProfileJson(const AxisProfile& profile, const ProfileFiles& files)
{
    // There is no early return for an empty profile: with nothing set, the object holds just the
    // group and the files.
    QJsonObject json{{QStringLiteral("group"), AxisProfile::Group(profile.port, profile.axis)},
                     {QStringLiteral("files"), QJsonArray{files.site, files.user}}};
    if (profile.unit)
        json.insert(QStringLiteral("unit"), sourced(profile.unit->value, profile.unit->file));
    if (profile.pulsesPerUnit)
        json.insert(QStringLiteral("pulsesPerUnit"),
                    sourced(profile.pulsesPerUnit->value, profile.pulsesPerUnit->file));
    const PulseLimits limits = LimitsInPulses(profile);
    if (profile.softMin) {
        QJsonObject low = sourced(profile.softMin->value, profile.softMin->file);
        // Reading the limit unchecked depends on LimitsInPulses giving low whenever softMin is
        // set; the same holds for high and softMax. The cast selects one of QJsonValue's number
        // constructors, whatever integer type the limit has.
        low.insert(QStringLiteral("pulses"), qint64(*limits.low));
        json.insert(QStringLiteral("softMin"), low);
    }
    if (profile.softMax) {
        QJsonObject high = sourced(profile.softMax->value, profile.softMax->file);
        high.insert(QStringLiteral("pulses"), qint64(*limits.high));
        json.insert(QStringLiteral("softMax"), high);
    }
    QJsonObject positions;
    for (auto it = profile.positions.cbegin(); it != profile.positions.cend(); ++it)
        positions.insert(it.key(), sourced(it->value, it->file));
    if (!positions.isEmpty())
        json.insert(QStringLiteral("positions"), positions);
    return json;
}

} // namespace vantik::cli
