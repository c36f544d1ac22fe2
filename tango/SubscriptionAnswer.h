#pragma once

#include "TangoHeaders.h"

namespace vantik::tango {

// Mends two faults of Tango 9.3 in the admin device's answer to a client that subscribes to
// events, so that events reach every client for as long as it stays:
// - Without a database, the heartbeat is published as tango://host:port/dserver/<server>#dbase=no
//   .heartbeat, but the answer names the channel without the suffix: the client's filter never
//   matches, it takes the server for gone after 12 s (API_EventTimeout), and its library fails
//   soon after. The answer names the channel as the heartbeat is published.
// - Listening on 0.0.0.0, the answer gives the event endpoints as tcp://0.0.0.0:PORT, which a
//   client elsewhere cannot reach. The answer gives them on each of this machine's addresses,
//   among which the client takes the first it reaches.
// - On an IPv6 address the events go over 127.0.0.1, which a client elsewhere cannot reach: its
//   subscription is refused (API_EventChannelNotExported, on which Taurus polls) rather than left to time out and crash.
// Call it once the server is initialised, before clients come.
void MendSubscriptionAnswers(Tango::Util& util);

} // namespace vantik::tango
