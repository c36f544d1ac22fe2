#pragma once

#include "ListenAddress.h"
#include "MotorClass.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace vantik::tango {

// What the command line asks for.
struct ServerOptions {
    enum class Action { Serve, Help, Version, Refuse };
    Action action = Action::Serve;
    QString text; // the help, the version, or why the command line is refused

    ServedLine served;                   // named: without a database
    QList<int> axes;                     // without a database
    std::optional<ListenAddress> listen; // none: Tango's own choice (with a database)
    QString instance;                    // the server's instance name

    // The device names served without a database: vantik/port1/axis1, or for a device by
    // path vantik/<its file name>/axis1.
    QStringList deviceNames() const;
    // What Tango's Util::init is given: the instance first, then -nodb -dlist ... or nothing,
    // and the endpoint.
    QStringList tangoArguments() const;
};

// tangoHost: $TANGO_HOST, empty when unset.
ServerOptions ReadServerOptions(const QStringList& arguments, const QString& tangoHost);

} // namespace vantik::tango
