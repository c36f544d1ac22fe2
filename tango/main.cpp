// vantik-tango: the axes of one controller line as Tango motor devices.
#include "EventPusher.h"
#include "MotorClass.h"
#include "ServerOptions.h"
#include "SubscriptionAnswer.h"
#include "TangoHeaders.h"

#include <eventsupplier.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// The exit status of a port that cannot be opened, as the command's.
constexpr int kPortNotOpened = 3;

// What the class is made from, once Tango is ready for it.
const vantik::tango::ServedLine* served = nullptr;
const vantik::tango::MotorClass* motors = nullptr;
// Made after Util::init, so that its thread inherits the signal mask with which Tango keeps
// SIGTERM and SIGINT to a thread of its own: any thread that does not block them would die of
// them, and no Stop would go out.
std::unique_ptr<vantik::tango::EventPusher> pusher;

// Every address served, and what it means: Tango itself asks no one who they are.
void warnOfReach(const vantik::tango::ListenAddress& listen, const char* why)
{
    for (const QString& url : vantik::tango::ServedUrls(listen))
        std::printf("address %s\n", url.toLocal8Bit().constData());
    std::fprintf(stderr,
                 "vantik-tango: warning: %s: anyone who reaches %s can move the stage. Tango "
                 "has no authentication; with a database, its access control can limit who "
                 "writes.\n",
                 why, listen.everyAddress() ? "one of them" : "it");
}

// Without --listen Tango has omniORB listen on every address of both families, on a port of
// its choice: the one of this process's that its event channel does not take.
vantik::tango::ListenAddress tangosOwnChoice(Tango::Util& util)
{
    vantik::tango::ListenAddress every;
    every.address = every.name = QStringLiteral("::");
    QList<int> ports = vantik::tango::ListeningTcpPorts();
    if (Tango::ZmqEventSupplier* events = util.get_zmq_event_supplier())
        for (const std::string& endpoint :
             {events->get_heartbeat_endpoint(), events->get_event_endpoint()})
            ports.removeAll(QString::fromStdString(endpoint).section(u':', -1).toInt());
    every.port = ports.value(0);
    return every;
}

} // namespace

// Tango asks the program for its device classes, from Util::init.
void Tango::DServer::class_factory()
{
    pusher = std::make_unique<vantik::tango::EventPusher>();
    vantik::tango::MotorClass* made = vantik::tango::MotorClass::Create(*served, *pusher);
    motors = made;
    add_class(made);
}

int main(int argc, char** argv)
{
    using namespace vantik::tango;
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const ServerOptions options = ReadServerOptions(arguments, qEnvironmentVariable("TANGO_HOST"));
    switch (options.action) {
    case ServerOptions::Action::Help:
    case ServerOptions::Action::Version:
        std::fputs(options.text.toLocal8Bit().constData(), stdout);
        return 0;
    case ServerOptions::Action::Refuse:
        std::fprintf(stderr, "%s\n", options.text.toLocal8Bit().constData());
        return 2;
    case ServerOptions::Action::Serve:
        break;
    }

    // Tango takes the instance as the first argument, and reads the rest itself.
    std::vector<std::string> tangoArguments{"vantik-tango"};
    for (const QString& argument : options.tangoArguments())
        tangoArguments.push_back(argument.toStdString());
    std::vector<char*> tangoArgv;
    for (std::string& argument : tangoArguments)
        tangoArgv.push_back(argument.data());
    tangoArgv.push_back(nullptr);

    served = &options.served;
    try {
        Tango::Util* util =
            Tango::Util::init(static_cast<int>(tangoArguments.size()), tangoArgv.data());
        util->server_init(false);
        // A second server on one port would serve nothing: it says who holds it, and ends.
        if (options.served.named)
            if (const std::optional<vantik::Failure> held = motors->HeldPort()) {
                std::fprintf(stderr, "vantik-tango: %s\n",
                             vantik::FailureText(*held).toLocal8Bit().constData());
                return kPortNotOpened;
            }
        MendSubscriptionAnswers(*util);
        if (!options.listen)
            warnOfReach(tangosOwnChoice(*util),
                        "serving every address listed above (Tango's own choice without "
                        "--listen)");
        else if (options.listen->everyAddress())
            warnOfReach(*options.listen, "serving every address listed above");
        else if (!options.listen->loopback())
            warnOfReach(*options.listen, "not the loopback address");
        if (options.served.named) {
            for (const QString& name : options.deviceNames())
                std::printf("device %s/%s#dbase=no\n",
                            options.listen->url().toLocal8Bit().constData(),
                            name.toLocal8Bit().constData());
        }
        std::printf("ready\n");
        std::fflush(stdout);
        // Tango deletes the class on its way out, and with it the lines: each sends Stop when a
        // move may still run there, then lets its port go.
        util->server_run();
        util->server_cleanup();
    } catch (const CORBA::Exception& failure) {
        Tango::Except::print_exception(failure);
        return 1;
    }
    return 0;
}
