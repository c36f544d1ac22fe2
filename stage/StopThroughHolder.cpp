/*
 * Turns a failure to open a port into the outcome of a Stop asked of the program holding it. The
 * answer starts as the open failure, and the holder's reply then clears it, replaces it or adds to
 * it.
 */
#include "StopThroughHolder.h"

#include "DeviceHolders.h"
#include "HolderStop.h"

namespace vantik {
namespace {

QString holderText(const HolderStop& holder)
{
    return DescribeProcess(holder.pid, holder.program);
}

} // namespace

Failure HolderCouldNotStop(const QString& holder, const QString& device)
{
    // One arg call fills both places, so a "%2" inside a program name stays as text.
    return MakeFailure(FailureKind::StopNotDelivered,
                       QStringLiteral("Stop not delivered: %1, which holds %2, could not write it "
                                      "to the line: the axis may still move")
                           .arg(holder, device));
}

HolderStopAnswer StopThroughHolder(const Failure& openFailure)
{
    HolderStopAnswer answer;
    answer.failure = openFailure;
    if (openFailure.kind != FailureKind::PortInUse)
        return answer;
    const HolderStop holder = AskHolderToStop(openFailure.device);
    // Nobody to ask: the open failure goes back unchanged, with no holder note.
    if (holder.result == HolderStop::Result::NoHolder)
        return answer;
    answer.holder = HolderNote{holder.program, holder.pid, openFailure.device, {}};
    switch (holder.result) {
    case HolderStop::Result::Stopped:
        // An empty failure is what tells the caller that Stop went out.
        answer.failure.reset();
        answer.holder->message = QStringLiteral("Stop sent by %1, which holds %2")
                                     .arg(holderText(holder), openFailure.device);
        break;
    case HolderStop::Result::NotDelivered:
        answer.failure = HolderCouldNotStop(holderText(holder), openFailure.device);
        break;
    case HolderStop::Result::NoAnswer:
        // Still the port-in-use failure; only its holder text grows. Dividing as double keeps
        // fractions: a count of 1500 reads 1.5 s.
        answer.failure->holder = QStringLiteral("%1, which did not answer a Stop request within "
                                                "%2 s")
                                     .arg(holderText(holder))
                                     .arg(double(stop_socket::kAnswerLimit.count()) / 1000);
        break;
    case HolderStop::Result::NoHolder:
        break;
    }
    return answer;
}

} // namespace vantik
