#pragma once

#include "Table.h"

#include <QString>
#include <vector>

namespace vantik::bench {

struct Counts {
    int exchanges;         // reply latency: per receive and per way of waiting
    int cpuExchanges;      // CPU of answered exchanges, per way of waiting
    int pollingRounds;     // status polling: rounds of the window and of the pyserial peer each
    int pollingRoundMs;    // length of one such round
    int jogs;              // stop latency: per line speed
    int launches;          // start-up: per program
    int commandRuns;       // vantik status: per program
    int pythonCalls;       // stage.status(): calls in one process
    int pythonRounds;      // and processes of each kind; vantik-tango: rounds
    int axesRounds;        // rounds of a wait over two axes
    int tangoWatchSeconds; // vantik-tango: each window of watching clients
    int tangoStops;        // vantik-tango, six axes: Stops during their moves
};

constexpr Counts kFullCounts{1000, 1000, 10, 2000, 200, 20, 50, 1000, 5, 500, 5, 20};
// Five polling rounds even when quick: the fewest that show a spread.
constexpr Counts kQuickCounts{40, 40, 5, 200, 8, 2, 3, 40, 1, 20, 1, 2};

// Where the benchmark finds its helpers: programs, the probe plugin, the peer script.
struct Helpers {
    QString vantikControl;
    QString bareWindow;
    QString probePluginPath; // a plugin directory with generic/ in it
    QString pyserialPeer;
    QString python;
    QString vantik;
    QString pyserialStatus;
    QString pythonModulePath; // for PYTHONPATH
    QString pythonStatus;
    QString pyserialRefreshes;
    QString vantikTango;
    QString tangoRow;
    QString tangoAxesRow;
};

std::vector<Row> MeasureReplyLatency(const Counts& counts);
std::vector<Row> MeasureWaitCpu(const Counts& counts);
std::vector<Row> MeasureStatusPolling(const Counts& counts, const Helpers& helpers);
std::vector<Row> MeasureStopLatency(const Counts& counts);
std::vector<Row> MeasureStartUp(const Counts& counts, const Helpers& helpers);
std::vector<Row> MeasureCommandStatus(const Counts& counts, const Helpers& helpers);
std::vector<Row> MeasurePythonStatus(const Counts& counts, const Helpers& helpers);
std::vector<Row> MeasureAxesRound(const Counts& counts);
std::vector<Row> MeasureTango(const Counts& counts, const Helpers& helpers);
std::vector<Row> MeasureTangoAxes(const Counts& counts, const Helpers& helpers);

} // namespace vantik::bench
