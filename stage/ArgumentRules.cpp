/*
 * Judges the numbers a script passes as text or doubles and turns them into integers, seconds or
 * durations. Text goes first through a range check and a look at its digits for a fraction, and is
 * converted only after it has passed. A value that does not pass comes back as a Failure, worded
 * by one shared helper from a name pair, the value as given and the allowed range. An empty
 * optional from a check means acceptance.
 */
#include "ArgumentRules.h"

#include "NumberReading.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <limits>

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
    // Reached only by a value outside the enumerators. CheckCount then has the range 1 to 0, which
    // holds no number.
    return 0;
}

// What a refusal calls a thing, once and many.
struct Naming {
    const char* one;
    const char* many;
};

Naming namingOf(Count count)
{
    switch (count) {
    case Count::Port:
        return {"port", "ports"};
    case Count::Axis:
        return {"axis", "axes"};
    case Count::OriginType:
        return {"origin type", "origin types"};
    }
    return {"", ""};
}

Naming namingOf(MoveField field)
{
    switch (field) {
    case MoveField::InitialSpeed:
        return {"initial speed", "initial speeds"};
    case MoveField::Rate:
        return {"acceleration rate", "acceleration rates"};
    case MoveField::DrivingSpeed:
        return {"driving speed", "driving speeds"};
    case MoveField::StepPulses:
        return {"step", "steps"};
    }
    return {"", ""};
}

Naming namingOf(Time time)
{
    return time == Time::Timeout ? Naming{"timeout", "timeouts"} : Naming{"jog time", "jog times"};
}

// "origin type 9: origin types are 1 to 5"
Failure outOfRange(Naming naming, QStringView value, const QString& range, const QString& field)
{
    // All four texts go into one arg() call, so a value that itself contains "%3" is shown as it
    // is and not filled in. An empty value appears as a pair of quotes, and simplified() keeps
    // line breaks in a value out of the message.
    return MakeFailure(FailureKind::InvalidNumber,
                       QStringLiteral("%1 %2: %3 are %4")
                           .arg(QLatin1String(naming.one),
                                value.isEmpty() ? QStringLiteral("\"\"") : value.toString().simplified(),
                                QLatin1String(naming.many), range),
                       field);
}

} // namespace

// Works on the characters, because a double may already have lost the fraction. It moves the
// decimal point by the exponent and looks at what is left behind it: 1.50e1 has digits 150 and the
// point after 1 + 1 = 2 of them, leaving "0", so it is whole; 1.25e1 leaves "5" and is not.
bool IsWholeNumberText(QStringView text)
{
    if (!IsNumeric(text))
        return false;
    QString digits;    // of the mantissa, without its point
    qsizetype point = -1;
    long long exponent = 0;
    qsizetype i = 0;
    QString plain;
    // Blanks are dropped wherever they stand, so the scans below need not step over them.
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
    // Without a written point, it stands after the last digit.
    if (point < 0)
        point = digits.size();
    // Whatever character ended the mantissa is skipped as the exponent mark; this relies on
    // IsNumeric having passed the text.
    if (i < plain.size()) { // the exponent
        ++i;
        bool negative = false;
        if (i < plain.size() && (plain[i] == u'+' || plain[i] == u'-'))
            negative = plain[i++] == u'-';
        // The cap keeps a very long exponent from overflowing: one more step from it gives about
        // 1e10, which long long holds.
        for (; i < plain.size() && plain[i].isDigit(); ++i)
            exponent = std::min(exponent * 10 + plain[i].digitValue(), 1000000000LL);
        if (negative)
            exponent = -exponent;
    }
    // Digits that end up right of the point must all be zeros.
    const long long wholeDigits = static_cast<long long>(point) + exponent;
    // The sum may be negative or beyond the digits: for 1e-400 it is -399, so even the first digit
    // counts as fraction, while for 5e3 no digit does.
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

// The fields come by value, so clearing one here leaves the caller's text as typed.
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

Failure FieldRefusal(const FieldRule& rule, QStringView value, const QString& field)
{
    const QString unit = rule.name == MoveField::StepPulses ? QStringLiteral(" pulses") : QString();
    return outOfRange(namingOf(rule.name), value,
                      QStringLiteral("%1 to %2%3").arg(rule.low).arg(rule.high).arg(unit), field);
}

// The sign counts for infinity only; "-nan" gives a plain NaN.
std::optional<double> PlaceOrDistanceOf(QStringView text)
{
    if (IsNumeric(text))
        return NumberValue(text);
    static const QRegularExpression notFinite(QStringLiteral("^([+-]?)(nan|inf|infinity)$"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = notFinite.match(text.toString());
    if (!match.hasMatch())
        return std::nullopt;
    if (match.captured(2).compare(QLatin1String("nan"), Qt::CaseInsensitive) == 0)
        return std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    return match.captured(1) == u'-' ? -infinity : infinity;
}

QString NumberText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

SpeedProfile PlainSpeed(const SpeedProfile& typed)
{
    // The values go in by position, so their order must match that of SpeedProfile.
    return {PlainDecimal(typed.initialSpeed), PlainDecimal(typed.rate),
            PlainDecimal(typed.drivingSpeed)};
}

std::optional<Failure> CheckCount(Count count, QStringView text, const QString& field, int& out)
{
    const int highest = highestOf(count);
    if (!WholeNumberAccepted(text, 1, highest))
        return outOfRange(namingOf(count), text, QStringLiteral("1 to %1").arg(highest), field);
    // Nothing is left to round by now: 4.9 was refused above instead of becoming 5. On refusal,
    // out keeps its old value.
    out = RoundToInt32(NumberValue(text));
    return std::nullopt;
}

std::optional<Failure> CheckPosition(QStringView text, const QString& field, std::int32_t& out)
{
    if (!WholeNumberAccepted(text, PositionRule::kLow, PositionRule::kHigh))
        return PositionRefusal(text, field);
    out = RoundToInt32(NumberValue(text));
    return std::nullopt;
}

Failure PositionRefusal(QStringView value, const QString& field)
{
    return outOfRange({"position", "positions"}, value,
                      QStringLiteral("%1 to %2 pulses").arg(PositionRule::kLow).arg(PositionRule::kHigh),
                      field);
}

std::optional<Failure> CheckSeconds(Time time, double seconds, const QString& field)
{
    // NaN fails both comparisons and is refused along with zero, negatives and infinity.
    if (seconds > 0 && seconds <= kLongestSeconds)
        return std::nullopt;
    // Format 'f' without decimals writes the limit as 1000000 rather than in exponent form.
    return outOfRange(namingOf(time), NumberText(seconds),
                      QStringLiteral("more than 0 and at most %1 seconds")
                          .arg(kLongestSeconds, 0, 'f', 0),
                      field);
}

std::optional<Failure> CheckSecondsText(Time time, QStringView text, const QString& field,
                                        double& out)
{
    // Written before the check, so out means something only when no refusal is returned.
    out = NumberValue(text);
    if (IsNumeric(text) && out > 0 && out <= kLongestSeconds)
        return std::nullopt;
    return outOfRange(namingOf(time), text,
                      QStringLiteral("more than 0 and at most %1 seconds")
                          .arg(kLongestSeconds, 0, 'f', 0),
                      field);
}

std::optional<std::chrono::steady_clock::duration> DurationOf(std::optional<double> seconds)
{
    if (!seconds)
        return std::nullopt;
    // The cast cuts off what is finer than a clock tick. It needs seconds that were checked
    // before: at nanosecond ticks the limit of 1e6 s is 1e15, well within 64 bits, whereas NaN or
    // infinity has no valid conversion.
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(*seconds));
}

} // namespace vantik
