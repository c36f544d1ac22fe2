#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace vantik {

// While it lives, the calls of the thread that made it ask wanted every few milliseconds while
// they wait on the line (for their turn, or for a reply that is late). Once it says true while
// a move of ours may run, or one that a wait of ours watches (another program's), Stop goes out
// at once, after the last byte of the command before it:
// the exchange goes on, and what comes is still its reply. A call it cut in on that is
// not called off ends as one that this program's Stop ended; the Stop the caller then sends on
// its way out is that one, unless a move went out since. For a caller whose signal must reach
// a slow controller within a fraction of the reply limit.
class StopCutIn {
public:
    explicit StopCutIn(std::function<bool()> wanted);
    ~StopCutIn();
    StopCutIn(const StopCutIn&) = delete;
    StopCutIn& operator=(const StopCutIn&) = delete;

    // The wanted check of the StopCutIn living on the calling thread; null when none does.
    static const std::function<bool()>* OfThisThread();

private:
    std::function<bool()> wanted_;
    const std::function<bool()>* previous_;
};

// What one line keeps of the cut-in rule, in the turn of whatever drives its link: when the
// reply awaited is late enough for Stop to cut in, and whether a Stop that cut in still stands
// for the caller's own.
class CutInRecord {
public:
    using Clock = std::chrono::steady_clock;

    // Before each command of the stage.
    void CommandSent() { commandSentAt_ = Clock::now(); }
    // While the reply to it is awaited: the calling thread's StopCutIn check once the reply is
    // late, else null. A prompt reply lets the caller's Stop go out after it, between exchanges.
    const std::function<bool()>* LateCheck() const;
    // Whether the reply awaited is late, whoever's check may then cut in.
    bool Late() const;
    // A cut-in Stop reached the line when movesSent moves had gone out.
    void Written(std::uint64_t movesSent) { cutInAtMoves_ = movesSent; }
    // Whether a cut-in Stop went out and no move has followed it (movesSent now).
    bool Covers(std::uint64_t movesSent) const { return cutInAtMoves_ == movesSent; }
    // As Covers, for the one own Stop that it stands for; afterwards none does.
    bool TakeCover(std::uint64_t movesSent);

private:
    Clock::time_point commandSentAt_;
    std::optional<std::uint64_t> cutInAtMoves_;
};

} // namespace vantik
