// vantik-sim: the simulated controller on a pseudo-terminal, published as a port number so that
// the control program can open it like a serial port.

#include "CrashCleanup.h"
#include "PortDirectory.h"
#include "PublishedController.h"
#include "SimOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

int fail(const QString& message)
{
    std::fprintf(stderr, "vantik-sim: %s\n", qPrintable(message));
    return 1;
}

// A log that nobody reads any more ends the run as SIGPIPE would have, but through the same
// orderly way out as the other signals, so that the link goes too.
void say(const QByteArray& line)
{
    static std::atomic<bool> outputGone{false};
    if ((std::printf("%s\n", line.constData()) < 0 || std::fflush(stdout) != 0) &&
        errno == EPIPE && !outputGone.exchange(true))
        ::kill(::getpid(), SIGPIPE);
}

// The published controller while it lives, for the thread that reads --control switches.
struct Switchboard {
    std::mutex mutex;
    vantik::sim::PublishedController* published = nullptr;
};

// Never joined: it may sit in a read of standard input when the run ends.
void readSwitches(const std::shared_ptr<Switchboard>& board)
{
    std::thread([board] {
        for (std::string line; std::getline(std::cin, line);) {
            std::lock_guard<std::mutex> lock(board->mutex);
            if (!board->published)
                return;
            QString error;
            if (!board->published->control(QByteArray::fromStdString(line), &error))
                std::fprintf(stderr, "vantik-sim: %s\n", qPrintable(error));
        }
    }).detach();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vantik-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VANTIK_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Serves a simulated stage controller on a pseudo-terminal and publishes it as serial "
        "port N until SIGINT, SIGTERM, SIGHUP or SIGQUIT, then removes the port's link.\n"
        "While it runs, SIGUSR1 makes it fall silent or answer again, and SIGUSR2 hangs its "
        "line up or plugs a fresh one in: kill -USR1 PID, with the PID it prints."));
    parser.addHelpOption();
    parser.addVersionOption();
    vantik::sim::AddSimOptions(parser);
    parser.process(app);
    vantik::sim::SimOptions options;
    QString error;
    if (!vantik::sim::ReadSimOptions(parser, &options, &error))
        return fail(error);

    // Blocked before the serving thread exists, so that only sigwait below sees them; with
    // SIGPIPE blocked, writing to a closed standard output fails with EPIPE instead.
    sigset_t waited;
    sigemptyset(&waited);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2})
        sigaddset(&waited, signal);
    pthread_sigmask(SIG_BLOCK, &waited, nullptr);
    vantik::sim::RemoveLinkOnFatalSignals();

    if (vantik::CreatePortLinkDirectory(&error).isEmpty())
        return fail(error);
    const QString link = vantik::PortLinkPath(options.port);
    if (link.isEmpty())
        return fail(QStringLiteral("no usable port link directory"));

    const auto board = std::make_shared<Switchboard>();
    try {
        vantik::sim::PublishedController published(options, link, say);
        if (!published.start(&error))
            return fail(QStringLiteral("cannot publish port %1: %2").arg(options.port).arg(error));
        board->published = &published;
        if (options.control)
            readSwitches(board);
        for (;;) {
            int signal = 0;
            sigwait(&waited, &signal);
            std::lock_guard<std::mutex> lock(board->mutex);
            if (signal == SIGUSR1) {
                published.toggleSilence();
                continue;
            }
            if (signal == SIGUSR2 && published.toggleLine(&error))
                continue;
            board->published = nullptr;
            if (signal == SIGUSR2)
                return fail(error);
            break;
        }
    } catch (const std::exception& e) {
        return fail(QString::fromLocal8Bit(e.what()));
    }
    return 0;
}
