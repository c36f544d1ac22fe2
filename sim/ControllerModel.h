#pragma once

#include <QByteArray>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantik::sim {

// The stage controller's behaviour, free of I/O: it takes one command line at a time with the
// time it arrived and says what to answer. Motion runs in simulated real time.
//
// Time never runs backwards here: a time point earlier than one already seen counts as that one.
class ControllerModel {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kAxes = 6;

    struct Axis {
        bool present = true;                        // Axis check bit 7
        bool stageConnected = true;                 // status bits 4 and 3 both set when false
        std::int32_t ccwLimit = -9000000;           // position of the CCW limit switch
        std::int32_t cwLimit = 9000000;             // position of the CW limit switch
        bool busyForever = false;                   // reports busy whatever it does
        std::optional<std::uint8_t> statusOverride; // reported instead of the modelled status
    };

    ControllerModel();

    // command is one line without its carriage return. Returns the bytes to answer, empty for
    // commands that get no reply. Unknown or malformed commands are ignored.
    QByteArray handle(const QByteArray& command, Clock::time_point now);

    Axis& axis(int number); // number 1 to 6
    const Axis& axis(int number) const;

    std::int32_t position(int number, Clock::time_point now);
    bool busy(int number, Clock::time_point now);
    // Really in motion, as opposed to reporting busy.
    bool moving(int number, Clock::time_point now);
    std::uint8_t statusByte(int number, Clock::time_point now);

private:
    // A stretch of constant acceleration (negative while slowing down).
    struct Phase {
        double seconds = 0;
        double startSpeed = 0; // pulses per second
        double acceleration = 0;
    };

    struct Motion {
        Clock::time_point start;
        std::int64_t from = 0;
        int direction = 1; // +1 plus (CW), -1 minus (CCW)
        std::vector<Phase> phases;
        double lowSpeed = 0;
        double acceleration = 0;
        std::int64_t pulses = 0;      // where it comes to rest, counted from `from`
        std::int64_t limitPulses = 0; // how far the limit switch ahead is
        bool stopsAtLimit = false;
        bool seeksOrigin = false;
        Clock::time_point end;
    };

    struct AxisState {
        Axis settings;
        std::int64_t position = 0;
        std::optional<Motion> motion;
        bool originDetected = false;
        bool atCwLimit = false;
        bool atCcwLimit = false;
        int originType = 1;
    };

    struct Profile {
        double lowSpeed = 0;
        double acceleration = 0;
        double driveSpeed = 0;
    };

    AxisState& state(int number);
    Clock::time_point advance(Clock::time_point now);
    void settle(AxisState& a, Clock::time_point now);
    std::int64_t currentPosition(AxisState& a, Clock::time_point now);
    void startMotion(AxisState& a, int direction, std::int64_t pulses, const Profile& profile,
                     bool seeksOrigin, Clock::time_point now);
    void stop(AxisState& a, Clock::time_point now);
    QByteArray handleAxisCommand(int number, const QByteArray& rest, Clock::time_point now);

    std::array<AxisState, kAxes> axes_;
    Clock::time_point latest_ = Clock::time_point::min();
};

} // namespace vantik::sim
