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
// The refusal of a field for a script, in English with the value and the range (the window
// keeps its own texts); field names it as the caller does.
Failure FieldRefusal(const FieldRule& rule, QStringView value, const QString& field);

// A place or a distance as a script writes it: a number as the controller's numbers read, or
// nan and inf as a script's language writes them, so that the move orders refuse those in the
// words they give the module's and the server's doubles. None: no number at all.
std::optional<double> PlaceOrDistanceOf(QStringView text);

// A number as a refusal shows it: as short as it reads back the same.
QString NumberText(double value);

// The speed fields as the controller gets them: plain digits.
SpeedProfile PlainSpeed(const SpeedProfile& typed);

// The numbered things a request chooses from 1 up; field names the argument as the caller does.
enum class Count { Port, Axis, OriginType };
std::optional<Failure> CheckCount(Count count, QStringView text, const QString& field, int& out);

// A position preset, in the counter's range.
std::optional<Failure> CheckPosition(QStringView text, const QString& field, std::int32_t& out);
Failure PositionRefusal(QStringView value, const QString& field);

// A time in seconds, more than 0 and at most kLongestSeconds: a timeout, or how long a jog
// goes on; field names the argument.
constexpr double kLongestSeconds = 1e6;
enum class Time { Timeout, JogTime };
std::optional<Failure> CheckSeconds(Time time, double seconds, const QString& field);
std::optional<Failure> CheckSecondsText(Time time, QStringView text, const QString& field,
                                        double& out);
// Seconds checked as above, as a duration; none stays none.
std::optional<std::chrono::steady_clock::duration> DurationOf(std::optional<double> seconds);

} // namespace vantik
