/*
 * Keeps one simulated controller reachable through a port link and swaps it for a fresh one on
 * demand. After start() has taken the claim, plugIn() builds, configures and publishes a
 * controller; toggleLine() then alternates between hanging it up and calling plugIn() again. The
 * options are kept here, so a replacement gets the current faults.
 */
#include "PublishedController.h"

#include "CrashCleanup.h"
#include "TrafficLog.h"

#include <unistd.h>

namespace vantik::sim {

PublishedController::PublishedController(SimOptions options, QString link, Say say)
    : options_(std::move(options))
    , link_(std::move(link))
    , say_(std::move(say))
{
}

PublishedController::~PublishedController()
{
    // The link is removed while the crash handler still knows it, and the claim is given up last,
    // after the link.
    if (controller_) {
        controller_->setTrafficLogger({});
        controller_->unpublish();
    }
    SetLinkToRemove(QString(), QString());
    controller_.reset();
    claim_.reset();
}

bool PublishedController::start(QString* error)
{
    // Claimed before the link exists, so that nobody finds the link without its claim.
    claim_ = SimulatorClaim::Take(link_, QString(), error);
    if (!claim_ || !plugIn(error))
        return false;
    say_("pid " + QByteArray::number(::getpid()));
    return true;
}

void PublishedController::toggleSilence()
{
    // Kept in the options for the next plugIn(). setSilent() is used because setFaults() would arm
    // the stray bytes again.
    options_.faults.silent = !options_.faults.silent;
    if (controller_)
        controller_->setSilent(options_.faults.silent);
    say_(options_.faults.silent ? "silent on" : "silent off");
}

bool PublishedController::toggleLine(QString* error)
{
    // A plugIn() that fails leaves hungUp_ set, so the next call tries again.
    if (hungUp_)
        return plugIn(error);
    controller_->hangUp();
    hungUp_ = true;
    say_("hung up");
    return true;
}

bool PublishedController::plugIn(QString* error)
{
    auto fresh = std::make_unique<SimulatedController>();
    if (controller_) {
        ControllerModel stage;
        controller_->withModel([&](ControllerModel& model) { stage = model; });
        fresh->withModel([&](ControllerModel& model) { model = stage; });
        // Those went once, before the first reply of the run.
        options_.faults.strayBeforeReply.clear();
    } else {
        fresh->withModel([&](ControllerModel& model) {
            for (int axis : options_.absentAxes)
                model.axis(axis).present = false;
            for (int axis : options_.busyAxes)
                model.axis(axis).busyForever = true;
        });
    }
    fresh->setFaults(options_.faults);
    fresh->setPacedAt9600(options_.paced);
    if (!claim_->setDevice(fresh->devicePath())) {
        *error = QStringLiteral("cannot record the device beside %1").arg(link_);
        return false;
    }
    // From here the link leads to the new device, so the replaced controller's destructor, which
    // removes only a link to its own device, leaves it alone.
    if (!fresh->publish(link_, error))
        return false;
    SetLinkToRemove(link_, fresh->devicePath());
    say_("device " + fresh->devicePath().toLocal8Bit());
    say_("link " + link_.toLocal8Bit());
    // The logger is called on the controller's serving thread, so say_ runs there too.
    const Say say = say_;
    fresh->setTrafficLogger([say](const QByteArray& command, const QByteArray& reply) {
        say(DescribeExchange(command, reply));
    });
    // The one it replaces goes now, and its terminal's number with it.
    controller_ = std::move(fresh);
    hungUp_ = false;
    return true;
}

} // namespace vantik::sim
