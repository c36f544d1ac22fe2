#pragma once

#include "Message.h"
#include "SerialPort.h"

namespace vantik {

enum class LinkError {
    None,
    PortNotOpened,  // openError says why
    NoStatusReply,  // also when the line broke during the wait
    NoTextReply,    // likewise
    BadStatusReply, // an answer that is not one status byte and its carriage return
    BadTextReply,   // a text reply that is not what was asked for (a position that is no number)
    NotReady,       // the link had failed before: nothing was sent or read
};

// How an operation of the link ended. A failure other than NotReady has just broken the link,
// and box is what the window shows for it (empty text: no box, as for a missing port).
struct LinkResult {
    LinkError error = LinkError::None;
    Message box;
    PortOpenError openError; // for PortNotOpened

    bool ok() const { return error == LinkError::None; }
    // A failure that happened now, as against one that found the link already broken.
    bool brokeTheLink() const { return !ok() && error != LinkError::NotReady; }
};

} // namespace vantik
