/*
 * Serves one axis as a Tango motor. Reads of place, limits, state and status come from the line's
 * snapshot, while moves and presets are checked against the profile first and then handed to the
 * line. Each move, whether written to Position or sent as a command, becomes a TypedMove that
 * passes through orderOf and move. PushChanges compares each snapshot with the last one it sent
 * and pushes only what differs. A refusal reaches the client as a DevFailed built from a Failure.
 * Speeds are kept in the device and go out with the next move.
 */
#include "MotorDevice.h"

#include "DeviceHolders.h"
#include "EventPusher.h"
#include "MonitorRelease.h"
#include "ProfileShown.h"
#include "StopThroughHolder.h"

#include <QCoreApplication>
#include <chrono>
#include <sys/time.h>

namespace vantik::tango {
namespace {

const char kOrigin[] = "vantik-tango";

[[noreturn]] void raise(const Failure& failure)
{
    Tango::Except::throw_exception(failure.key().toStdString(), FailureText(failure).toStdString(),
                                   kOrigin);
}

// The same error as raise, but as a value, because an error event takes a pointer to an exception.
// The error list's strings own their memory, so each text is handed over as a copy made by
// string_dup.
Tango::DevFailed failed(const Failure& failure)
{
    Tango::DevErrorList errors;
    errors.length(1);
    errors[0].reason = Tango::string_dup(failure.key().toStdString().c_str());
    errors[0].desc = Tango::string_dup(FailureText(failure).toStdString().c_str());
    errors[0].origin = Tango::string_dup(kOrigin);
    errors[0].severity = Tango::ERR;
    return Tango::DevFailed(errors);
}

// Writes exactly three elements, so limits must have room for them. Reads and events both fill
// their arrays here, which keeps the order the same: origin, clockwise, counter-clockwise.
void limitsOf(const AxisReading& reading, Tango::DevBoolean* limits)
{
    limits[0] = OriginDetected(reading.statusByte);
    limits[1] = AtCwLimit(reading.statusByte);
    limits[2] = AtCcwLimit(reading.statusByte);
}

// Splits the time into whole seconds and the microseconds left over: 12345678 microseconds become
// 12 and 345678.
timeval timeOf(std::chrono::system_clock::time_point at)
{
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch());
    timeval time{};
    time.tv_sec = static_cast<time_t>(since.count() / 1000000);
    time.tv_usec = static_cast<suseconds_t>(since.count() % 1000000);
    return time;
}

// A reading the latest poll could not renew is shown as no longer valid, not as current.
Tango::AttrQuality qualityOf(const AxisSnapshot& snapshot)
{
    // Tested before the standing, so an axis last seen moving is shown as invalid once its polls
    // fail, not as changing.
    if (!snapshot.current())
        return Tango::ATTR_INVALID;
    return snapshot.standing == AxisSnapshot::Standing::Moving ? Tango::ATTR_CHANGING
                                                               : Tango::ATTR_VALID;
}

} // namespace

Tango::DevState StateOf(AxisSnapshot::Standing standing)
{
    switch (standing) {
    case AxisSnapshot::Standing::Ready:
        return Tango::ON;
    case AxisSnapshot::Standing::Moving:
        return Tango::MOVING;
    case AxisSnapshot::Standing::Alarm:
        return Tango::ALARM;
    case AxisSnapshot::Standing::Fault:
        return Tango::FAULT;
    case AxisSnapshot::Standing::Unknown:
        break;
    }
    return Tango::UNKNOWN;
}

// place_ and pusher_ must be set before the body, because init_device uses both.
MotorDevice::MotorDevice(Tango::DeviceClass* deviceClass, const std::string& name,
                         const AxisPlace& place, EventPusher& pusher)
    : Tango::Device_5Impl(deviceClass, name.c_str())
    , place_(place)
    , pusher_(pusher)
{
    init_device();
}

// Without this the pusher could still call PushChanges on a device that is gone.
MotorDevice::~MotorDevice()
{
    pusher_.Unregister(this);
}

// Runs from the constructor and again at each client's Init. The speeds in speed_ are not reset,
// so a Velocity written earlier outlives an Init.
void MotorDevice::init_device()
{
    // Init after a hang-up opens the port again; otherwise it only reads the profile afresh.
    {
        const MonitorRelease released(*this);
        place_.line->Reopen();
    }
    // Cleared before the reading, so that nothing of an earlier profile survives. A device with
    // port 0 ends with the default profile, no error and no reading; a bad file ends with the
    // default profile and profileError_ set.
    profile_ = AxisProfile{};
    profileError_.reset();
    profileRead_.reset();
    if (place_.port != 0) {
        profileRead_ = ReadAxisProfile(ProfileFiles::Standard(), place_.port, place_.axis);
        if (profileRead_->ok())
            profile_ = profileRead_->profile;
        else
            profileError_ = BadProfile(*profileRead_->error);
    }
    // Clients that opened the device before Init learn of a new look through its event.
    if (ShowPositionLook(*this, PositionLookOf(profile_)) && initialised_)
        push_att_conf_event(&get_device_attr()->get_attr_by_name("Position"));
    stepPerUnit_ = profile_.scale();
    // The flags say that this code pushes the change events itself and that Tango is not to test
    // them against its own change criteria, which would hold some back.
    for (const char* name : {"State", "Status", "Position", "DialPosition", "Limit_switches"})
        set_change_event(name, true, false);
    // A form opened now shows these as what its next Apply sends: never 0 beside 1000.
    Tango::MultiAttribute& attributes = *get_device_attr();
    attributes.get_w_attr_by_name("Velocity")
        .set_write_value(Tango::DevLong(speed_.drivingSpeed.toInt()));
    attributes.get_w_attr_by_name("Base_rate")
        .set_write_value(Tango::DevLong(speed_.initialSpeed.toInt()));
    attributes.get_w_attr_by_name("Acceleration")
        .set_write_value(Tango::DevLong(speed_.rate.toInt()));
    // With nothing remembered, the next PushChanges counts as the first and sends every value
    // again, under the newly read profile.
    pushed_.reset();
    pusher_.Register(place_.line, place_.axis, this);
    {
        const MonitorRelease released(*this);
        place_.line->Attach(place_.axis);
    }
    // Before any client can read it, not once the first events have gone out.
    followSetPoint(place_.line->Snapshot(place_.axis));
    // Still false during the constructor's run, so the first look is applied without a
    // configuration event.
    initialised_ = true;
}

// Tango calls this before init_device when a client sends Init. The device stays registered with
// the pusher across it; only the destructor ends that.
void MotorDevice::delete_device() {}

Tango::DevState MotorDevice::dev_state()
{
    set_state(StateOf(place_.line->Snapshot(place_.axis).standing));
    return get_state();
}

// A bad profile takes the place of the axis's own status text, and the device, when known, follows
// on a second line.
std::string MotorDevice::statusOf(const AxisSnapshot& snapshot) const
{
    QString text = profileError_ ? FailureText(*profileError_) : snapshot.status;
    if (!snapshot.device.isEmpty())
        text += QStringLiteral("\ndevice ") + snapshot.device;
    return text.toStdString();
}

// The pointer returned is into status_, a member, because a local string would be gone before
// Tango reads it.
Tango::ConstDevString MotorDevice::dev_status()
{
    status_ = statusOf(place_.line->Snapshot(place_.axis));
    set_status(status_);
    return status_.c_str();
}

// A reading that has gone stale is still returned; setRead then marks it invalid. An error is
// raised only when there is no reading at all.
AxisSnapshot MotorDevice::readable() const
{
    const AxisSnapshot snapshot = place_.line->Snapshot(place_.axis);
    if (!snapshot.reading)
        raise(snapshot.failure.value_or(MakeFailure(FailureKind::LinkNotReady, snapshot.status)));
    return snapshot;
}

template <typename Value>
void MotorDevice::setRead(Tango::Attribute& attribute, Value* value, const AxisSnapshot& snapshot,
                          long count)
{
    timeval time = timeOf(snapshot.at);
    attribute.set_value_date_quality(value, time, qualityOf(snapshot), count);
}

// For callers that may raise towards a client. PushChanges and followSetPoint test profileError_
// themselves and use profile_ directly, so a bad profile does not break the events.
const AxisProfile& MotorDevice::profile() const
{
    if (profileError_)
        raise(*profileError_);
    return profile_;
}

// A result that holds something is a failure, the reverse of the line's Stop, which returns false
// when it fails.
void MotorDevice::check(const AxisLine::Result& result) const
{
    if (result)
        raise(*result);
}

// A bad profile makes this raise, while DialPosition, which is in pulses, can still be read.
void MotorDevice::ReadPosition(Tango::Attribute& attribute)
{
    const AxisSnapshot now = readable();
    position_ = UnitsOf(profile(), now.reading->position);
    setRead(attribute, &position_, now);
    // The events' thread may not have caught up yet with this snapshot, whose state a client
    // may have read already: the set-point served goes with the value served.
    followSetPoint(now);
}

void MotorDevice::checkProfileUnchanged() const
{
    // With no good reading from Init there is nothing to compare. DefinePosition still refuses a
    // bad profile, through profile().
    if (!profileRead_ || !profileRead_->ok())
        return;
    const ProfileReading now = ReadAxisProfile(ProfileFiles::Standard(), place_.port, place_.axis);
    if (const std::optional<Failure> changed = ChangedSinceShown(*profileRead_, now))
        raise(*changed);
}

MoveOrder MotorDevice::orderOf(const TypedMove& given, const QString& field) const
{
    checkProfileUnchanged();
    // Speed and measure are set here for every move, so whatever the caller left in them does not
    // count.
    TypedMove typed = given;
    typed.speed = speed_;
    typed.measure = MoveOrder::Measure::UnitsOrPulses;
    FieldNames names;
    // A refusal then names the attribute or command the client used.
    names.amount = field;
    const OrderOutcome order = OrderOf(typed, names);
    if (order.refused)
        raise(*order.refused);
    return *order.order;
}

void MotorDevice::move(const TypedMove& given, const QString& field)
{
    // Built before the line is called, so a refused order raises with nothing sent.
    const MoveOrder order = orderOf(given, field);
    const MonitorRelease released(*this);
    check(place_.line->Move(place_.axis, order, profileRead_));
}

void MotorDevice::write_attributes_4(const Tango::AttributeValueList_4& values,
                                     const Tango::ClntIdent& client)
{
    // Every entry is looked at before the first is written, so a refused Position also keeps a
    // Velocity in the same call from being written.
    for (CORBA::ULong i = 0; i < values.length(); ++i) {
        const Tango::AttrValUnion& value = values[i].value;
        // Tango's attribute names ignore case, so "position" must match too. The type is tested
        // before double_att_value, which may be asked only of a union that holds doubles. An entry
        // of another shape is left to the library to judge.
        if (QString::fromUtf8(values[i].name.in()).compare(u"Position", Qt::CaseInsensitive) != 0 ||
            value._d() != Tango::ATT_DOUBLE || value.double_att_value().length() != 1)
            continue;
        // The library has not yet taken the monitor at this point, and orderOf reads the speeds
        // and the profile, which other calls change. It is given back at the end of each pass.
        const Tango::AutoTangoMonitor sync(&get_dev_monitor());
        TypedMove typed;
        typed.kind = MoveOrder::Kind::MoveTo;
        typed.value = value.double_att_value()[0];
        if (const std::optional<Failure> refused =
                RefusedAnywhere(orderOf(typed, QStringLiteral("Position")), profileRead_))
            raise(*refused);
    }
    Device_5Impl::write_attributes_4(values, client);
}

void MotorDevice::WritePosition(Tango::WAttribute& attribute)
{
    TypedMove typed;
    typed.kind = MoveOrder::Kind::MoveTo;
    attribute.get_write_value(typed.value);
    move(typed, QStringLiteral("Position"));
}

void MotorDevice::ReadDialPosition(Tango::Attribute& attribute)
{
    const AxisSnapshot now = readable();
    dialPosition_ = now.reading->position;
    setRead(attribute, &dialPosition_, now);
}

// Served from the device's own fields without a snapshot, so the speeds can be read even when the
// axis cannot.
void MotorDevice::readSpeed(Tango::Attribute& attribute, const QString& value)
{
    speedValue_ = value.toInt();
    attribute.set_value(&speedValue_);
}

// Field picks which of the three speeds to change. The change is tried on a copy, because the
// values are judged together: writing Velocity 5000 checks 5000 beside the present base rate and
// acceleration. Only an accepted copy replaces speed_, and the line hears of it with the next
// move.
void MotorDevice::writeSpeed(Tango::WAttribute& attribute, QString SpeedProfile::*field)
{
    Tango::DevLong value = 0;
    attribute.get_write_value(value);
    SpeedProfile speed = speed_;
    speed.*field = QString::number(value);
    const FieldNames names{QStringLiteral("Base_rate"), QStringLiteral("Acceleration"),
                           QStringLiteral("Velocity"), {}};
    if (const std::optional<Failure> refused = RefusedSpeed(MovePath::Release, speed, names)) {
        // The set-point stays the speed the moves use.
        attribute.set_write_value(Tango::DevLong((speed_.*field).toInt()));
        raise(*refused);
    }
    speed_ = speed;
}

void MotorDevice::ReadVelocity(Tango::Attribute& attribute)
{
    readSpeed(attribute, speed_.drivingSpeed);
}

void MotorDevice::WriteVelocity(Tango::WAttribute& attribute)
{
    writeSpeed(attribute, &SpeedProfile::drivingSpeed);
}

void MotorDevice::ReadBaseRate(Tango::Attribute& attribute)
{
    readSpeed(attribute, speed_.initialSpeed);
}

void MotorDevice::WriteBaseRate(Tango::WAttribute& attribute)
{
    writeSpeed(attribute, &SpeedProfile::initialSpeed);
}

void MotorDevice::ReadAcceleration(Tango::Attribute& attribute)
{
    readSpeed(attribute, speed_.rate);
}

void MotorDevice::WriteAcceleration(Tango::WAttribute& attribute)
{
    writeSpeed(attribute, &SpeedProfile::rate);
}

void MotorDevice::ReadStepPerUnit(Tango::Attribute& attribute)
{
    attribute.set_value(&stepPerUnit_);
}

void MotorDevice::ReadLimitSwitches(Tango::Attribute& attribute)
{
    const AxisSnapshot now = readable();
    limitsOf(*now.reading, limits_);
    setRead(attribute, limits_, now, 3);
}

void MotorDevice::ReadDevice(Tango::Attribute& attribute)
{
    device_ = place_.line->Snapshot(place_.axis).device.toStdString();
    // Tango takes a pointer to the char pointer, so both the text and the pointer are members. The
    // pointer is taken afresh each time, since assigning device_ may move its text.
    deviceValue_ = device_.data();
    attribute.set_value(&deviceValue_);
}

// Looks at neither the profile nor the speeds, so a bad or changed profile cannot hold a Stop
// back. The line's Stop takes no axis number.
void MotorDevice::Stop()
{
    // Worded as another program's Stop through this server is: it holds the line.
    if (!place_.line->Stop()) {
        const qint64 self = QCoreApplication::applicationPid();
        raise(HolderCouldNotStop(DescribeProcess(self, ProgramOf(self)),
                                 place_.line->Snapshot(place_.axis).device));
    }
}

void MotorDevice::MoveRelative(Tango::DevDouble distance)
{
    TypedMove typed;
    typed.kind = MoveOrder::Kind::MoveBy;
    typed.value = distance;
    move(typed, QStringLiteral("MoveRelative"));
}

void MotorDevice::GoTo(const char* name)
{
    TypedMove typed;
    typed.kind = MoveOrder::Kind::Goto;
    typed.name = QString::fromUtf8(name);
    move(typed, QStringLiteral("GoTo"));
}

void MotorDevice::DefinePosition(Tango::DevDouble position)
{
    checkProfileUnchanged();
    // Calls profile() rather than using profile_, so that a bad profile raises here instead of
    // pulses being counted with the default scale.
    const PresetOutcome preset = PresetOf(profile(), position, QStringLiteral("DefinePosition"));
    if (preset.refused)
        raise(*preset.refused);
    const MonitorRelease released(*this);
    check(place_.line->Preset(place_.axis, preset.pulses));
}

void MotorDevice::Home(Tango::DevShort originType)
{
    TypedMove typed;
    typed.kind = MoveOrder::Kind::Origin;
    typed.originType = QString::number(originType);
    move(typed, QStringLiteral("Home"));
}

// Sent to 5000 pulses and now passing 1200, the axis has the set-point of 5000; stopped at 1200,
// it has that of 1200. A stale snapshot or a bad profile leaves the set-point as it was.
void MotorDevice::followSetPoint(const AxisSnapshot& now)
{
    if (!now.current() || profileError_)
        return;
    // Where it was sent while it moves (an origin return says nowhere), else where it is.
    std::optional<std::int64_t> pulses = now.target;
    if (!AxisBusy(now.reading->statusByte))
        pulses = now.reading->position;
    // Busy without a target, as in an origin return: the old set-point stays until the axis rests.
    if (!pulses)
        return;
    Tango::WAttribute& position = get_device_attr()->get_w_attr_by_name("Position");
    const Tango::DevDouble setPoint = UnitsOf(profile_, *pulses);
    Tango::DevDouble shown = 0;
    position.get_write_value(shown);
    if (shown != setPoint)
        position.set_write_value(setPoint);
}

void MotorDevice::PushChanges(const AxisSnapshot& now)
{
    const bool first = !pushed_;
    // Blank on the first call, so each test below that compares with it also asks for first.
    const AxisSnapshot before = pushed_.value_or(AxisSnapshot{});
    followSetPoint(now);
    if (now.reading) {
        const Tango::AttrQuality quality = qualityOf(now);
        // While it moves, each poll's place; then once more at rest, as a valid value; and
        // once as no longer valid when a poll fails.
        const bool fresh = first || !before.reading || quality != qualityOf(before);
        timeval time = timeOf(now.at);
        const Tango::DevDouble dial = now.reading->position;
        // Moving from 100 to 150 pushes 150 as changing; the next poll, at rest on 150, pushes it
        // again because the quality is now valid; a third poll like it pushes nothing.
        if (fresh || dial != pushedDial_) {
            pushedDial_ = dial;
            push_change_event("DialPosition", &pushedDial_, time, quality);
            if (!profileError_) {
                pushedPosition_ = UnitsOf(profile_, now.reading->position);
                push_change_event("Position", &pushedPosition_, time, quality);
            }
        }
        Tango::DevBoolean limits[3];
        limitsOf(*now.reading, limits);
        if (fresh || !std::equal(limits, limits + 3, pushedLimits_)) {
            std::copy(limits, limits + 3, pushedLimits_);
            push_change_event("Limit_switches", pushedLimits_, time, quality, 3);
        }
    } else if (first || before.reading) {
        // Sent once, when the reading is lost or was missing from the start; later snapshots
        // without one stay quiet.
        Tango::DevFailed why =
            failed(now.failure.value_or(MakeFailure(FailureKind::LinkNotReady, now.status)));
        for (const char* name : {"Position", "DialPosition", "Limit_switches"})
            push_change_event(name, &why);
    }
    // The state last: a client that sees it change has the values that go with it.
    if (first || now.standing != before.standing) {
        // Set before the push, because an event for State or Status carries no value of its own
        // and takes the one stored in the device.
        set_state(StateOf(now.standing));
        push_change_event("State");
    }
    if (first || statusOf(now) != statusOf(before)) {
        status_ = statusOf(now);
        set_status(status_);
        push_change_event("Status");
    }
    // Stored last, since every comparison above needs the snapshot before this one.
    pushed_ = now;
}

} // namespace vantik::tango
