#pragma once

#include "StopCutIn.h"

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace vantik {

// Turns SIGTERM, SIGHUP, SIGINT and SIGQUIT into a call on the event thread, made when events
// are next dispatched: never inside an exchange, whose command and reply a Stop written from
// the handler would garble. A signal that was ignored when the program started (nohup, a
// background job) stays ignored. Handlers revert to the default in programs started from here.
// Its Stop need not wait for the exchange under way, though: until the call is made, a
// StopCutIn of this thread wants Stop, which a late reply's wait puts on the line at once
// (StageCutIn). One at a time per process.
class TerminationSignals : public QObject {
public:
    explicit TerminationSignals(std::function<void()> onSignal, QObject* parent = nullptr);
    ~TerminationSignals() override;

private:
    void drain();
    // A signal has come whose call has not been made yet.
    bool pending() const;

    std::function<void()> onSignal_;
    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    StopCutIn stopWhilePending_{[this] { return pending(); }};
};

} // namespace vantik
