#pragma once

#include "AxisLine.h"
#include "TangoHeaders.h"

#include <optional>
#include <string>

namespace vantik::tango {

class EventPusher;

// Where a device's axis is: its line, and the port number that names its profile (0 for a
// device given by path, which has none).
struct AxisPlace {
    AxisLine* line = nullptr;
    int port = 0;
    int axis = 1;
};

Tango::DevState StateOf(AxisSnapshot::Standing standing);

// One axis as a Tango motor. Reads are served from the line's latest snapshot; writes and
// commands go to the line and return once it has read the axis again.
class MotorDevice : public Tango::Device_5Impl {
public:
    MotorDevice(Tango::DeviceClass* deviceClass, const std::string& name, const AxisPlace& place,
                EventPusher& pusher);
    ~MotorDevice() override;

    void init_device() override;
    void delete_device() override;
    Tango::DevState dev_state() override;
    Tango::ConstDevString dev_status() override;
    // Position is refused here in the command's words (soft-limit, with its value and range)
    // before the library checks min_value and max_value in its own.
    void write_attributes_4(const Tango::AttributeValueList_4& values,
                            const Tango::ClntIdent& client) override;

    void ReadPosition(Tango::Attribute& attribute);
    void WritePosition(Tango::WAttribute& attribute);
    void ReadDialPosition(Tango::Attribute& attribute);
    void ReadVelocity(Tango::Attribute& attribute);
    void WriteVelocity(Tango::WAttribute& attribute);
    void ReadBaseRate(Tango::Attribute& attribute);
    void WriteBaseRate(Tango::WAttribute& attribute);
    void ReadAcceleration(Tango::Attribute& attribute);
    void WriteAcceleration(Tango::WAttribute& attribute);
    void ReadStepPerUnit(Tango::Attribute& attribute);
    void ReadLimitSwitches(Tango::Attribute& attribute);
    void ReadDevice(Tango::Attribute& attribute);

    void Stop();
    void MoveRelative(Tango::DevDouble distance);
    void DefinePosition(Tango::DevDouble position);
    void Home(Tango::DevShort originType);
    void GoTo(const char* name);

    // On the event pusher's thread, with this device's monitor held.
    void PushChanges(const AxisSnapshot& snapshot);

private:
    // The latest snapshot with a reading, current or not; a DevFailed that says why there is
    // none when the axis has never been read.
    AxisSnapshot readable() const;
    // Its reading as the value of attribute, stamped with the time of its poll.
    template <typename Value>
    void setRead(Tango::Attribute& attribute, Value* value, const AxisSnapshot& snapshot,
                 long count = 1);
    // Position's set-point where the axis was sent or where it came to rest; under the monitor.
    void followSetPoint(const AxisSnapshot& snapshot);
    std::string statusOf(const AxisSnapshot& snapshot) const;
    const AxisProfile& profile() const;
    // The order of a client's fields, as the device's profile counts them.
    // The order for typed, or a DevFailed with the first field refused.
    MoveOrder orderOf(const TypedMove& typed, const QString& field) const;
    void move(const TypedMove& typed, const QString& field);
    void check(const AxisLine::Result& result) const;
    void readSpeed(Tango::Attribute& attribute, const QString& value);
    void writeSpeed(Tango::WAttribute& attribute, QString SpeedProfile::*field);
    // Refuses a move or a preset once the profile's file says otherwise than at Init.
    void checkProfileUnchanged() const;

    AxisPlace place_;
    EventPusher& pusher_;
    AxisProfile profile_;
    std::optional<Failure> profileError_;
    std::optional<ProfileReading> profileRead_; // none for a device given by path
    SpeedProfile speed_ = DefaultSpeedProfile();
    bool initialised_ = false; // init_device has run once: an Init is a client's

    // The values handed to Tango, which reads them after the callback returns.
    Tango::DevDouble position_ = 0;
    Tango::DevDouble dialPosition_ = 0;
    Tango::DevLong speedValue_ = 0;
    Tango::DevDouble stepPerUnit_ = 1;
    Tango::DevBoolean limits_[3] = {false, false, false};
    std::string status_;
    std::string device_;
    Tango::DevString deviceValue_ = nullptr;

    // What the last events said; under the monitor.
    std::optional<AxisSnapshot> pushed_;
    Tango::DevDouble pushedPosition_ = 0;
    Tango::DevDouble pushedDial_ = 0;
    Tango::DevBoolean pushedLimits_[3] = {false, false, false};
};

} // namespace vantik::tango
