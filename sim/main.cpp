// vantik-sim: the simulated controller on a pseudo-terminal, published as a port number so that
// the control program can open it like a serial port.

#include "PortDirectory.h"
#include "SimulatedController.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <exception>
#include <pthread.h>

namespace {

// Status bytes in hex, text in quotes, CR by name: what went over the line, readably.
QByteArray describeReply(const QByteArray& command, const QByteArray& reply)
{
    if (reply.isEmpty())
        return "(no reply)";
    QList<QByteArray> parts;
    QByteArray text;
    const auto flushText = [&] {
        if (!text.isEmpty())
            parts << '"' + text + '"';
        text.clear();
    };
    const bool status = command.endsWith("?IA") || command.endsWith("?IB");
    for (int i = 0; i < reply.size(); ++i) {
        const auto byte = static_cast<unsigned char>(reply[i]);
        if (byte == '\r') {
            flushText();
            parts << "CR";
        } else if (byte >= 0x20 && byte < 0x7f && !(status && i == 0)) {
            text += reply[i];
        } else {
            flushText();
            parts << "0x" + QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
        }
    }
    flushText();
    return parts.join(' ');
}

QByteArray describeCommand(const QByteArray& command)
{
    QByteArray out;
    for (char c : command) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f)
            out += c;
        else
            out += "<0x" + QByteArray::number(byte, 16).rightJustified(2, '0').toUpper() + '>';
    }
    return out;
}

int fail(const QString& message)
{
    std::fprintf(stderr, "vantik-sim: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vantik-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VANTIK_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves a simulated stage controller on a pseudo-terminal and publishes it "
                       "as serial port N until interrupted."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port number to publish, 1 to 5."),
                                        QStringLiteral("N"));
    const QCommandLineOption pacedOption(QStringLiteral("paced"),
                                         QStringLiteral("Pace the line at 9600 baud."));
    const QCommandLineOption absentOption(
        QStringLiteral("absent-axes"),
        QStringLiteral("Comma-separated axes (1 to 6) that report themselves absent."),
        QStringLiteral("LIST"));
    parser.addOptions({portOption, pacedOption, absentOption});
    parser.process(app);

    bool ok = false;
    const int port = parser.value(portOption).toInt(&ok);
    if (!ok || port < 1 || port > 5)
        return fail(QStringLiteral("--port needs a number from 1 to 5"));
    QList<int> absentAxes;
    if (parser.isSet(absentOption)) {
        for (const QString& item : parser.value(absentOption).split(QLatin1Char(','))) {
            const int axis = item.trimmed().toInt(&ok);
            if (!ok || axis < 1 || axis > vantik::sim::ControllerModel::kAxes)
                return fail(QStringLiteral("--absent-axes takes axis numbers from 1 to 6"));
            absentAxes << axis;
        }
    }

    // Blocked before the serving thread exists, so that only sigwait below sees them.
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    sigaddset(&quitSignals, SIGINT);
    sigaddset(&quitSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr);

    QString error;
    if (vantik::CreatePortLinkDirectory(&error).isEmpty())
        return fail(error);
    const QString link = vantik::PortLinkPath(port);
    if (link.isEmpty())
        return fail(QStringLiteral("no usable port link directory"));

    try {
        vantik::sim::SimulatedController controller;
        controller.withModel([&](vantik::sim::ControllerModel& model) {
            for (int axis : absentAxes)
                model.axis(axis).present = false;
        });
        controller.setPacedAt9600(parser.isSet(pacedOption));
        if (!controller.publish(link, &error))
            return fail(QStringLiteral("cannot publish port %1: %2").arg(port).arg(error));

        std::printf("device %s\nlink %s\n", qPrintable(controller.devicePath()), qPrintable(link));
        std::fflush(stdout);
        controller.setTrafficLogger([](const QByteArray& command, const QByteArray& reply) {
            std::printf("%s -> %s\n", describeCommand(command).constData(),
                        describeReply(command, reply).constData());
            std::fflush(stdout);
        });

        int signal = 0;
        sigwait(&quitSignals, &signal);
        controller.setTrafficLogger({});
        controller.unpublish();
    } catch (const std::exception& e) {
        return fail(QString::fromLocal8Bit(e.what()));
    }
    return 0;
}
