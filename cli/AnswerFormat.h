#pragma once

#include "Answer.h"
#include "CommandLine.h"

#include <QByteArray>
#include <QString>

namespace vantik::cli {

// "axis 1: Stoppage, position 1234": the window's two fields on one line, and the position in
// the profile's unit when it has a scale: "position 12500 (12.5 mm)".
QString ReadingText(int axis, const AxisReading& reading, const AxisProfile* profile = nullptr);
// The reading of an answer as ReadingText shows it.
QString AnswerReadingText(const Answer& answer);

// One line for a person: the reading, or for a failure what failed.
QString AnswerText(const Answer& answer);

// One compact JSON object, without a line end.
QByteArray AnswerJson(const Answer& answer);

// A refused command line as an answer.
Answer RefusalAnswer(const ParseOutcome& refused);

} // namespace vantik::cli
