#pragma once

#include "StopSocket.h"

#include <QString>
#include <chrono>

namespace vantik {

// How asking the program that holds a device to send Stop came out.
struct HolderStop {
    enum class Result {
        Stopped,      // the holder has put E on the line
        NotDelivered, // the holder answered that its port could not take E (hung up, say)
        NoAnswer,     // the holder took the request and did not answer in time
        NoHolder,     // no program of ours to ask: none serves the device, the socket is one a
                      // holder left behind when it died, or it is not the holder's
    };
    Result result = Result::NoHolder;
    // The holder, for all but NoHolder: its process as the system reports it.
    qint64 pid = 0;
    QString program; // its name, empty when the system does not say
};

// Asks the program that holds devicePath, through its stop socket, to send Stop; waits up to
// limit for its answer. Only a holder of the same user or root is asked, and only the process
// that holds the device's lock, so that a socket put in its place cannot answer for it.
HolderStop AskHolderToStop(const QString& devicePath,
                           std::chrono::milliseconds limit = stop_socket::kAnswerLimit);

} // namespace vantik
