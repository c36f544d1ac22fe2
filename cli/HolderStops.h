#pragma once

#include "StopService.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace vantik {
class Stage;
}

namespace vantik::cli {

// Stop requests that other programs send to this one while it holds the port, kept until the
// command's own thread writes E between two exchanges.
class HolderStops {
public:
    HolderStops();
    ~HolderStops();
    HolderStops(const HolderStops&) = delete;
    HolderStops& operator=(const HolderStops&) = delete;

    // For SerialPort::serveStopRequests; called on the service's thread.
    StopService::StopWanted handler();
    // Readable while a request waits: a wait that watches it wakes for one.
    int fd() const { return fd_; }
    // On the command's thread: one E for every request waiting, each told whether it went out.
    // True when one went out.
    bool WritePending(Stage& stage);
    // How many times WritePending has written E.
    std::uint64_t written() const;

private:
    int fd_ = -1;
    mutable std::mutex mutex_;
    std::vector<StopService::Reply> waiting_;
    std::uint64_t written_ = 0;
};

} // namespace vantik::cli
