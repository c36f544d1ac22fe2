#pragma once

#include <QString>
#include <optional>
#include <set>

namespace vantik {

// The processes holding an flock on the device's inode (links followed), as the system lists
// them; none when the list cannot be read.
std::optional<std::set<qint64>> FlockHolders(const QString& devicePath);
// A process's name as the system reports it; empty when it does not say.
QString ProgramOf(qint64 pid);
// "vantik-tango (process 4711)", or "process 4711" without a name.
QString DescribeProcess(qint64 pid, const QString& program);
// Who holds devicePath, for a person ("vantik-tango (process 4711)"); empty when the system
// names nobody.
QString DescribeHolders(const QString& devicePath);

} // namespace vantik
