/*
 * Runs one simulated controller behind a link and swaps in a fresh one when the line is plugged
 * back in. start() opens the record and takes the claim, then plugIn() builds, sets up and
 * publishes a controller; toggleLine() uses the same plugIn() after a hang-up. Switched faults are
 * kept in options_.faults as well as sent to the controller, so a fresh line starts with them. The
 * traffic logger reports through say_, while the recorder and the switches write to the record
 * file under recordMutex_.
 */
#include "PublishedController.h"

#include "CrashCleanup.h"
#include "TrafficLog.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace vantik::sim {

PublishedController::PublishedController(SimOptions options, QString link, Say say)
    : options_(std::move(options))
    , link_(std::move(link))
    , say_(std::move(say))
{
}

// The order mirrors the setup: the link goes first, then the crash handler's note of it, the
// controller and the claim. The file is closed last because the controller's recorder writes to it
// through this object.
PublishedController::~PublishedController()
{
    if (controller_) {
        controller_->setTrafficLogger({});
        controller_->unpublish();
    }
    SetLinkToRemove(QString(), QString());
    controller_.reset();
    claim_.reset();
    if (record_)
        std::fclose(record_);
}

bool PublishedController::start(QString* error)
{
    if (!options_.recordPath.isEmpty()) {
        // Append mode keeps the records of earlier runs. The file is opened before plugIn(), which
        // installs a recorder only when record_ is set.
        record_ = std::fopen(QFile::encodeName(options_.recordPath).constData(), "ae");
        if (!record_) {
            *error = QStringLiteral("cannot write %1: %2")
                         .arg(options_.recordPath, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    // Claimed before the link exists, so that nobody finds the link without its claim.
    claim_ = SimulatorClaim::Take(link_, QString(), error);
    if (!claim_ || !plugIn(error))
        return false;
    // Said after plugIn() has announced the device and the link, so whoever reads this line knows
    // the link is in place.
    say_("pid " + QByteArray::number(::getpid()));
    return true;
}

void PublishedController::toggleSilence()
{
    options_.faults.silent = !options_.faults.silent;
    // Before start() there is no controller yet; plugIn() then passes the stored flag on.
    if (controller_)
        controller_->setSilent(options_.faults.silent);
    say_(options_.faults.silent ? "silent on" : "silent off");
    recordNow(options_.faults.silent ? "fault silent on" : "fault silent off");
}

bool PublishedController::toggleLine(QString* error)
{
    // If plugging in fails, hungUp_ stays true and the next call tries again. The hung-up
    // controller is kept until then, since plugIn() copies the stage from it.
    if (hungUp_)
        return plugIn(error);
    controller_->hangUp();
    hungUp_ = true;
    say_("hung up");
    recordNow("hung-up");
    return true;
}

bool PublishedController::control(const QByteArray& line, QString* error)
{
    const QList<QByteArray> words = line.simplified().split(' ');
    // value() gives an empty word past the end of the list, so short lines need no check of their
    // own here.
    const QByteArray& what = words.value(0);
    const QByteArray& value = words.value(1);
    bool ok = words.size() == 2;
    if (what == "line" && words.size() == 1)
        return toggleLine(error);
    if (what == "silent" && ok && (value == "on" || value == "off")) {
        // Repeating the present state succeeds without a second message or record entry.
        if (options_.faults.silent != (value == "on"))
            toggleSilence();
        return true;
    }
    // A word without any hex digit, such as "zz", decodes to nothing and falls through to the
    // error at the end.
    if (what == "stray" && ok && !QByteArray::fromHex(value).isEmpty()) {
        options_.faults.strayBeforeReply = QByteArray::fromHex(value);
        controller_->setFaults(options_.faults);
        // Once, as on the command line: not again with the next switch or a fresh line.
        options_.faults.strayBeforeReply.clear();
        say_("stray " + value);
        recordNow("fault stray " + value);
        return true;
    }
    // This overwrites ok, which from here on tells whether the second word is a number; the word
    // count is therefore tested again below. The number is milliseconds for "late" and an axis for
    // "busy".
    const int number = value.toInt(&ok);
    if (what == "late" && words.size() == 2 && ok && number >= 0) {
        options_.faults.replyDelayMs = number;
        controller_->setReplyDelay(number);
        say_("late " + value);
        recordNow("fault late " + value);
        return true;
    }
    const QByteArray& state = words.value(2);
    if (what == "busy" && words.size() == 3 && ok && number >= 1 &&
        number <= ControllerModel::kAxes && (state == "on" || state == "off")) {
        controller_->withModel(
            [&](ControllerModel& model) { model.axis(number).busyForever = state == "on"; });
        say_("busy " + value + ' ' + state);
        recordNow("fault busy " + value + ' ' + state);
        return true;
    }
    *error = QStringLiteral("not a switch: %1").arg(QString::fromLocal8Bit(line));
    return false;
}

void PublishedController::record(std::chrono::steady_clock::time_point at,
                                 const QByteArray& event)
{
    // Lines come from the recorder as well as from the switches, and the lock keeps each one
    // whole. Times are seconds on the steady clock, not time of day: an event at 12.5 s is written
    // as "12.500000 hung-up".
    std::lock_guard<std::mutex> lock(recordMutex_);
    if (!record_)
        return;
    const double seconds = std::chrono::duration<double>(at.time_since_epoch()).count();
    std::fprintf(record_, "%.6f %s\n", seconds, event.constData());
    std::fflush(record_);
}

void PublishedController::recordNow(const QByteArray& event)
{
    record(std::chrono::steady_clock::now(), event);
}

// Works on a separate controller until it is published, so a failure on the way leaves controller_
// and hungUp_ as they were.
bool PublishedController::plugIn(QString* error)
{
    auto fresh = std::make_unique<SimulatedController>();
    if (controller_) {
        // The whole model is copied, moves included. Their start and end are points in time, so an
        // axis under way at the hang-up keeps moving while the line is out.
        ControllerModel stage;
        controller_->withModel([&](ControllerModel& model) { stage = model; });
        fresh->withModel([&](ControllerModel& model) { model = stage; });
        // Those went once, before the first reply of the run.
        options_.faults.strayBeforeReply.clear();
    } else {
        fresh->withModel([&](ControllerModel& model) {
            // axis() throws for a number outside 1 to 6; ReadSimOptions lets none through.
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
    // Before the link exists: a program that opens it at once has its first command logged.
    const Say say = say_;
    fresh->setTrafficLogger([say](const QByteArray& command, const QByteArray& reply) {
        say(DescribeExchange(command, reply));
    });
    if (record_) {
        recordNow("device " + fresh->devicePath().toLocal8Bit());
        fresh->setRecorder([this](std::chrono::steady_clock::time_point at,
                                  const QByteArray& event) { record(at, event); });
    }
    if (!fresh->publish(link_, error))
        return false;
    // The crash handler removes the link only if it leads to the device named here, so each fresh
    // device has to be announced.
    SetLinkToRemove(link_, fresh->devicePath());
    say_("device " + fresh->devicePath().toLocal8Bit());
    say_("link " + link_.toLocal8Bit());
    // The one it replaces goes now, and its terminal's number with it.
    controller_ = std::move(fresh);
    hungUp_ = false;
    return true;
}

} // namespace vantik::sim
