#include "AnswerFormat.h"

#include "ExitStatus.h"
#include "ProfileMoves.h"
#include "ProfileReport.h"
#include "SignalWatch.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vantik::cli {

namespace {

const AxisProfile* scaleOf(const Answer& answer)
{
    return answer.profile && answer.profile->hasScale() ? &*answer.profile : nullptr;
}

QString inUnits(const AxisProfile& profile, std::int64_t pulses)
{
    return UnitsText(profile, UnitsOf(profile, pulses)) + u' ' + profile.unitName();
}

QString pulsesText(std::int64_t pulses, const AxisProfile* profile)
{
    QString text = QString::number(pulses);
    if (profile)
        text += QStringLiteral(" (%1)").arg(inUnits(*profile, pulses));
    return text;
}

QString profileText(const Answer& answer)
{
    if (!answer.profile || !answer.profileFiles)
        return QStringLiteral("no profile applies to a device given by --device");
    return ProfileLines(*answer.profile, *answer.profileFiles).join(u'\n');
}

} // namespace

QString ReadingText(int axis, const AxisReading& reading, const AxisProfile* profile)
{
    return QStringLiteral("axis %1: %2, position %3")
        .arg(axis)
        .arg(reading.statusText, pulsesText(reading.position, profile));
}

QString AnswerReadingText(const Answer& answer)
{
    return answer.reading ? ReadingText(answer.axis, *answer.reading, scaleOf(answer)) : QString();
}

QString FailureText(const Answer& answer)
{
    QString text = answer.message;
    // Which device, for a person: the window shows it in the port list instead.
    if (!answer.device.isEmpty())
        text += QStringLiteral(": ") + answer.device;
    if (!answer.reason.isEmpty())
        text += QStringLiteral(": ") + answer.reason;
    else if (!answer.device.isEmpty())
        text += QStringLiteral(": no such device");
    if (!answer.field.isEmpty())
        text += QStringLiteral(" (%1)").arg(answer.field);
    // One line whatever the system's text holds.
    return text.replace(u'\n', u' ');
}

QString AnswerText(const Answer& answer)
{
    if (!answer.ok())
        return FailureText(answer);
    if (answer.holderPid != 0)
        return answer.message; // Stop went out through the holder: no reading of ours
    if (answer.command == Command::Profile)
        return profileText(answer);
    if (answer.moving)
        return answer.target ? QStringLiteral("axis %1: moving to %2")
                                   .arg(answer.axis)
                                   .arg(pulsesText(*answer.target, scaleOf(answer)))
                             : QStringLiteral("axis %1: moving").arg(answer.axis);
    if (!answer.reading)
        return QString();
    if (answer.command == Command::Position)
        return pulsesText(answer.reading->position, scaleOf(answer));
    QString text = AnswerReadingText(answer);
    if (answer.jogging)
        text += QStringLiteral(", jogging");
    return text;
}

QByteArray AnswerJson(const Answer& answer)
{
    QJsonObject json;
    json.insert(QStringLiteral("ok"), answer.ok());
    if (answer.command)
        json.insert(QStringLiteral("command"), CommandWord(*answer.command));
    if (answer.axis != 0)
        json.insert(QStringLiteral("axis"), answer.axis);
    if (answer.reading) {
        json.insert(QStringLiteral("status"), answer.reading->statusText);
        json.insert(QStringLiteral("statusByte"), answer.reading->statusByte);
        json.insert(QStringLiteral("position"), answer.reading->position);
    }
    const AxisProfile* scale = scaleOf(answer);
    if (scale && (answer.reading || answer.target))
        json.insert(QStringLiteral("unit"), scale->unitName());
    if (scale && answer.reading)
        json.insert(QStringLiteral("positionUnits"), UnitsOf(*scale, answer.reading->position));
    if (answer.jogging)
        json.insert(QStringLiteral("jogging"), true);
    if (answer.moving)
        json.insert(QStringLiteral("moving"), true);
    if (answer.target) {
        json.insert(QStringLiteral("target"), qint64(*answer.target));
        if (scale)
            json.insert(QStringLiteral("targetUnits"), UnitsOf(*scale, *answer.target));
    }
    if (answer.holderPid != 0) {
        if (!answer.holder.isEmpty())
            json.insert(QStringLiteral("holder"), answer.holder);
        json.insert(QStringLiteral("holderPid"), answer.holderPid);
        if (answer.ok()) {
            json.insert(QStringLiteral("message"), answer.message);
            json.insert(QStringLiteral("device"), answer.device);
        }
    }
    if (answer.ok() && answer.command == Command::Profile && answer.profile &&
        answer.profileFiles)
        json.insert(QStringLiteral("profile"), ProfileJson(*answer.profile, *answer.profileFiles));
    if (!answer.ok()) {
        json.insert(QStringLiteral("error"), answer.errorKey);
        json.insert(QStringLiteral("message"), answer.message);
        if (!answer.reason.isEmpty())
            json.insert(QStringLiteral("reason"), answer.reason);
        if (!answer.field.isEmpty())
            json.insert(QStringLiteral("field"), answer.field);
        if (!answer.device.isEmpty())
            json.insert(QStringLiteral("device"), answer.device);
        if (answer.signal != 0)
            json.insert(QStringLiteral("signal"), QLatin1String(SignalWatch::Name(answer.signal)));
        json.insert(QStringLiteral("exitStatus"), answer.exitStatus);
    }
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

Answer RefusalAnswer(const ParseOutcome& refused)
{
    Answer answer;
    answer.errorKey = refused.errorKey;
    answer.message = refused.message;
    answer.field = refused.field;
    answer.exitStatus = exit_status::kBadUsage;
    return answer;
}

} // namespace vantik::cli
