#pragma once

#include "DeviceIdentity.h"

#include <QByteArray>
#include <chrono>
#include <optional>

namespace vantik {

// A reply that the link gave up waiting for and that the controller may still send. Replies name
// no axis: one axis's position reads as well as another's, so until this one has come, or the
// line has been quiet until quietBy, the reply to a new query cannot be told from it.
struct OwedReply {
    std::chrono::steady_clock::time_point quietBy;
    // A status reply of which no byte had come: its carriage return is the one after its byte
    // (which may itself be 13). Any other reply ends at its next carriage return.
    bool statusByteDue = false;

    // Takes the bytes that came next; whether they end the reply.
    bool EndedBy(const QByteArray& bytes);
};

// The replies owed on each device, for the whole process: every later open of the device, by the
// same link or another, waits for its reply too. A reply owed on a device that has since been
// closed and opened may have come meanwhile, unseen: then only quietBy ends the wait. A node
// made afresh under the same name (a line plugged in again) owes nothing.
void NoteOwedReply(const DeviceIdentity& device, const OwedReply& owed);
// None once quietBy has passed.
std::optional<OwedReply> OwedReplyOn(const DeviceIdentity& device);
void ForgetOwedReply(const DeviceIdentity& device);

} // namespace vantik
