#pragma once

#include "AxisLine.h"
#include "EventPusher.h"
#include "MotorDevice.h"
#include "TangoHeaders.h"

#include <QList>
#include <map>
#include <memory>
#include <optional>

namespace vantik::tango {

// How the server was started: without a database, the line and its axes come from the command
// line; with one, each device's properties Port (or Device) and Axis say where it is.
struct ServedLine {
    LineChoice choice;
    bool named = false; // false: the database says
};

// The motor class: its attributes and commands, and the lines its devices share.
class MotorClass : public Tango::DeviceClass {
public:
    static constexpr const char* kName = "VantikMotor";

    // Made once, from DServer::class_factory; Tango owns it.
    static MotorClass* Create(const ServedLine& served, EventPusher& pusher);

    // Why a line's port could not be opened because another program holds it, if one's cannot.
    std::optional<Failure> HeldPort() const;

protected:
    void attribute_factory(std::vector<Tango::Attr*>& attributes) override;
    void command_factory() override;
    void device_factory(const Tango::DevVarStringArray* names) override;
    // SIGTERM and SIGINT: Stop on every line where a move may run, before Tango ends the
    // server.
    void signal_handler(long signal) override;

private:
    MotorClass(const ServedLine& served, EventPusher& pusher);
    static std::string& className();
    // Where the device of name sits; raises a DevFailed when its properties do not say.
    AxisPlace placeOf(const std::string& name);
    AxisLine& lineFor(const LineChoice& choice);

    ServedLine served_;
    EventPusher& pusher_;
    std::map<QString, std::unique_ptr<AxisLine>> lines_;
};

} // namespace vantik::tango
