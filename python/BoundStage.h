#pragma once

#include "AxisOutcome.h"
#include "ProfileMoves.h"
#include "StageThread.h"
#include "StopRequests.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vantik::python {

// Which controller: a port number as the window numbers them, or a device by its path.
struct PortChoice {
    int port = 1;
    QString device; // empty: the port number's device
};

// The stage behind a Python vantik.Stage. Every exchange runs on its own StageThread, with
// Python's interpreter lock released; methods are called with the lock held and raise the
// module's exceptions. Operations from several Python threads take turns; stop() cuts in
// between two exchanges of whatever runs.
class BoundStage {
public:
    using Clock = std::chrono::steady_clock;

    explicit BoundStage(const PortChoice& choice);
    // As close().
    ~BoundStage();
    BoundStage(const BoundStage&) = delete;
    BoundStage& operator=(const BoundStage&) = delete;

    // Opens the port and connects to axis as the window does when a port is chosen: the axis
    // select, the axis check, its status and its position. Raises on failure.
    void Open(int axis);
    // Opens the port afresh and connects to axis() again, after a failure broke the link.
    void Reconnect();
    // Stop when a movement started here may still run, then the port is let go. Never raises.
    void Close();
    bool closed() const { return closed_; }

    int axis() const { return axis_; }
    QString device() const { return device_; }
    const PortChoice& choice() const { return choice_; }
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
    // Moves in the profile's unit; with wait, the final position in pulses, else none.
    using Planner = std::function<MovePlan(const AxisProfile&, std::int32_t current)>;
    std::optional<std::int32_t> MoveInUnits(const Planner& planner, bool wait,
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
    struct Line;
    // How one piece of work on the stage's thread ended.
    struct Done {
        AxisOutcome outcome;
        bool lineGone = false;
    };

    void requireOpen() const;
    // Runs work on the stage's thread with the interpreter lock released. stopBase: the stops
    // written before the Python call began; while more have been, movements are held back.
    Done run(std::uint64_t stopBase, const std::function<AxisOutcome()>& work);
    // As run, taking the lock back now and then to run Python's signal handlers: one that
    // raises (Ctrl-C) calls the wait off, which sends Stop, and its exception is raised.
    Done runWait(std::uint64_t stopBase,
                 const std::function<AxisOutcome(const std::function<bool()>&)>& work);
    // Raises for a failed outcome, and Stopped when a stop() went out since stopBase.
    void check(const Done& done, std::uint64_t stopBase) const;
    std::uint64_t stopsWritten() const { return stops_.Written(); }
    void connectAfresh();
    std::int32_t waitFrom(std::uint64_t stopBase, std::optional<double> timeoutSeconds);
    // Reads the axis and, at rest, starts what planner makes of its position: a step, or the
    // jog of a plan that says so. Raises, for a refusal with nothing sent.
    void startPlanned(std::uint64_t stopBase, const AxisProfile& profile, const Planner& planner,
                      std::optional<Direction> jog);

    // On the stage's thread.
    bool beforeEachCommand();
    void noteReading(int axis, const std::optional<AxisReading>& reading);
    void noteMoving(int axis, std::optional<Clock::time_point> deadline);
    AxisOutcome connect(int axis);
    // A jog, and the refresh that shows it runs: one nobody can see any more is stopped.
    AxisOutcome startJog(int axis, const SpeedProfile& profile, Direction direction,
                         const std::optional<AxisReading>& justRead);
    AxisOutcome waitForRest(int axis, std::optional<Clock::time_point> deadline,
                            const std::function<bool()>& cancelled);
    std::optional<Clock::time_point> deadlineFor(int axis,
                                                 std::optional<double> timeoutSeconds) const;

    PortChoice choice_;
    int axis_ = 1;
    QString device_;
    bool closed_ = false;
    StageThread thread_;
    std::unique_ptr<Line> line_; // made, used and destroyed on thread_
    StopRequests stops_;
    std::uint64_t workStopBase_ = 0;       // of the work running on thread_
    std::atomic<unsigned> movingAxes_{0};  // bit n: a movement of axis n may still run
    std::atomic<std::uint64_t> movesSent_{0};
    std::optional<Clock::time_point> moveDeadlines_[kAxisCount + 1]; // their own time bounds
};

} // namespace vantik::python
