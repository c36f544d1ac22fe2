#pragma once

#include "CommandSet.h"
#include "ControllerLink.h"

#include <QString>
#include <cstdint>
#include <functional>

namespace vantik {

// What the status field says when the port could not be opened.
QString PortNotOpenedText();

// What the axis status query found.
struct StatusReading {
    enum class Failure {
        None,
        NotSent,          // the link had failed before
        NoReply,          // link.box says so
        AxisNotSelectable // the axis check answered with bit 7 clear
    };
    Failure failure = Failure::None;
    LinkResult link;         // the exchange that failed, with its box
    std::int16_t status = 0; // the axis status byte, when read
    QString text;            // the status text, or why there is none; the window shows it

    bool ok() const { return failure == Failure::None; }
};

// What the position query found; 0 when no reply came or it was not a number.
struct PositionReading {
    LinkResult link;
    std::int32_t position = 0;
};

// Status and position, as one refresh reads them.
struct Readout {
    StatusReading status;
    PositionReading position;
};

// The operations on one stage through its controller link, without a window: status and
// position, the movements and Stop, the position preset, and the poll of a wait. Every
// result is a value; nothing is shown. A failure leaves the link not ready.
class Stage {
public:
    static constexpr std::chrono::milliseconds kOriginPause{100};
    // How often status and position are read again while the axis moves.
    static constexpr std::chrono::milliseconds kJogRefresh{100};
    static constexpr std::chrono::milliseconds kMoveRefresh{300};

    explicit Stage(ControllerLink& link);

    ControllerLink& link() { return link_; }

    // The axis select command alone.
    bool SelectAxis(int axis);
    // The axis check (bit 7 must be set), then the axis status.
    StatusReading UpdateStatus(int axis);
    PositionReading ReadPosition(int axis);
    // Both, always: after a failed status the position query finds the link broken and reads 0.
    Readout RefreshStatus(int axis);

    // The movements. Their numbers go out exactly as given, so they must have passed the
    // field rules.
    bool Jog(int axis, const SpeedProfile& profile, Direction direction);
    bool Step(int axis, const SpeedProfile& profile, const QString& pulses, Direction direction);
    // The origin type, a pause in which nothing else runs, then the origin return.
    void ReturnToOrigin(int axis, const SpeedProfile& profile, int originType);
    // Goes out whenever the port is open and has not hung up, even after a failed exchange.
    bool Stop();
    bool SetPosition(int axis, std::int32_t position);

    // How many commands that move an axis or change its counter have gone out.
    std::uint64_t MovementsSent() const { return movementsSent_; }

    // One poll of a wait (MotionWait.h): the axis status query and its reply.
    LinkResult PollStatus(int axis, std::int16_t& status);

    // Runs before every command but Stop, on the thread that drives the stage: the point at
    // which a Stop that another thread asked for can go out between two exchanges of an
    // operation in progress. While it returns false, movements and presets are not sent (their
    // calls return false); queries go on, so that a wait sees the axis come to rest.
    void SetBeforeEachCommand(std::function<bool()> beforeEachCommand);

private:
    StatusReading failed(StatusReading::Failure failure, const LinkResult& link,
                         const char* reason);
    // A query or the axis select.
    bool send(const QString& command);
    // A command that moves the axis or changes its counter.
    bool sendMovement(const QString& command);

    ControllerLink& link_;
    std::function<bool()> beforeEachCommand_;
    std::uint64_t movementsSent_ = 0;
};

} // namespace vantik
