// Row 6: `vantik status` from process start to exit, against a pyserial script that makes the
// same exchanges on the same simulated controller and prints the same two facts.

#include "Bench.h"
#include "Rows.h"
#include "Spawn.h"
#include "Stats.h"

#include <sys/wait.h>

namespace vantik::bench {
namespace {

using namespace std::chrono_literals;

// The order counts: runOnce compares this list for equality, so a missing, extra or reordered
// command fails the run.
const std::vector<QByteArray> kStatusTraffic{"A1", "A1?IB", "A1?IA", "A1?S"};

double runOnce(sim::SimulatedController& controller, const QString& program,
               const QStringList& arguments)
{
    // Without this the list compared below would still hold the commands of the run before.
    controller.clearReceived();
    const Finished run = RunToExit(program, arguments, InheritedEnvironment(), 30s);
    const std::string name = program.toStdString();
    if (!WIFEXITED(run.waitStatus) || WEXITSTATUS(run.waitStatus) != 0 ||
        !run.output.contains("Stoppage") || !run.output.contains(kPresetPosition))
        throw std::runtime_error(name + " did not answer with the status and position: " +
                                 run.output.trimmed().right(300).toStdString());
    // A right answer is not enough: the time is comparable only if both programs made the same
    // exchanges.
    if (controller.receivedTexts() != kStatusTraffic)
        throw std::runtime_error(name + " did not make the status exchanges");
    // Runs from just before the spawn to the return of waitpid, so loading the program, or the
    // Python interpreter, is part of the figure.
    return Milliseconds(run.exited - run.spawned);
}

} // namespace

std::vector<Row> MeasureCommandStatus(const Counts& counts, const Helpers& helpers)
{
    ControllerOnPort1 station;

    const QStringList ours{QStringLiteral("status")};
    // The script gets the path of the port as its argument, while `vantik status` is given none.
    const QStringList peer{helpers.pyserialStatus, station.ports.linkPath(1)};
    // Once each first, so that neither pays alone for a cold page cache.
    runOnce(station.controller, helpers.vantik, ours);
    runOnce(station.controller, helpers.python, peer);
    std::vector<double> o, p;
    for (int i = 0; i < counts.commandRuns; ++i) {
        o.push_back(runOnce(station.controller, helpers.vantik, ours));
        p.push_back(runOnce(station.controller, helpers.python, peer));
    }
    // Below 1 means `vantik status` is faster: medians of 20 ms and 40 ms give 0.5, which is Met.
    // Equal medians give 1.0, still Met.
    const double ratio = Median(o) / Median(p);
    return {{QStringLiteral("6. `vantik status`: process start → exit, A1 and the three status "
                            "exchanges, controller at full speed (%1 runs each, alternating)")
                 .arg(counts.commandRuns),
             QStringLiteral("median %1, max %2").arg(Ms(Median(o)), Ms(Maximum(o))),
             QStringLiteral("pyserial script, same exchanges: median %1, max %2")
                 .arg(Ms(Median(p)), Ms(Maximum(p))),
             QStringLiteral("%1 the script").arg(Ratio(ratio)),
             QStringLiteral("no slower than the script"),
             ratio <= 1.0 ? Verdict::Met : Verdict::Missed}};
}

} // namespace vantik::bench
