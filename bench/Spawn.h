#pragma once

#include "Stats.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace vantik::bench {

// A program run to its end, its standard output and error in one.
struct Finished {
    QByteArray output;
    int waitStatus = 0;        // as waitpid gives it
    Clock::time_point spawned; // just before posix_spawn
    Clock::time_point exited;  // when waitpid returned
};

// Runs path with arguments and the environment env ("NAME=value" each) until it exits; throws
// when it cannot be started or is not done by the deadline, which ends it.
Finished RunToExit(const QString& path, const QStringList& arguments,
                   const std::vector<QByteArray>& env, std::chrono::seconds limit);

// This process's environment without the variables named in leaveOut ("NAME=").
std::vector<QByteArray> InheritedEnvironment(const std::vector<QByteArray>& leaveOut = {});

} // namespace vantik::bench
