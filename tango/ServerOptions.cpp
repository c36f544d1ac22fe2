/*
 * Turns the command line and the value of TANGO_HOST into one ServerOptions, printing nothing and
 * never exiting: the caller acts on its action. ReadServerOptions returns at the first fault it
 * meets, and otherwise ends in one of two forms, a port or device served without a database or an
 * instance registered in one. The fields it fills then feed deviceNames and tangoArguments, which
 * make sense only for a result whose action is Serve.
 */
#include "ServerOptions.h"

#include "ArgumentRules.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QRegularExpression>

namespace vantik::tango {
namespace {

// Builds a fresh result, so nothing read before the fault reaches the caller: only the action and
// the text are set.
ServerOptions refused(const QString& why)
{
    ServerOptions options;
    options.action = ServerOptions::Action::Refuse;
    options.text = QStringLiteral("vantik-tango: %1 (see --help)").arg(why);
    return options;
}

// The middle part of a device name. An empty device path means the choice is by number: port 2
// gives port2, while /dev/ttyUSB0 gives ttyUSB0.
QString familyOf(const ServedLine& served)
{
    if (served.choice.device.isEmpty())
        return QStringLiteral("port%1").arg(served.choice.port);
    // A Tango name's part takes letters, digits and a few marks only.
    QString name = QFileInfo(served.choice.device).fileName();
    // One underscore for each character outside the set: "tty USB:0" becomes "tty_USB_0".
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    // A path that ends in a slash has no file name; the fallback keeps the middle part of the
    // Tango name from being empty.
    return name.isEmpty() ? QStringLiteral("device") : name;
}

} // namespace

QStringList ServerOptions::deviceNames() const
{
    QStringList names;
    // Names come in the order of axes, and no axes give an empty list. The two arg calls can be
    // chained because familyOf leaves no percent sign that the second could take for a place
    // marker.
    for (const int axis : axes)
        names << QStringLiteral("vantik/%1/axis%2").arg(familyOf(served)).arg(axis);
    return names;
}

// For port 1 and axes 1,2 this gives nodb, -nodb, -dlist and the single argument
// vantik/port1/axis1,vantik/port1/axis2, then the endpoints. The program's own name is not
// included: the caller puts it in front.
QStringList ServerOptions::tangoArguments() const
{
    QStringList arguments{instance};
    if (served.named)
        arguments << QStringLiteral("-nodb") << QStringLiteral("-dlist")
                  << deviceNames().join(u',');
    // Without an address no endpoint option is passed at all, which leaves the choice to Tango.
    if (listen) {
        for (const QString& endpoint : listen->orbEndpoints())
            arguments << QStringLiteral("-ORBendPoint") << endpoint;
        if (const QString published = listen->orbPublished(); !published.isEmpty())
            arguments << QStringLiteral("-ORBendPointPublish") << published;
    }
    return arguments;
}

// The first of arguments must be the program's name, since the parser skips it. tangoHost matters
// only to the form with an INSTANCE.
ServerOptions ReadServerOptions(const QStringList& arguments, const QString& tangoHost)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Serves the axes of one Vantik stage controller as Tango motor devices.\n\n"
        "Without a database: vantik-tango --port N --axes 1,2 --listen 127.0.0.1:PORT serves\n"
        "tango://127.0.0.1:PORT/vantik/portN/axisM#dbase=no.\n"
        "With a database (TANGO_HOST set): vantik-tango INSTANCE serves the devices registered\n"
        "for vantik-tango/INSTANCE, class VantikMotor, with the device properties Port (or\n"
        "Device) and Axis.\n\n"
        "Tango has no authentication: anyone who reaches the address served can move the stage.\n"
        "The loopback address (the default) keeps it to this machine; 0.0.0.0 serves every IPv4\n"
        "address and [::] every address of this machine, and the server then lists them, as it\n"
        "does with a database and no --listen, where Tango serves every address. On any\n"
        "address but the loopback one it warns. With a database, Tango's access control can\n"
        "limit who writes.\n\n"
        "Tango 9.3 sends events over IPv4 only: on an IPv6 address other than [::] they reach\n"
        "clients on this machine (over 127.0.0.1, served too), and a client elsewhere is told\n"
        "so when it subscribes (API_EventChannelNotExported: a GUI polls instead)."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Serve port number N (1 to 5), no database."),
                                  QStringLiteral("N"));
    const QCommandLineOption device(QStringLiteral("device"),
                                    QStringLiteral("Serve the controller on this device, no "
                                                   "database."),
                                    QStringLiteral("PATH"));
    const QCommandLineOption axes(QStringLiteral("axes"),
                                  QStringLiteral("The axes to serve, 1 to 6 (default 1)."),
                                  QStringLiteral("LIST"));
    const QCommandLineOption listen(
        QStringLiteral("listen"),
        QStringLiteral("Where clients reach the server: PORT (on 127.0.0.1), IPV4:PORT, "
                       "[IPV6]:PORT or HOSTNAME:PORT. Needed without a database."),
        QStringLiteral("ADDRESS:PORT"));
    parser.addOptions({help, version, port, device, axes, listen});
    parser.addPositionalArgument(QStringLiteral("INSTANCE"),
                                 QStringLiteral("The server instance, with a database."));
    // parse only reports an error, where process would print it and end the program itself.
    if (!parser.parse(arguments))
        return refused(parser.errorText());
    ServerOptions options;
    // Help comes before version and before the checks of values, so --help with a port out of
    // range still shows the help. An unknown option has been refused by then.
    if (parser.isSet(help)) {
        options.action = ServerOptions::Action::Help;
        // Without a QCoreApplication the parser cannot name the program itself.
        options.text = parser.helpText().replace(QStringLiteral("<executable_name>"),
                                                 QStringLiteral("vantik-tango"));
        return options;
    }
    if (parser.isSet(version)) {
        options.action = ServerOptions::Action::Version;
        options.text = QStringLiteral("vantik-tango " VANTIK_VERSION "\n");
        return options;
    }
    // Read before the form is chosen, so a malformed address is refused with a database as well as
    // without one.
    if (parser.isSet(listen)) {
        const std::variant<ListenAddress, QString> read = ReadListenAddress(parser.value(listen));
        if (const QString* why = std::get_if<QString>(&read))
            return refused(*why);
        options.listen = std::get<ListenAddress>(read);
    }
    const QStringList positional = parser.positionalArguments();
    // Either option selects the form without a database; this branch always returns, so the code
    // after it deals with an INSTANCE only.
    if (parser.isSet(port) || parser.isSet(device)) {
        if (parser.isSet(port) && parser.isSet(device))
            return refused(QStringLiteral("give --port or --device, not both"));
        if (!positional.isEmpty())
            return refused(QStringLiteral("an instance is for a database; --port and --device "
                                          "serve without one"));
        if (!options.listen)
            return refused(QStringLiteral("without a database, --listen names the port clients "
                                          "connect to"));
        // named is what makes tangoArguments add -nodb and the device list.
        options.served.named = true;
        if (parser.isSet(port)) {
            if (const std::optional<Failure> bad = CheckCount(
                    Count::Port, parser.value(port), QStringLiteral("--port"),
                    options.served.choice.port))
                return refused(FailureText(*bad));
        } else {
            options.served.choice.device = parser.value(device);
            options.served.choice.port = 0;
        }
        const QString list = parser.isSet(axes) ? parser.value(axes) : QStringLiteral("1");
        // split keeps empty parts, so 1,,2 hands CheckCount an empty item instead of silently
        // dropping it.
        for (const QString& item : list.split(u',')) {
            int axis = 0;
            if (const std::optional<Failure> bad =
                    CheckCount(Count::Axis, item, QStringLiteral("--axes"), axis))
                return refused(FailureText(*bad));
            // Compares the numbers read, not their text. A repeated axis would put the same device
            // name in the list twice.
            if (options.axes.contains(axis))
                return refused(QStringLiteral("--axes names axis %1 twice").arg(axis));
            options.axes << axis;
        }
        // Tango needs an instance name as its first argument even when no database knows it.
        options.instance = QStringLiteral("nodb");
        return options;
    }
    if (parser.isSet(axes))
        return refused(QStringLiteral("--axes is for --port or --device; with a database the "
                                      "devices' properties name the axes"));
    if (positional.size() != 1)
        return refused(QStringLiteral("give --port N (or --device PATH), or one INSTANCE"));
    if (tangoHost.isEmpty())
        return refused(QStringLiteral("an INSTANCE needs a database: TANGO_HOST is not set"));
    // axes stays empty here, because the devices and their axes come from the database.
    options.instance = positional.first();
    return options;
}

} // namespace vantik::tango
