#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace vantik {

// The most characters a number field takes: room for every value of the widest range with
// blanks, leading zeros or an exponent; a longer text is not a number the controller needs.
constexpr int kNumberFieldLength = 16;

// A number that passed its rule as the controller gets it: plain digits, 1E3 as 1000, 0100 as
// 100, so that no letter or blank of the typed form reaches the command.
QString PlainDecimal(QStringView text);

// Whether text is a number in lLow..lHigh written without a full stop. A text with a control
// character in it is never accepted: a carriage return would end the command it goes into.
bool NumberAccepted(QStringView text, std::int32_t lLow, std::int32_t lHigh);

// The numbers a movement carries, as typed.
struct MoveFields {
    QString initialSpeed;
    QString rate;
    QString drivingSpeed;
    QString stepPulses;
};

// A jog starts on the press of a move button; a step or an origin return on its release. The
// two paths word their messages apart and the press does not look at the step.
enum class MovePath { Press, Release };

// Which field a rule is about, for a caller to name it in its own way.
enum class MoveField { InitialSpeed, Rate, DrivingSpeed, StepPulses };

struct FieldRule {
    MoveField name;
    QString MoveFields::*field;
    std::int32_t low;
    std::int32_t high;
    const char* pressMessage; // null: not examined on press
    const char* releaseMessage;

    const char* message(MovePath path) const
    {
        return path == MovePath::Press ? pressMessage : releaseMessage;
    }
};

// The first field, in the order they are checked, that path refuses; none when all are fine.
std::optional<FieldRule> FirstRefusedField(MovePath path, const MoveFields& fields);

// A preset of the position counter.
struct PositionRule {
    static constexpr std::int32_t kLow = -8000000;
    static constexpr std::int32_t kHigh = 8000000;
    static QString message();
};

} // namespace vantik
