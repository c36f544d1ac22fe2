#pragma once

#include "Answer.h"

#include <QString>
#include <cstdio>

namespace vantik::cli {

void WriteLine(std::FILE* stream, const QString& text);

// A single command's answer: the result on standard output; a failure on standard error,
// with the last reading still on standard output (a stopped axis's position), and with --json
// the whole answer as one object on standard output as well.
void PrintAnswer(const Answer& answer, bool json);

// The shell's answer to one line: exactly one line on standard output.
void PrintShellAnswer(const Answer& answer, bool json);

} // namespace vantik::cli
