/*
 * Turns an Answer into text for a person or into one compact JSON object. The text form shows one
 * subject, found by testing the answer's parts in a fixed order: failure, holder, profile,
 * movement, then reading. The JSON form instead adds keys for the parts that are present, so
 * several can appear together. Both ask the same helper for the profile's scale, so units appear
 * beside pulses under the same condition in each.
 */
#include "AnswerFormat.h"

#include "FailureAnswers.h"
#include "ProfileMoves.h"
#include "ProfileReport.h"
#include "SignalWatch.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vantik::cli {

namespace {

// The pointer leads into the answer itself, so it must not outlive it. Null means pulses alone are
// shown, either because no profile applies or because the profile has no scale.
const AxisProfile* scaleOf(const Answer& answer)
{
    return answer.profile && answer.profile->hasScale() ? &*answer.profile : nullptr;
}

// Doesn't test for a scale. pulsesText calls this for any non-null profile, so whoever passes one
// in must have tested it first, as scaleOf does.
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
    // Both are needed below: the values and the files they came from.
    if (!answer.profile || !answer.profileFiles)
        return QStringLiteral("no profile applies to a device given by --device");
    return ProfileLines(*answer.profile, *answer.profileFiles).join(u'\n');
}

} // namespace

QString ReadingText(int axis, const AxisReading& reading, const AxisProfile* profile)
{
    // The status and position go into one arg call, which fills both places in a single pass, so a
    // percent sign in the status text is not mistaken for a place marker.
    return QStringLiteral("axis %1: %2, position %3")
        .arg(axis)
        .arg(reading.statusText, pulsesText(reading.position, profile));
}

QString AnswerReadingText(const Answer& answer)
{
    return answer.reading ? ReadingText(answer.axis, *answer.reading, scaleOf(answer)) : QString();
}

QString AnswerText(const Answer& answer)
{
    // A failure outranks everything else the answer carries. The dereference relies on an answer
    // that is not ok having its failure set.
    if (!answer.ok())
        return FailureText(*answer.failure);
    if (answer.holder)
        return answer.holder->message; // Stop went out through the holder: no reading of ours
    if (answer.command == Command::Profile)
        return profileText(answer);
    // Tested before the reading, so a move still under way is told by its target, such as "axis 1:
    // moving to 12500 (12.5 mm)", even if a reading came with it.
    if (answer.moving)
        return answer.target ? QStringLiteral("axis %1: moving to %2")
                                   .arg(answer.axis)
                                   .arg(pulsesText(*answer.target, scaleOf(answer)))
                             : QStringLiteral("axis %1: moving").arg(answer.axis);
    if (!answer.reading)
        return QString();
    // The bare position, without axis or status: "12500 (12.5 mm)", or just "12500" without a
    // scale.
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
    // Axis 0 counts as no axis, so the key is left out.
    if (answer.axis != 0)
        json.insert(QStringLiteral("axis"), answer.axis);
    if (answer.reading) {
        json.insert(QStringLiteral("status"), answer.reading->statusText);
        json.insert(QStringLiteral("statusByte"), answer.reading->statusByte);
        json.insert(QStringLiteral("position"), answer.reading->position);
    }
    const AxisProfile* scale = scaleOf(answer);
    // A target alone is enough to need the unit, since targetUnits below is given in it too.
    if (scale && (answer.reading || answer.target))
        json.insert(QStringLiteral("unit"), scale->unitName());
    if (scale && answer.reading)
        json.insert(QStringLiteral("positionUnits"), UnitsOf(*scale, answer.reading->position));
    if (answer.jogging)
        json.insert(QStringLiteral("jogging"), true);
    if (answer.moving)
        json.insert(QStringLiteral("moving"), true);
    if (answer.target) {
        // The cast picks one QJsonValue constructor; a plain long would match several equally well
        // and not compile.
        json.insert(QStringLiteral("target"), qint64(*answer.target));
        if (scale)
            json.insert(QStringLiteral("targetUnits"), UnitsOf(*scale, *answer.target));
    }
    if (const std::optional<HolderNote>& holder = answer.holder) {
        if (!holder->program.isEmpty())
            json.insert(QStringLiteral("holder"), holder->program);
        json.insert(QStringLiteral("holderPid"), holder->pid);
        // A failure writes its own message and device below under the same keys, so the holder's
        // are added only to a successful answer. The program and pid have keys of their own and go
        // out either way.
        if (answer.ok()) {
            json.insert(QStringLiteral("message"), holder->message);
            json.insert(QStringLiteral("device"), holder->device);
        }
    }
    // Other commands may carry a profile just for its scale; only the profile command prints it
    // whole.
    if (answer.ok() && answer.command == Command::Profile && answer.profile &&
        answer.profileFiles)
        json.insert(QStringLiteral("profile"), ProfileJson(*answer.profile, *answer.profileFiles));
    if (const std::optional<Failure>& failure = answer.failure) {
        json.insert(QStringLiteral("error"), failure->key());
        json.insert(QStringLiteral("message"), failure->message);
        // Empty details are left out rather than sent as empty strings, so a reader must expect
        // these keys to be absent.
        if (!failure->reason.isEmpty())
            json.insert(QStringLiteral("reason"), failure->reason);
        if (!failure->field.isEmpty())
            json.insert(QStringLiteral("field"), failure->field);
        if (!failure->device.isEmpty())
            json.insert(QStringLiteral("device"), failure->device);
        if (failure->signal != 0)
            json.insert(QStringLiteral("signal"), QLatin1String(SignalWatch::Name(failure->signal)));
        json.insert(QStringLiteral("exitStatus"), answer.exitStatus());
    }
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

// Passes on the refusal alone; the request parsed so far is not carried over. The outcome must be
// of kind Refused, as otherwise its failure was never filled in.
Answer RefusalAnswer(const ParseOutcome& refused)
{
    return FailureAnswer(refused.refusal);
}

} // namespace vantik::cli
