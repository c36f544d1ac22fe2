/*
 * Rewrites answers when a Stop passes between two programs that want the same port. On the asking
 * side, a failed open becomes a request to the program that holds the port, and the holder's
 * result decides what is answered. On the holder's side, a command that such a request cut short
 * is reported as stopped. Both functions return the answer they were given when their case does
 * not apply.
 */
#include "HolderStopAnswers.h"

#include "ExitStatus.h"
#include "HolderStop.h"

namespace vantik::cli {
namespace {

QString holderText(const HolderStop& holder)
{
    return holder.program.isEmpty()
               ? QStringLiteral("process %1").arg(holder.pid)
               : QStringLiteral("%1 (process %2)").arg(holder.program).arg(holder.pid);
}

} // namespace

Answer StopThroughHolder(const Answer& openFailure)
{
    if (openFailure.errorKey != QLatin1String("port-in-use"))
        return openFailure;
    const HolderStop holder = AskHolderToStop(openFailure.device);
    // Starting from a copy means that what a case leaves alone stays as the failed open had it:
    // with NoHolder the error key, reason and exit status are all unchanged.
    Answer answer = openFailure;
    answer.holder = holder.program;
    answer.holderPid = holder.pid;
    switch (holder.result) {
    case HolderStop::Result::Stopped:
        answer.errorKey.clear();
        answer.message = QStringLiteral("Stop sent by %1, which holds %2")
                             .arg(holderText(holder), openFailure.device);
        answer.reason.clear();
        answer.exitStatus = exit_status::kSuccess;
        break;
    case HolderStop::Result::NotDelivered:
        answer.errorKey = QStringLiteral("stop-not-delivered");
        answer.message = QStringLiteral("Stop not delivered: %1, which holds %2, could not write "
                                        "it to the line: the axis may still move")
                             .arg(holderText(holder), openFailure.device);
        answer.device.clear();
        answer.reason.clear();
        answer.exitStatus = exit_status::kFailed;
        break;
    case HolderStop::Result::NoAnswer:
        // The outcome is unknown, so the port-in-use error stands and its reason is merely
        // extended. Dividing as a double keeps fractions: a count of 1500 reads 1.5, not 1.
        answer.reason += QStringLiteral("; held by %1, which did not answer a Stop request "
                                        "within %2 s")
                             .arg(holderText(holder))
                             .arg(double(stop_socket::kAnswerLimit.count()) / 1000);
        break;
    case HolderStop::Result::NoHolder:
        break;
    }
    return answer;
}

Answer StoppedForAnotherProgram(const Answer& ended)
{
    // A command that a signal ended keeps its answer, and so the exit status that names the
    // signal.
    if (ended.signal != 0)
        return ended;
    Answer answer;
    answer.command = ended.command;
    answer.axis = ended.axis;
    answer.reading = ended.reading;
    answer.profile = ended.profile;
    answer.errorKey = QStringLiteral("stopped");
    answer.message = QStringLiteral("Stop sent at another program's request");
    answer.exitStatus = exit_status::kFailed;
    return answer;
}

} // namespace vantik::cli
