#pragma once

#include "TangoHeaders.h"

namespace vantik::tango {

// Without a database, Tango 9.3's admin device publishes its heartbeat as
// tango://host:port/dserver/<server>#dbase=no.heartbeat, but tells each subscriber that the
// channel is tango://host:port/dserver/<server>, without the suffix. The subscriber's filter
// then never matches, it takes the server for gone after 12 s (API_EventTimeout), and the client
// library fails soon after. This names the channel as the heartbeat is published, so that the
// heartbeat reaches every subscriber. Call it once the server is initialised, before clients come.
void NameHeartbeatChannelAsPublished(Tango::Util& util);

} // namespace vantik::tango
