#pragma once

#include "CommandSet.h"
#include "Failure.h"
#include "FieldRules.h"

#include <QString>
#include <QStringView>
#include <chrono>
#include <optional>

namespace vantik {

// The rules for what a script gives as arguments, beside the window's field rules: callers
// only name their arguments. Each check gives the refusal, or none and the value in out.

// Whether text is a number with no fraction, judged on its digits: 49e-1 and 1e-400 are
// fractions even where a double reads the latter as 0.
bool IsWholeNumberText(QStringView text);
// NumberAccepted, and no fraction: a fraction is never rounded into a whole number.
bool WholeNumberAccepted(QStringView text, std::int32_t low, std::int32_t high);

// The first field that path refuses, a field that holds a fraction counting as refused.
std::optional<FieldRule> FirstRefusedWholeField(MovePath path, MoveFields fields);

// The speed fields as the controller gets them: plain digits.
SpeedProfile PlainSpeed(const SpeedProfile& typed);

// The numbered things a request chooses from 1 up.
enum class Count { Port, Axis, OriginType };
std::optional<Failure> CheckCount(Count count, QStringView text, const QString& who,
                                  const QString& field, int& out);

// A position preset, in the counter's range.
std::optional<Failure> CheckPosition(QStringView text, const QString& field, std::int32_t& out);

// A time in seconds, more than 0 and at most kLongestSeconds; who names the argument.
constexpr double kLongestSeconds = 1e6;
std::optional<Failure> CheckSeconds(double seconds, const QString& who);
std::optional<Failure> CheckSecondsText(QStringView text, const QString& who, double& out);
// Seconds checked as above, as a duration; none stays none.
std::optional<std::chrono::steady_clock::duration> DurationOf(std::optional<double> seconds);

} // namespace vantik
