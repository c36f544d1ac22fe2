/*
 * Tracks per axis whether a move may still run, its time bound and whose Stop cut it short.
 * NoteStarted sets an axis's bit, and a reading at rest or a Stop clears it. Bounds and stop
 * sources outlive the bit, so that a later TakeWaits can still hand them over. The bits are
 * atomics, while the two arrays share one mutex.
 */
#include "MoveRecord.h"

namespace vantik {

MoveRecord::Watch::Watch(MoveRecord& record, const std::vector<int>& axes)
    : record_(record)
{
    for (const int axis : axes)
        axes_ |= bitOf(axis);
    record_.watched_ |= axes_;
}

MoveRecord::Watch::~Watch()
{
    record_.watched_ &= ~axes_;
}

void MoveRecord::NoteStarted(int axis, std::optional<Clock::time_point> deadline)
{
    ++movesSent_;
    moving_ |= bitOf(axis);
    std::lock_guard<std::mutex> lock(mutex_);
    deadlines_[axis] = deadline;
    haltedBy_[axis] = StopSource::None;
}

void MoveRecord::NoteReading(int axis, const std::optional<AxisReading>& reading)
{
    // No reading says nothing about the axis, so its bit stays set. The bound is kept as well;
    // only the bit goes.
    if (reading && !AxisBusy(reading->statusByte))
        moving_ &= ~bitOf(axis);
}

void MoveRecord::NoteStopped(StopSource source)
{
    // Read and cleared in one step, so a start noted by another thread meanwhile is either seen
    // here or keeps its bit.
    const unsigned mayMove = moving_.exchange(0);
    watched_ = 0;
    if (source == StopSource::None)
        return;
    // A plain jog has no end but a Stop: only a move with a bound of its own was cut short.
    std::lock_guard<std::mutex> lock(mutex_);
    // With axis 1 on a bounded step and axis 2 on a plain jog, only axis 1 gets the source. Axes
    // count from 1, so slot 0 stays unused.
    for (int axis = 1; axis <= kAxisCount; ++axis)
        if ((mayMove & bitOf(axis)) && deadlines_[axis])
            haltedBy_[axis] = source;
}

void MoveRecord::Forget()
{
    std::lock_guard<std::mutex> lock(mutex_);
    moving_ = 0;
    deadlines_ = {};
    haltedBy_ = {};
}

bool MoveRecord::Overdue(int axis, const AxisReading& reading) const
{
    if (!AxisBusy(reading.statusByte) || !MayMove(axis))
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    const std::optional<Clock::time_point> bound = deadlines_.at(axis);
    // Without a bound, as for a plain jog, a move is never overdue.
    return bound && Clock::now() > *bound;
}

std::vector<AxisToWait> MoveRecord::TakeWaits(const std::vector<int>& axes,
                                              StopSource* haltedBefore)
{
    std::vector<AxisToWait> waits;
    *haltedBefore = StopSource::None;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const int axis : axes) {
        waits.push_back({axis, deadlines_[axis]});
        // The first halted axis in the caller's order names the source, yet the entries of all the
        // axes asked for are cleared.
        if (*haltedBefore == StopSource::None)
            *haltedBefore = haltedBy_[axis];
        haltedBy_[axis] = StopSource::None;
    }
    return waits;
}

void MoveRecord::Reported(const std::vector<int>& axes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const int axis : axes)
        haltedBy_[axis] = StopSource::None;
}

} // namespace vantik
