/*
 * Defines the Tango class of the motor devices: its attributes and commands, and how each device
 * finds its axis on a controller line. Attribute and command objects hold no axis state; they cast
 * the device Tango passes in and call the matching MotorDevice method. When devices are created,
 * the device name or its database properties yield a line and an axis number, and devices naming
 * the same line share one AxisLine. Snapshots go from that line through the EventPusher to the
 * devices. On a signal, lines that may be moving are stopped before the server is shut down.
 */
#include "MotorClass.h"

#include "ArgumentRules.h"
#include "MotorDevice.h"
#include "ProfileShown.h"

#include <QRegularExpression>
#include <chrono>
#include <csignal>
#include <thread>

namespace vantik::tango {
namespace {

using Read = void (MotorDevice::*)(Tango::Attribute&);
using Write = void (MotorDevice::*)(Tango::WAttribute&);

// Ties a scalar attribute to a pair of MotorDevice methods. Without a write method it is declared
// READ, so Tango refuses client writes and the null write_ is not called. The casts rely on this
// class's factory creating nothing but MotorDevice objects.
class MotorAttribute : public Tango::Attr {
public:
    MotorAttribute(const char* name, long type, Read read, Write write = nullptr)
        : Tango::Attr(name, type, write ? Tango::READ_WRITE : Tango::READ)
        , read_(read)
        , write_(write)
    {
    }
    void read(Tango::DeviceImpl* device, Tango::Attribute& attribute) override
    {
        (static_cast<MotorDevice*>(device)->*read_)(attribute);
    }
    void write(Tango::DeviceImpl* device, Tango::WAttribute& attribute) override
    {
        (static_cast<MotorDevice*>(device)->*write_)(attribute);
    }

private:
    Read read_;
    Write write_;
};

class LimitSwitchesAttribute : public Tango::SpectrumAttr {
public:
    LimitSwitchesAttribute()
        : Tango::SpectrumAttr("Limit_switches", Tango::DEV_BOOLEAN, 3)
    {
    }
    void read(Tango::DeviceImpl* device, Tango::Attribute& attribute) override
    {
        static_cast<MotorDevice*>(device)->ReadLimitSwitches(attribute);
    }
};

// Left undefined on purpose of safety at compile time: a MotorCommand whose argument type has no
// specialisation below does not build.
template <typename In> struct ArgumentType;
template <> struct ArgumentType<Tango::DevDouble> {
    static constexpr Tango::CmdArgType kType = Tango::DEV_DOUBLE;
};
template <> struct ArgumentType<Tango::DevShort> {
    static constexpr Tango::CmdArgType kType = Tango::DEV_SHORT;
};
template <> struct ArgumentType<const char*> {
    static constexpr Tango::CmdArgType kType = Tango::DEV_STRING;
};

// A command with one argument and no result. The type In fixes both the Tango type clients see and
// the signature of the method called, so the two cannot drift apart.
template <typename In> class MotorCommand : public Tango::Command {
public:
    using Run = void (MotorDevice::*)(In);
    MotorCommand(const char* name, Run run, const char* description)
        : Tango::Command(name, ArgumentType<In>::kType, Tango::DEV_VOID, description, "")
        , run_(run)
    {
    }
    CORBA::Any* execute(Tango::DeviceImpl* device, const CORBA::Any& argument) override
    {
        // A const char* extracted here points into argument, which lasts for this call; a method
        // that needs the text later must copy it.
        In value{};
        extract(argument, value);
        (static_cast<MotorDevice*>(device)->*run_)(value);
        return insert();
    }

private:
    Run run_;
};

// Stands apart from MotorCommand because it takes no argument, so there is no type to extract.
class StopCommand : public Tango::Command {
public:
    explicit StopCommand(const char* name)
        : Tango::Command(name, Tango::DEV_VOID, Tango::DEV_VOID,
                         "none: the controller's Stop (E) halts every axis of its line, not this "
                         "one alone",
                         "")
    {
    }
    CORBA::Any* execute(Tango::DeviceImpl* device, const CORBA::Any&) override
    {
        static_cast<MotorDevice*>(device)->Stop();
        return insert();
    }
};

// The axis number in a name such as vantik/port1/axis2.
std::optional<int> axisInName(const std::string& name)
{
    // The slash and the end anchor make the match exact: axis2 gives 2, while axis7 and axis12
    // give nothing. Case is ignored, as in Tango device names.
    static const QRegularExpression pattern(QStringLiteral("/axis([1-6])$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(QString::fromStdString(name));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}

// Ends in a DevFailed whose reason is the key bad-device-properties. As it never returns, callers
// may use the value they have just checked without an else.
[[noreturn]] void refuseDevice(const std::string& name, const QString& why)
{
    Tango::Except::throw_exception(
        "bad-device-properties",
        (QString::fromStdString(name) + QStringLiteral(": ") + why).toStdString(), "vantik-tango");
}

} // namespace

std::string& MotorClass::className()
{
    // The base class takes its name by non-const reference, so it needs a string object that
    // exists before any member of this class does.
    static std::string name(kName);
    return name;
}

MotorClass* MotorClass::Create(const ServedLine& served, EventPusher& pusher)
{
    return new MotorClass(served, pusher);
}

MotorClass::MotorClass(const ServedLine& served, EventPusher& pusher)
    : Tango::DeviceClass(className())
    , served_(served)
    , pusher_(pusher)
{
    // Has Tango call signal_handler on its signal thread for these two, in place of its default
    // ending. Being an ordinary thread, it may take the locks that MayMove and Stop need.
    register_signal(SIGTERM);
    register_signal(SIGINT);
}

// Looks for a line whose port is in use elsewhere. Lines that are open, or failed to open for
// another reason, are passed over, so no value does not mean that every port is open.
std::optional<Failure> MotorClass::HeldPort() const
{
    for (const auto& [key, line] : lines_)
        if (const std::optional<Failure> failure = line->OpenFailure();
            failure && failure->kind == FailureKind::PortInUse)
            return failure;
    return std::nullopt;
}

void MotorClass::signal_handler(long)
{
    // Done before the shutdown, so that axes do not run on while the server is taken down. A line
    // with no move that may run is sent nothing.
    for (const auto& [key, line] : lines_)
        if (line->MayMove())
            line->Stop();
    // Tango ends the server on this, its signal thread, once this returns, and again on each
    // later signal, even while the first end is under way: a second Ctrl-C crashed the server.
    // So the end runs here, and then this thread is held: later signals stay unread. It deletes
    // this class, whose members are not touched after it.
    Tango::Util::instance()->shutdown_ds();
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

void MotorClass::attribute_factory(std::vector<Tango::Attr*>& attributes)
{
    // A null unit or format leaves Tango's default in place. Position and Step_per_unit have no
    // unit here because theirs depends on each axis's profile, while these properties are set for
    // the whole class.
    const auto add = [&](Tango::Attr* attribute, const char* description, const char* unit,
                         const char* format = nullptr) {
        Tango::UserDefaultAttrProp properties;
        properties.set_description(description);
        if (unit)
            properties.set_unit(unit);
        if (format)
            properties.set_format(format);
        attribute->set_default_properties(properties);
        attributes.push_back(attribute);
    };
    add(new MotorAttribute("Position", Tango::DEV_DOUBLE, &MotorDevice::ReadPosition,
                           &MotorDevice::WritePosition),
        "Where the axis is, in its profile's unit (pulses without a scale). A write moves it "
        "there and returns once the move is on the line.",
        nullptr);
    // A double on the wire, shown without decimals since the counter holds whole pulses.
    add(new MotorAttribute("DialPosition", Tango::DEV_DOUBLE, &MotorDevice::ReadDialPosition),
        "The controller's position counter, in pulses", kCountUnit, "%.0f");
    add(new MotorAttribute("Velocity", Tango::DEV_LONG, &MotorDevice::ReadVelocity,
                           &MotorDevice::WriteVelocity),
        "Driving speed of the moves started here, in pulses a second (1 to 999999)",
        kCountRateUnit);
    add(new MotorAttribute("Base_rate", Tango::DEV_LONG, &MotorDevice::ReadBaseRate,
                           &MotorDevice::WriteBaseRate),
        "Initial speed of the moves started here, in pulses a second (10 to 9999)", kCountRateUnit);
    add(new MotorAttribute("Acceleration", Tango::DEV_LONG, &MotorDevice::ReadAcceleration,
                           &MotorDevice::WriteAcceleration),
        "Acceleration rate of the moves started here (1 to 9999), taken as the ramp time in ms "
        "per 1000 pulses a second of speed change",
        kRateUnit);
    add(new MotorAttribute("Step_per_unit", Tango::DEV_DOUBLE, &MotorDevice::ReadStepPerUnit),
        "Pulses per unit of Position, from the axis profile (1 without a scale)", nullptr);
    add(new LimitSwitchesAttribute, "Home (origin detected), upper (CW) and lower (CCW) limits",
        nullptr);
    add(new MotorAttribute("Device", Tango::DEV_STRING, &MotorDevice::ReadDevice),
        "The device the line was opened on, links followed: an automatic reopen reaches only "
        "this one; Init opens what the port leads to now",
        nullptr);
}

void MotorClass::command_factory()
{
    // Two names for one action; each needs an object of its own, as a command carries its name.
    command_list.push_back(new StopCommand("Stop"));
    command_list.push_back(new StopCommand("Abort"));
    command_list.push_back(new MotorCommand<Tango::DevDouble>(
        "MoveRelative", &MotorDevice::MoveRelative,
        "distance in Position's unit; returns once the move is on the line"));
    command_list.push_back(new MotorCommand<Tango::DevDouble>(
        "DefinePosition", &MotorDevice::DefinePosition,
        "the value Position is to read now (presets the controller's counter)"));
    command_list.push_back(new MotorCommand<Tango::DevShort>(
        "Home", &MotorDevice::Home, "origin type, 1 to 5: the controller's origin return"));
    command_list.push_back(new MotorCommand<const char*>("GoTo", &MotorDevice::GoTo,
                                                         "a position named in the axis profile"));
}

// Returns the line for a choice, opening it on first use. Devices with the same key get the same
// AxisLine, so their exchanges take turns in one session. The reference stays good as more lines
// are added, since the map holds pointers.
AxisLine& MotorClass::lineFor(const LineChoice& choice)
{
    // The path wins when there is one; otherwise the port number as text is the key, such as "2".
    const QString key = choice.device.isEmpty() ? QString::number(choice.port) : choice.device;
    std::unique_ptr<AxisLine>& line = lines_[key];
    if (!line) {
        // The line publishes its first snapshot only once an axis is attached, after this.
        auto self = std::make_shared<const AxisLine*>(nullptr);
        // The listener has to name its line, whose address is not known until the constructor
        // returns; it therefore reads it from a shared cell that is filled right afterwards.
        line = std::make_unique<AxisLine>(choice,
                                          [this, self](int axis, const AxisSnapshot& snapshot) {
                                              pusher_.Post(*self, axis, snapshot);
                                          });
        *self = line.get();
    }
    return *line;
}

// Finds a device's line and axis in one of two ways: from the end of its name when the server was
// given its line at the start, else from the device's database properties. Anything unusable
// throws, so the caller gets a complete place or none.
AxisPlace MotorClass::placeOf(const std::string& name)
{
    if (served_.named) {
        const std::optional<int> axis = axisInName(name);
        if (!axis)
            refuseDevice(name, QStringLiteral("the name must end in /axis1 to /axis6"));
        AxisLine& line = lineFor(served_.choice);
        // Port 0 marks a line given by device path, here as in the database case below.
        return {&line, served_.choice.device.isEmpty() ? served_.choice.port : 0, *axis};
    }
    Tango::DbData properties{Tango::DbDatum("Port"), Tango::DbDatum("Device"),
                             Tango::DbDatum("Axis")};
    Tango::Util::instance()->get_database()->get_device_property(name, properties);
    // Read as text and checked as vantik checks --port and --axis: 1e0 is 1, 1.5 no axis.
    const auto text = [&](std::size_t i) {
        std::string value;
        // A property that is not set reads as empty text, which the checks below rely on to tell
        // given from absent.
        if (!properties[i].is_empty())
            properties[i] >> value;
        return QString::fromStdString(value);
    };
    const QString portText = text(0);
    LineChoice choice;
    choice.device = text(1);
    int axis = 0;
    if (const std::optional<Failure> bad =
            CheckCount(Count::Axis, text(2), QStringLiteral("property Axis"), axis))
        refuseDevice(name, FailureText(*bad));
    // Equal means both given or both absent, and either is refused. Port 2 with no Device passes,
    // as does a Device with no Port.
    if (choice.device.isEmpty() == portText.isEmpty())
        refuseDevice(name, QStringLiteral("give either the property Port (1 to 5) or Device"));
    if (!choice.device.isEmpty())
        choice.port = 0;
    else if (const std::optional<Failure> bad =
                 CheckCount(Count::Port, portText, QStringLiteral("property Port"), choice.port))
        refuseDevice(name, FailureText(*bad));
    // The line is looked up last, so a device with refused properties opens no port.
    return {&lineFor(choice), choice.port, axis};
}

void MotorClass::device_factory(const Tango::DevVarStringArray* names)
{
    for (CORBA::ULong i = 0; i < names->length(); ++i) {
        const std::string name((*names)[i]);
        // placeOf runs before the device is built, so a refusal throws with nothing of this device
        // in the list.
        auto* device = new MotorDevice(this, name, placeOf(name), pusher_);
        device_list.push_back(device);
        // With a database server, clients get the object's reference from there. Without one, or
        // with a file in its place, they reach the object by the name in their URL, so it must be
        // exported under that name.
        if (Tango::Util::_UseDb && !Tango::Util::_FileDb)
            export_device(device);
        else
            export_device(device, name.c_str());
    }
}

} // namespace vantik::tango
