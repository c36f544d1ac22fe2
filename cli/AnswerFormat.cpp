#include "AnswerFormat.h"

#include "ExitStatus.h"
#include "SignalWatch.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vantik::cli {

QString ReadingText(int axis, const AxisReading& reading)
{
    return QStringLiteral("axis %1: %2, position %3")
        .arg(axis)
        .arg(reading.statusText)
        .arg(reading.position);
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
    if (!answer.reading)
        return QString();
    if (answer.command == Command::Position)
        return QString::number(answer.reading->position);
    QString text = ReadingText(answer.axis, *answer.reading);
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
    if (answer.jogging)
        json.insert(QStringLiteral("jogging"), true);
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
