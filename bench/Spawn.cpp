/*
 * Starts a program with posix_spawn, collects what it prints through a pipe and reaps it.
 * RunToExit builds the argument and environment arrays, points the child's standard output and
 * error at one pipe, reads until that pipe is closed and only then calls waitpid. Reading first
 * matters: a child that fills the pipe would block and never exit if nobody emptied it. Failures
 * are thrown as runtime_error.
 */
#include "Spawn.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vantik::bench {
namespace {

using namespace std::chrono_literals;

// Output of the child until it closes it, or until the deadline.
QByteArray readUntilClosed(int fd, Clock::time_point deadline)
{
    QByteArray output;
    char buffer[512];
    for (;;) {
        // Rounded up, so that 0.3 ms left becomes 1 ms and not 0, which would count as too late.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms)
            throw std::runtime_error("the program did not finish in time");
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
            throw std::runtime_error("poll failed on the program's output");
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // End of file comes once no process holds the write end open, which is why RunToExit
        // closes its own copy before reading.
        if (n == 0)
            return output;
        if (n > 0)
            output.append(buffer, n);
        else if (errno != EINTR && errno != EAGAIN)
            throw std::runtime_error("cannot read the program's output");
    }
}

// The result points into texts and ends with the null that posix_spawn expects. It is valid only
// while texts lives and its elements stay unchanged.
std::vector<char*> pointers(std::vector<QByteArray>& texts)
{
    std::vector<char*> result;
    for (QByteArray& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

} // namespace

std::vector<QByteArray> InheritedEnvironment(const std::vector<QByteArray>& leaveOut)
{
    std::vector<QByteArray> env;
    for (char** entry = environ; *entry; ++entry) {
        const QByteArray text(*entry);
        // A plain prefix match, so names need their "=": "PYTHONPATH=" leaves out PYTHONPATH but
        // would keep a PYTHONPATH2.
        if (std::none_of(leaveOut.begin(), leaveOut.end(),
                         [&](const QByteArray& name) { return text.startsWith(name); }))
            env.push_back(text);
    }
    return env;
}

Finished RunToExit(const QString& path, const QStringList& arguments,
                   const std::vector<QByteArray>& env, std::chrono::seconds limit)
{
    std::vector<QByteArray> envTexts = env;
    std::vector<char*> envp = pointers(envTexts);
    std::vector<QByteArray> args{QFile::encodeName(path)};
    for (const QString& argument : arguments)
        args.push_back(argument.toLocal8Bit());
    std::vector<char*> argv = pointers(args);
    const std::string name = args[0].toStdString();

    int out[2];
    // Close-on-exec drops both pipe ends in the child; the copies made by dup2 below do not carry
    // the flag and stay open as its output.
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    Finished finished;
    pid_t pid = 0;
    finished.spawned = Clock::now();
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (error != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start " + name);
    }
    // Whatever is thrown while reading, the child is killed and reaped before the error goes on,
    // so no process or descriptor is left behind.
    try {
        finished.output = readUntilClosed(out[0], finished.spawned + limit);
    } catch (...) {
        ::kill(pid, SIGKILL);
        ::close(out[0]);
        ::waitpid(pid, nullptr, 0);
        throw;
    }
    ::close(out[0]);
    ::waitpid(pid, &finished.waitStatus, 0);
    finished.exited = Clock::now();
    return finished;
}

} // namespace vantik::bench
