#pragma once

#include "StageSession.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace vantik::python {

// The stage behind a Python vantik.Stage: a StageSession for its one selected axis, with the
// interpreter lock released around every call and Python's exceptions for its failures.
// Methods are called with the lock held.
class BoundStage {
public:
    explicit BoundStage(const LineChoice& choice);
    // As close().
    ~BoundStage();
    BoundStage(const BoundStage&) = delete;
    BoundStage& operator=(const BoundStage&) = delete;

    // Opens the port and connects to axis as the window does when a port is chosen. Raises on
    // failure.
    void Open(int axis);
    // Opens the port afresh and connects to axis() again, after a failure broke the link.
    void Reconnect();
    // Stop when a movement started here may still run, then the port is let go. Never raises.
    void Close();
    bool closed() const { return closed_; }

    int axis() const { return axis_; }
    QString device() const { return session_.device(); }
    const LineChoice& choice() const { return session_.choice(); }
    SpeedProfile speed = DefaultSpeedProfile(); // as typed; checked by each movement

    void SelectAxis(int axis);
    AxisReading Refresh();
    bool IsMoving();
    // The size of a step, its digits without a sign. With wait, the final position, else none.
    std::optional<std::int32_t> Step(const QString& pulses, Direction direction, bool wait,
                                     std::optional<double> timeoutSeconds);
    std::optional<std::int32_t> ReturnToOrigin(int originType, bool wait,
                                               std::optional<double> timeoutSeconds);
    void Jog(Direction direction);
    // move_to, move_by, goto: the order's kind with its units or name.
    std::optional<std::int32_t> MoveInUnits(MoveOrder order, bool wait,
                                            std::optional<double> timeoutSeconds);
    // The axis's profile as its files say now; raises when they cannot be trusted. None for a
    // device given by its path, which has no port number to look the profile up by.
    std::optional<AxisProfile> Profile() const;
    // As Profile(), raising when there is no scale to move in a unit by.
    AxisProfile ScaledProfile() const;
    std::int32_t Wait(std::optional<double> timeoutSeconds);
    void Stop();
    std::int32_t SetPosition(std::int32_t position);

private:
    void requireOpen() const;
    void connectAfresh();
    std::optional<std::int32_t> move(const MoveOrder& order, bool wait,
                                     std::optional<double> timeoutSeconds);
    std::int32_t waitFrom(std::uint64_t stopBase, std::optional<double> timeoutSeconds);
    // Raises for a failed result, and Stopped when a stop() went out during the request.
    void check(const StageResult& result) const;

    StageSession session_;
    int axis_ = 1;
    bool closed_ = false;
};

} // namespace vantik::python
