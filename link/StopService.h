#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace vantik {

// Serves Stop requests from other programs of the same user or root, for as long as it
// lives, on the stop socket of the device its owner holds (see StopSocketPaths). Create it
// once the port is open and locked, destroy it when the port closes. The socket takes only
// Stop: anything else a client sends is refused and the connection dropped.
//
// A request is handed to the owner on the service's own thread; the owner writes E between
// two of its exchanges and then says whether E reached the port. The client is answered if
// that comes within its wait. When no socket can be made (another user's file in the way,
// say), the owner works on and clients find nobody to ask.
class StopService {
public:
    // Says whether E reached the port; from any thread, at most once, also after the service
    // is gone (it is then a no-op).
    using Reply = std::function<void(bool reachedPort)>;
    // For an owner whose exchanges run on another thread: it must return at once, and reply
    // once E has gone out (or could not).
    using StopWanted = std::function<void(Reply reply)>;

    StopService(const QString& devicePath, StopWanted stopWanted);
    // Stops serving and removes the socket, if it is still this service's.
    ~StopService();
    StopService(const StopService&) = delete;
    StopService& operator=(const StopService&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vantik
