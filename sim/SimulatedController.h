#pragma once

#include "ControllerModel.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace vantik::sim {

// What the simulated controller does wrong on purpose, for tests and for trying by hand.
struct Faults {
    bool silent = false;             // read commands, answer nothing
    bool statusOneByte = false;      // a status reply is the status byte alone
    bool textWithoutCr = false;      // a text reply lacks its carriage return
    int splitChunkBytes = 0;         // write replies in pieces of this many bytes (0: whole)
    int splitPauseMs = 0;            // pause between the pieces
    QByteArray strayBeforeReply{};   // written once, before the next reply
    int replyDelayMs = 0;            // every reply this late, in order; commands taken on arrival
    QByteArray trailingAfterReply{}; // written straight after every reply, as part of it
    QByteArray garbledPosition{};    // a position reply carries these bytes instead of its number
};

struct ReceivedCommand {
    QByteArray text;                          // without the carriage return
    std::chrono::steady_clock::time_point at; // when its carriage return was read
};

// The controller model served on the master side of a pseudo-terminal by a thread of its own.
// The program under test opens the slave side as an ordinary serial device.
//
// Like a serial port, the device is free again once no program has it open: a program that
// died holding it (with its exclusive mode on, which a pseudo-terminal keeps while any
// descriptor of it is open, the controller's own included) does not keep the next one out.
class SimulatedController {
public:
    SimulatedController();
    ~SimulatedController();
    SimulatedController(const SimulatedController&) = delete;
    SimulatedController& operator=(const SimulatedController&) = delete;

    // The slave device, e.g. /dev/pts/7.
    QString devicePath() const;

    // Makes linkPath a symbolic link to devicePath(). Refuses to replace a link that points to
    // an existing device other than ours. Removed again by unpublish() and the destructor.
    bool publish(const QString& linkPath, QString* error);
    void unpublish();

    // Runs fn on the model under the serving thread's lock.
    void withModel(const std::function<void(ControllerModel&)>& fn);

    void setFaults(const Faults& faults);
    // Falls silent or answers again, leaving the other faults as they are.
    void setSilent(bool silent);
    // Sends every reply this late, leaving the other faults as they are.
    void setReplyDelay(int milliseconds);
    // Paces both directions at 9600 baud, 8N1 (about 1.04 ms a byte).
    void setPacedAt9600(bool paced);

    // Called from the serving thread after each command with what was answered.
    void setTrafficLogger(std::function<void(const QByteArray& command, const QByteArray& reply)>);

    // Called from the serving thread with what a record of the line keeps, and when:
    // "in <number> <command in hex> moving=<axes in motion after it, or ->" as a command's
    // carriage return is read, "out <its number> <reply in hex>" once the reply's last byte is
    // written, and "holders <pids, or ->" whenever the processes that have the device open
    // change (from a thread of its own, with the time of the change: the record's lines may
    // come out of the order of their times).
    using Recorder = std::function<void(std::chrono::steady_clock::time_point at,
                                        const QByteArray& event)>;
    void setRecorder(Recorder recorder);

    std::vector<ReceivedCommand> received() const;
    std::vector<QByteArray> receivedTexts() const;
    void clearReceived();
    // Waits until at least count commands have been received in all (since the last clear).
    bool waitForCommands(std::size_t count, std::chrono::milliseconds timeout) const;

    // Time at which the last byte of the latest reply was written to the pseudo-terminal.
    std::chrono::steady_clock::time_point lastReplyWrittenAt() const;

    // Closes the master side: the program's side hangs up and the /dev/pts node goes away; its
    // number stays taken until the controller is destroyed, so the port's link leads nowhere.
    void hangUp();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vantik::sim
