#pragma once

#include "SimOptions.h"
#include "SimulatedController.h"
#include "SimulatorClaim.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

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

private:
    bool plugIn(QString* error);

    SimOptions options_;
    QString link_;
    Say say_;
    std::unique_ptr<SimulatorClaim> claim_;
    std::unique_ptr<SimulatedController> controller_;
    bool hungUp_ = false;
};

} // namespace vantik::sim
