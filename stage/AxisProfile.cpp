/*
 * Builds one axis's profile out of two files, the site's and then the user's. Each is read entry
 * by entry into a profile of its own, and the first refused entry ends the reading. In the merge,
 * site values are converted to the merged scale before the user's are laid over them, so that
 * limits are compared in one unit. Each value carries its file and line along, so that a
 * contradiction which shows only between the two files can still be reported at a line. The merged
 * limits are checked last.
 */
#include "AxisProfile.h"

#include "NumberReading.h"

#include <QDir>
#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace vantik {
namespace {

const QString kUnit = QStringLiteral("unit");
const QString kPulsesPerUnit = QStringLiteral("pulses_per_unit");
const QString kSoftMin = QStringLiteral("soft_min");
const QString kSoftMax = QStringLiteral("soft_max");
const QString kPositionPrefix = QStringLiteral("position/");

// The position counter holds 32 bits.
constexpr std::int32_t kFarthestPosition = std::numeric_limits<std::int32_t>::max();
// Lets 12.5 mm at 1000 pulses a millimetre be 12500 pulses, not 12499.9999.
constexpr double kRoundingSlack = 1e-9;

// Names a script or a shell line can carry as one word.
bool IsName(const QString& text)
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_.-]{1,32}$"));
    return name.match(text).hasMatch();
}

bool IsUnitName(const QString& text)
{
    // The empty text needs its own test, because all_of is true of no characters.
    if (text.isEmpty() || text.size() > 16)
        return false;
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c.isPrint() && !c.isSpace(); });
}

// Reads a number that arithmetic can use: a text that passes as numeric but comes out infinite or
// NaN gives none, just like a text that is no number.
std::optional<double> FiniteNumber(const QString& text)
{
    if (!IsNumeric(text))
        return std::nullopt;
    const double value = NumberValue(text);
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

// One file's say on one axis.
class FileReader {
public:
    FileReader(const QString& file, const QString& group)
        : file_(file)
        , group_(group)
    {
    }

    // Applies the group's entries in the order they are listed, so a later entry for the same key
    // replaces an earlier one. On a refusal the profile keeps what was taken before it, and the
    // caller must not use it.
    std::optional<ProfileError> readInto(AxisProfile& profile)
    {
        const ProfileFileText text = ReadProfileFile(file_);
        if (text.error)
            return text.error;
        for (const ProfileEntry& entry : text.groups.value(group_)) {
            // Set before take, since both error and sourced stamp this line on what they return.
            line_ = entry.line;
            if (std::optional<ProfileError> refused = take(profile, entry.key, entry.value))
                return refused;
        }
        return std::nullopt;
    }

private:
    ProfileError error(const QString& key, const QString& reason) const
    {
        return {file_, line_, group_, key, reason};
    }
    template <typename T> ProfileValue<T> sourced(const T& value) const
    {
        return {value, file_, line_};
    }

    // Writes to into only once the text has passed, so a refused entry leaves the earlier value
    // alone. With positive set, 0 is refused as well as negative numbers.
    std::optional<ProfileError> number(const QString& key, const QString& text,
                                       std::optional<ProfileValue<double>>& into, bool positive)
    {
        const std::optional<double> value = FiniteNumber(text);
        if (!value)
            return error(key, QStringLiteral("\"%1\" is not a number").arg(text));
        if (positive && *value <= 0)
            return error(key, QStringLiteral("%1 is not a positive number").arg(text));
        into = sourced(*value);
        return std::nullopt;
    }

    std::optional<ProfileError> take(AxisProfile& profile, const QString& key, const QString& text)
    {
        if (key == kUnit) {
            if (!IsUnitName(text))
                return error(key, QStringLiteral("\"%1\" is not a unit name").arg(text));
            profile.unit = sourced(text);
            return std::nullopt;
        }
        // The scale has to be positive: ReadAxisProfile divides by it, and a negative one would
        // swap the lower and the upper limit.
        if (key == kPulsesPerUnit)
            return number(key, text, profile.pulsesPerUnit, true);
        if (key == kSoftMin)
            return number(key, text, profile.softMin, false);
        if (key == kSoftMax)
            return number(key, text, profile.softMax, false);
        if (key.startsWith(kPositionPrefix)) {
            // The name is what follows the prefix: position/home gives home. A bare position/
            // gives an empty name, which IsName refuses because it wants at least one character.
            const QString name = key.mid(kPositionPrefix.size());
            if (!IsName(name))
                return error(key, QStringLiteral("\"%1\" is not a position name (letters, digits, "
                                                 "_ . -)")
                                      .arg(name));
            // Read into a local first, so that a refused number never adds a position to the map.
            std::optional<ProfileValue<double>> position;
            if (std::optional<ProfileError> refused = number(key, text, position, false))
                return refused;
            profile.positions.insert(name, *position);
            return std::nullopt;
        }
        // A misspelt key would silently lose a limit.
        return error(key, QStringLiteral("is not a key of an axis profile"));
    }

    QString file_;
    QString group_;
    int line_ = 0;
};

// A value of the site's file in the unit that the merged profile uses: the user may change the
// scale, and the site's limits and positions must keep meaning the same place.
std::optional<ProfileValue<double>> Rescaled(std::optional<ProfileValue<double>> value,
                                             double factor)
{
    // Only the number changes. File and line stay, so an error still names the site's line, though
    // it quotes the converted value. An absent value stays absent.
    if (value)
        value->value *= factor;
    return value;
}

template <typename Tighter>
void Tighten(std::optional<ProfileValue<double>>& value,
             const std::optional<ProfileValue<double>>& other, Tighter tighter)
{
    // Takes the whole of other, file and line included, so that a later error blames the file
    // whose limit is in force. With a strict comparison such as the two passed below, a tie keeps
    // the value already there.
    if (other && (!value || tighter(other->value, value->value)))
        value = other;
}

// Limits that no position of the axis can reach, or that leave it no place to be.
std::optional<ProfileError> LimitsError(const AxisProfile& profile)
{
    const QString group = AxisProfile::Group(profile.port, profile.axis);
    const auto refused = [&](const ProfileValue<double>& value, const QString& key,
                             const QString& reason) {
        return ProfileError{value.file, value.line, group, key, reason};
    };
    // Both limits go through the same test, the lower one first, so it is the one reported when
    // both are out of reach.
    for (const auto& [limit, key] :
         {std::pair{&profile.softMin, kSoftMin}, std::pair{&profile.softMax, kSoftMax}}) {
        // The comparison is in pulses: a limit of 3000000 at 1000 pulses per unit is 3000000000,
        // more than 2147483647, and is refused. It comes before LimitsInPulses, whose casts to
        // 64-bit integers need a product that fits.
        if (*limit && std::abs((*limit)->value * profile.scale()) > kFarthestPosition)
            return refused(
                **limit, key,
                QStringLiteral("%1 lies beyond any position of the axis (%2 pulses at most)")
                    .arg((*limit)->value)
                    .arg(kFarthestPosition));
    }
    // One limit alone cannot contradict anything, and the code below reads both.
    if (!profile.softMin || !profile.softMax)
        return std::nullopt;
    if (profile.softMin->value > profile.softMax->value)
        return refused(*profile.softMax, kSoftMax,
                       QStringLiteral("%1 lies below soft_min %2")
                           .arg(profile.softMax->value)
                           .arg(profile.softMin->value));
    // Limits in the right order can still miss every whole pulse: 0.2 and 0.8 at one pulse per
    // unit round inwards to 1 and 0, so low exceeds high. Equal limits on a whole pulse pass and
    // leave one place to be.
    const PulseLimits limits = LimitsInPulses(profile);
    if (*limits.low > *limits.high)
        return refused(*profile.softMax, kSoftMax,
                       QStringLiteral("%1 and soft_min %2 leave no whole pulse between them "
                                      "(%3 to %4 pulses)")
                           .arg(profile.softMax->value)
                           .arg(profile.softMin->value)
                           .arg(*limits.low)
                           .arg(*limits.high));
    return std::nullopt;
}

} // namespace

ProfileFiles ProfileFiles::Standard()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative path would mean another file in each working directory, so it is treated like an
    // unset variable.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return {QStringLiteral("/etc/xdg/vantik/axes.conf"),
            config + QStringLiteral("/vantik/axes.conf")};
}

QString AxisProfile::Group(int port, int axis)
{
    return QStringLiteral("port%1.axis%2").arg(port).arg(axis);
}

ProfileReading ReadAxisProfile(const ProfileFiles& files, int port, int axis)
{
    const QString group = AxisProfile::Group(port, axis);
    ProfileReading reading;
    AxisProfile site;
    AxisProfile user;
    // The assignment is the condition: it holds when there is an error. The site's file goes
    // first, so its error hides any in the user's, and the profile returned with either is still
    // the default one.
    if ((reading.error = FileReader(files.site, group).readInto(site)))
        return reading;
    if ((reading.error = FileReader(files.user, group).readInto(user)))
        return reading;

    AxisProfile& merged = reading.profile;
    merged.port = port;
    merged.axis = axis;
    merged.unit = user.unit ? user.unit : site.unit;
    merged.pulsesPerUnit = user.pulsesPerUnit ? user.pulsesPerUnit : site.pulsesPerUnit;
    const double sitePulsesPerUnit = site.pulsesPerUnit     ? site.pulsesPerUnit->value
                                     : merged.pulsesPerUnit ? merged.pulsesPerUnit->value
                                                            : 1.0;
    // Converts site units to merged units. With 1000 pulses per unit in the site's file and 500 in
    // the user's, the factor is 2: a site limit of 12.5 becomes 25, and both mean 12500 pulses.
    const double factor =
        sitePulsesPerUnit / (merged.pulsesPerUnit ? merged.pulsesPerUnit->value : 1.0);
    merged.softMin = Rescaled(site.softMin, factor);
    merged.softMax = Rescaled(site.softMax, factor);
    for (auto it = site.positions.cbegin(); it != site.positions.cend(); ++it)
        merged.positions.insert(it.key(), *Rescaled(it.value(), factor));
    // Inserted after the site's positions, so that the same name replaces the site's entry. These
    // values need no factor: the merged scale is the user's own wherever the user gives one.
    for (auto it = user.positions.cbegin(); it != user.positions.cend(); ++it)
        merged.positions.insert(it.key(), it.value());
    // Nobody may widen the travel that the stage's set-up allows.
    Tighten(merged.softMin, user.softMin, [](double a, double b) { return a > b; });
    // The lower of the two upper limits wins. With a converted site limit of 100, a user's 120
    // changes nothing and a user's 80 takes over. Tightening before the conversion would compare
    // numbers of different units.
    Tighten(merged.softMax, user.softMax, [](double a, double b) { return a < b; });
    // Checked on the merged profile because each file can be sound alone: a site's soft_min of 10
    // and a user's soft_max of 5 clash only here.
    reading.error = LimitsError(merged);
    return reading;
}

PulseLimits LimitsInPulses(const AxisProfile& profile)
{
    PulseLimits limits;
    // Rounds up, after taking off the slack: 0.07 at 100 pulses per unit comes out in doubles just
    // above 7, and a plain ceil would make it 8. An absent limit stays absent, which means
    // unbounded on that side.
    if (profile.softMin)
        limits.low = static_cast<std::int64_t>(
            std::ceil(profile.softMin->value * profile.scale() - kRoundingSlack));
    // Rounds down, after adding the slack: 4.35 at 100 pulses per unit comes out just below 435,
    // and a plain floor would lose a pulse and give 434.
    if (profile.softMax)
        limits.high = static_cast<std::int64_t>(
            std::floor(profile.softMax->value * profile.scale() + kRoundingSlack));
    return limits;
}

} // namespace vantik
