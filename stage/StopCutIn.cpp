#include "StopCutIn.h"

#include <utility>

namespace vantik {
namespace {

// The wanted check of this thread's StopCutIn, if one lives.
thread_local const std::function<bool()>* cutInCheck = nullptr;

// A reply awaited this long is late: an exchange at 9600 baud takes a few milliseconds.
constexpr std::chrono::milliseconds kLateReply{50};

} // namespace

StopCutIn::StopCutIn(std::function<bool()> wanted)
    : wanted_(std::move(wanted))
    , previous_(cutInCheck)
{
    cutInCheck = &wanted_;
}

StopCutIn::~StopCutIn()
{
    cutInCheck = previous_;
}

const std::function<bool()>* StopCutIn::OfThisThread()
{
    return cutInCheck;
}

const std::function<bool()>* CutInRecord::LateCheck() const
{
    return Late() ? cutInCheck : nullptr;
}

bool CutInRecord::Late() const
{
    return Clock::now() - commandSentAt_ >= kLateReply;
}

bool CutInRecord::TakeCover(std::uint64_t movesSent)
{
    return std::exchange(cutInAtMoves_, std::nullopt) == movesSent;
}

} // namespace vantik
