#pragma once

#include "Answer.h"

#include <QString>
#include <cstdio>

namespace vantik::cli {

// False when the line could not be written whole (a full disk, a reader gone).
bool WriteLine(std::FILE* stream, const QString& text);

// A single command's answer: the result on standard output; a failure on standard error,
// with the last reading still on standard output (a stopped axis's position), and with --json
// the whole answer as one object on standard output as well. False when standard output did
// not take it.
bool PrintAnswer(const Answer& answer, bool json);

// The shell's answer to one line: exactly one line on standard output.
bool PrintShellAnswer(const Answer& answer, bool json);

// The exit status once the output has been written or not: an answer that did not reach its
// reader is no success; standard error says why.
int AfterWriting(bool written, int exitStatus);

} // namespace vantik::cli
