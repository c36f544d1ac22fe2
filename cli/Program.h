#pragma once

#include <QStringList>

namespace vantik::cli {

// The whole of vantik: arguments without the program's name in, exit status out.
int RunProgram(const QStringList& arguments);

} // namespace vantik::cli
