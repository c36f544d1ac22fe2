#pragma once

#include "SimOptions.h"
#include "SimulatedController.h"
#include "SimulatorClaim.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>

namespace vantik::sim {

// The simulated controller behind a port link for the whole of a vantik-sim run. It claims the
// link, publishes the controller, logs its traffic, and can pull its line and plug a fresh one
// in with the stage as it was, as a cable pulled and put back. The link and the claim go with
// it.
class PublishedController {
public:
    using Say = std::function<void(const QByteArray& line)>;

    PublishedController(SimOptions options, QString link, Say say);
    ~PublishedController();
    PublishedController(const PublishedController&) = delete;
    PublishedController& operator=(const PublishedController&) = delete;

    // Claims the link and publishes the first controller; false with the reason otherwise.
    bool start(QString* error);
    void toggleSilence();
    // Hangs the line up, or plugs a fresh one in after a hang-up.
    bool toggleLine(QString* error);
    // One line of the --control switches; false with the reason when it is not one.
    bool control(const QByteArray& line, QString* error);

private:
    bool plugIn(QString* error);
    void record(std::chrono::steady_clock::time_point at, const QByteArray& event);
    void recordNow(const QByteArray& event);

    SimOptions options_;
    QString link_;
    Say say_;
    std::unique_ptr<SimulatorClaim> claim_;
    std::unique_ptr<SimulatedController> controller_;
    bool hungUp_ = false;
    std::mutex recordMutex_;
    std::FILE* record_ = nullptr;
};

} // namespace vantik::sim
