#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vantik::test {

// Runs an X client (xdotool, import) on the given display, true once it has exited with status
// 0; output, if given, gets its standard output. This process's events are dispatched meanwhile:
// a drag on one of its windows needs the press handled before the release.
bool runOnDisplay(const QString& display, const QString& program, const QStringList& arguments,
                  QByteArray* output = nullptr);

} // namespace vantik::test
