/*
 * Checks typed movement numbers against one table of ranges and messages, and writes accepted
 * numbers out as plain digits.
 */
#include "FieldRules.h"

#include "NumberReading.h"

#include <algorithm>

namespace vantik {
namespace {

// The order of the rows is the order of checking: with a bad initial speed and a bad rate, only
// the initial speed is reported.
const FieldRule kFieldRules[] = {
    {MoveField::InitialSpeed, &MoveFields::initialSpeed, 10, 9999, "The Initial speed is erroneous",
     "The initial speed is erroneous"},
    {MoveField::Rate, &MoveFields::rate, 1, 9999, "The Acceleration rate is erroneous",
     "The acceleration speed is erroneous"},
    {MoveField::DrivingSpeed, &MoveFields::drivingSpeed, 1, 999999, "The driving speed is erroneous",
     "The driving speed is erroneous"},
    {MoveField::StepPulses, &MoveFields::stepPulses, 0, 8000000, nullptr, "The travelling range is erroneous"},
};

} // namespace

bool NumberAccepted(QStringView text, std::int32_t lLow, std::int32_t lHigh)
{
    // Looked for in the text itself, since the numeric value would not show it.
    const bool hasControl = std::any_of(
        text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
    const double value = NumberValue(text);
    return !hasControl && value >= lLow && value <= lHigh && !text.contains(u'.') &&
           IsNumeric(text);
}

QString PlainDecimal(QStringView text)
{
    // Checks nothing: the text must have passed NumberAccepted first.
    return QString::number(RoundToInt32(NumberValue(text)));
}

std::optional<FieldRule> FirstRefusedField(MovePath path, const MoveFields& fields)
{
    for (const FieldRule& rule : kFieldRules) {
        // A null message skips the row, so a bad step is refused on Release and ignored on Press.
        if (rule.message(path) && !NumberAccepted(fields.*rule.field, rule.low, rule.high))
            return rule;
    }
    return std::nullopt;
}

QString PositionRule::message()
{
    return QStringLiteral("ポジションの入力が間違っています。");
}

} // namespace vantik
