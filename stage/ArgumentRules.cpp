#include "ArgumentRules.h"

#include "NumberReading.h"

#include <algorithm>

namespace vantik {
namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n';
}

int highestOf(Count count)
{
    switch (count) {
    case Count::Port:
        return kPortCount;
    case Count::Axis:
        return kAxisCount;
    case Count::OriginType:
        return kOriginTypeCount;
    }
    return 0;
}

const char* whatOf(Count count)
{
    switch (count) {
    case Count::Port:
        return "a port number";
    case Count::Axis:
        return "an axis number";
    case Count::OriginType:
        return "an origin type";
    }
    return "";
}

} // namespace

bool IsWholeNumberText(QStringView text)
{
    if (!IsNumeric(text))
        return false;
    QString digits;    // of the mantissa, without its point
    qsizetype point = -1;
    long long exponent = 0;
    qsizetype i = 0;
    QString plain;
    for (QChar c : text) {
        if (!isBlank(c))
            plain += c;
    }
    if (i < plain.size() && (plain[i] == u'+' || plain[i] == u'-'))
        ++i;
    for (; i < plain.size(); ++i) {
        const QChar c = plain[i];
        if (c.isDigit())
            digits += c;
        else if (c == u'.' && point < 0)
            point = digits.size();
        else
            break;
    }
    if (point < 0)
        point = digits.size();
    if (i < plain.size()) { // the exponent
        ++i;
        bool negative = false;
        if (i < plain.size() && (plain[i] == u'+' || plain[i] == u'-'))
            negative = plain[i++] == u'-';
        for (; i < plain.size() && plain[i].isDigit(); ++i)
            exponent = std::min(exponent * 10 + plain[i].digitValue(), 1000000000LL);
        if (negative)
            exponent = -exponent;
    }
    // Digits that end up right of the point must all be zeros.
    const long long wholeDigits = static_cast<long long>(point) + exponent;
    for (qsizetype d = 0; d < digits.size(); ++d) {
        if (d >= wholeDigits && digits[d] != u'0')
            return false;
    }
    return true;
}

bool WholeNumberAccepted(QStringView text, std::int32_t low, std::int32_t high)
{
    return NumberAccepted(text, low, high) && IsWholeNumberText(text);
}

std::optional<FieldRule> FirstRefusedWholeField(MovePath path, MoveFields fields)
{
    // A field that holds a fraction is left empty, so that the rules refuse it with its own
    // message and in their order.
    for (QString MoveFields::*field : {&MoveFields::initialSpeed, &MoveFields::rate,
                                       &MoveFields::drivingSpeed, &MoveFields::stepPulses}) {
        if (IsNumeric(fields.*field) && !IsWholeNumberText(fields.*field))
            (fields.*field).clear();
    }
    return FirstRefusedField(path, fields);
}

SpeedProfile PlainSpeed(const SpeedProfile& typed)
{
    return {PlainDecimal(typed.initialSpeed), PlainDecimal(typed.rate),
            PlainDecimal(typed.drivingSpeed)};
}

std::optional<Failure> CheckCount(Count count, QStringView text, const QString& who,
                                  const QString& field, int& out)
{
    const int highest = highestOf(count);
    if (!WholeNumberAccepted(text, 1, highest))
        return MakeFailure(FailureKind::InvalidNumber,
                           QStringLiteral("%1 takes %2 from 1 to %3")
                               .arg(who, QLatin1String(whatOf(count)))
                               .arg(highest),
                           field);
    out = RoundToInt32(NumberValue(text));
    return std::nullopt;
}

std::optional<Failure> CheckPosition(QStringView text, const QString& field, std::int32_t& out)
{
    if (!WholeNumberAccepted(text, PositionRule::kLow, PositionRule::kHigh))
        return MakeFailure(FailureKind::InvalidNumber, PositionRule::message(), field);
    out = RoundToInt32(NumberValue(text));
    return std::nullopt;
}

std::optional<Failure> CheckSeconds(double seconds, const QString& who)
{
    if (seconds > 0 && seconds <= kLongestSeconds)
        return std::nullopt;
    return MakeFailure(FailureKind::InvalidNumber,
                       QStringLiteral("%1 takes a time in seconds, more than 0 and at most %2")
                           .arg(who)
                           .arg(kLongestSeconds, 0, 'f', 0),
                       who);
}

std::optional<Failure> CheckSecondsText(QStringView text, const QString& who, double& out)
{
    out = NumberValue(text);
    return CheckSeconds(IsNumeric(text) ? out : 0, who);
}

std::optional<std::chrono::steady_clock::duration> DurationOf(std::optional<double> seconds)
{
    if (!seconds)
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(*seconds));
}

} // namespace vantik
