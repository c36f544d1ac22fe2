#include "AxisProfile.h"

#include "NumberReading.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <cmath>

namespace vantik {
namespace {

const QString kUnit = QStringLiteral("unit");
const QString kPulsesPerUnit = QStringLiteral("pulses_per_unit");
const QString kSoftMin = QStringLiteral("soft_min");
const QString kSoftMax = QStringLiteral("soft_max");
const QString kPositionPrefix = QStringLiteral("position/");

// Names a script or a shell line can carry as one word.
bool IsName(const QString& text)
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_.-]{1,32}$"));
    return name.match(text).hasMatch();
}

bool IsUnitName(const QString& text)
{
    if (text.isEmpty() || text.size() > 16)
        return false;
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c.isPrint() && !c.isSpace(); });
}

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

    std::optional<ProfileError> readInto(AxisProfile& profile)
    {
        const QFileInfo info(file_);
        if (!info.exists())
            return std::nullopt;
        if (!info.isFile() || !info.isReadable())
            return fileError(QStringLiteral("cannot be read"));
        QSettings settings(file_, QSettings::IniFormat);
        if (settings.status() == QSettings::AccessError)
            return fileError(QStringLiteral("cannot be read"));
        if (settings.status() == QSettings::FormatError)
            return fileError(QStringLiteral("is not in INI form"));
        if (!settings.childGroups().contains(group_))
            return std::nullopt;
        settings.beginGroup(group_);
        for (const QString& key : settings.allKeys()) {
            const QVariant raw = settings.value(key);
            // A comma makes QSettings read a list: no value of ours has one.
            if (raw.typeId() != QMetaType::QString)
                return error(key, QStringLiteral("is not a single value"));
            if (std::optional<ProfileError> refused = take(profile, key, raw.toString().trimmed()))
                return refused;
        }
        return std::nullopt;
    }

private:
    ProfileError fileError(const QString& reason) const { return {file_, {}, {}, reason}; }
    ProfileError error(const QString& key, const QString& reason) const
    {
        return {file_, group_, key, reason};
    }

    std::optional<ProfileError> number(const QString& key, const QString& text,
                                       std::optional<ProfileValue<double>>& into, bool positive)
    {
        const std::optional<double> value = FiniteNumber(text);
        if (!value)
            return error(key, QStringLiteral("\"%1\" is not a number").arg(text));
        if (positive && *value <= 0)
            return error(key, QStringLiteral("%1 is not a positive number").arg(text));
        into = ProfileValue<double>{*value, file_};
        return std::nullopt;
    }

    std::optional<ProfileError> take(AxisProfile& profile, const QString& key, const QString& text)
    {
        if (key == kUnit) {
            if (!IsUnitName(text))
                return error(key, QStringLiteral("\"%1\" is not a unit name").arg(text));
            profile.unit = ProfileValue<QString>{text, file_};
            return std::nullopt;
        }
        if (key == kPulsesPerUnit)
            return number(key, text, profile.pulsesPerUnit, true);
        if (key == kSoftMin)
            return number(key, text, profile.softMin, false);
        if (key == kSoftMax)
            return number(key, text, profile.softMax, false);
        if (key.startsWith(kPositionPrefix)) {
            const QString name = key.mid(kPositionPrefix.size());
            if (!IsName(name))
                return error(key, QStringLiteral("\"%1\" is not a position name (letters, digits, "
                                                 "_ . -)")
                                      .arg(name));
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
};

// A value of the site's file in the unit that the merged profile uses: the user may change the
// scale, and the site's limits and positions must keep meaning the same place.
std::optional<ProfileValue<double>> Rescaled(std::optional<ProfileValue<double>> value,
                                             double factor)
{
    if (value)
        value->value *= factor;
    return value;
}

template <typename Tighter>
void Tighten(std::optional<ProfileValue<double>>& value,
             const std::optional<ProfileValue<double>>& other, Tighter tighter)
{
    if (other && (!value || tighter(other->value, value->value)))
        value = other;
}

} // namespace

ProfileFiles ProfileFiles::Standard()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return {QStringLiteral("/etc/xdg/vantik/axes.conf"),
            config + QStringLiteral("/vantik/axes.conf")};
}

QString AxisProfile::Group(int port, int axis)
{
    return QStringLiteral("port%1.axis%2").arg(port).arg(axis);
}

QString ProfileError::message() const
{
    QString where = file;
    if (!group.isEmpty())
        where += QStringLiteral(": [%1]").arg(group);
    if (!key.isEmpty())
        where += QStringLiteral(" %1").arg(key);
    return QStringLiteral("%1 %2").arg(where, reason);
}

ProfileReading ReadAxisProfile(const ProfileFiles& files, int port, int axis)
{
    const QString group = AxisProfile::Group(port, axis);
    ProfileReading reading;
    AxisProfile site;
    AxisProfile user;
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
    const double factor =
        sitePulsesPerUnit / (merged.pulsesPerUnit ? merged.pulsesPerUnit->value : 1.0);
    merged.softMin = Rescaled(site.softMin, factor);
    merged.softMax = Rescaled(site.softMax, factor);
    for (auto it = site.positions.cbegin(); it != site.positions.cend(); ++it)
        merged.positions.insert(it.key(), *Rescaled(it.value(), factor));
    for (auto it = user.positions.cbegin(); it != user.positions.cend(); ++it)
        merged.positions.insert(it.key(), it.value());
    // Nobody may widen the travel that the stage's set-up allows.
    Tighten(merged.softMin, user.softMin, [](double a, double b) { return a > b; });
    Tighten(merged.softMax, user.softMax, [](double a, double b) { return a < b; });
    if (merged.softMin && merged.softMax && merged.softMin->value > merged.softMax->value)
        reading.error = ProfileError{merged.softMax->file, group, kSoftMax,
                                     QStringLiteral("%1 lies below soft_min %2")
                                         .arg(merged.softMax->value)
                                         .arg(merged.softMin->value)};
    return reading;
}

} // namespace vantik
