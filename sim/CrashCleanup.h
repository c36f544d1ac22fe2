#pragma once

#include <QString>

namespace vantik::sim {

// A fatal signal (a crash, an abort from an uncaught exception in any thread, a limit or timer
// signal nobody waits for) would end vantik-sim with its port link in place. These handlers
// remove the link, when it still leads to the device named last, then let the signal do what
// it did before: die, dump core, or reach the sanitizer's own handler.
void RemoveLinkOnFatalSignals();

// The link published and its device; an empty link: none to remove.
void SetLinkToRemove(const QString& link, const QString& device);

} // namespace vantik::sim
