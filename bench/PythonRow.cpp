// Row 7: stage.status() called over and over in one Python process, against a pyserial script
// that makes the same exchanges over and over in one process, on the same simulated controller.

#include "Bench.h"
#include "CoresKeptBusy.h"
#include "Rows.h"
#include "Spawn.h"
#include "Stats.h"

#include <sys/wait.h>

namespace vantik::bench {
namespace {

using namespace std::chrono_literals;

const std::vector<QByteArray> kRefresh{"A1?IB", "A1?IA", "A1?S"};

// The time of each call, from the process's own lines; checks the traffic and the answer.
std::vector<double> callTimes(sim::SimulatedController& controller, const QString& program,
                              const QStringList& arguments, const std::vector<QByteArray>& env,
                              int calls)
{
    controller.clearReceived();
    const Finished run = RunToExit(program, arguments, env, 120s);
    const std::string name = arguments.value(0).toStdString();
    const QList<QByteArray> lines = run.output.trimmed().split('\n');
    const QByteArray answer = QByteArray("Stoppage ") + kPresetPosition;
    if (!WIFEXITED(run.waitStatus) || WEXITSTATUS(run.waitStatus) != 0 ||
        lines.size() != calls + 1 || lines.last() != answer)
        throw std::runtime_error(name + " did not read the status and position: " +
                                 run.output.trimmed().right(300).toStdString());
    // Connecting, then the calls: the axis select and one refresh more than the calls.
    std::vector<QByteArray> expected{"A1"};
    for (int i = 0; i <= calls; ++i)
        expected.insert(expected.end(), kRefresh.begin(), kRefresh.end());
    if (controller.receivedTexts() != expected)
        throw std::runtime_error(name + " did not make the status exchanges");
    std::vector<double> times;
    for (int i = 0; i < calls; ++i)
        times.push_back(lines[i].toDouble() / 1e6);
    return times;
}

// One row: the calls of both kinds of process, rounds alternating, and each round's ratio.
Row statusRow(const Helpers& helpers, const QString& load, int calls, int rounds)
{
    ControllerOnPort1 station;
    std::vector<QByteArray> env = InheritedEnvironment({"PYTHONPATH="});
    env.push_back("PYTHONPATH=" + helpers.pythonModulePath.toLocal8Bit());
    const QStringList ours{helpers.pythonStatus, QString::number(calls)};
    const QStringList peer{helpers.pyserialRefreshes, station.ports.linkPath(1),
                           QString::number(calls)};
    std::vector<double> o, p, ratios;
    for (int round = 0; round < rounds; ++round) {
        const std::vector<double> a =
            callTimes(station.controller, helpers.python, ours, env, calls);
        const std::vector<double> b =
            callTimes(station.controller, helpers.python, peer, env, calls);
        o.insert(o.end(), a.begin(), a.end());
        p.insert(p.end(), b.begin(), b.end());
        ratios.push_back(Median(a) / Median(b));
    }
    const double ratio = Median(o) / Median(p);
    return {QStringLiteral("7. `stage.status()` in Python: one call, its A1?IB, A1?IA and A1?S, "
                           "controller at full speed, %1 (%2 calls in each of %3 processes, "
                           "alternating)")
                .arg(load)
                .arg(calls)
                .arg(rounds),
            QStringLiteral("median %1, p99 %2").arg(Ms(Median(o)), Ms(Quantile(o, 0.99))),
            QStringLiteral("pyserial, same exchanges in one process: median %1, p99 %2")
                .arg(Ms(Median(p)), Ms(Quantile(p, 0.99))),
            QStringLiteral("%1 pyserial (rounds: %2)").arg(Ratio(ratio), Spread(ratios, 2)),
            QStringLiteral("no slower than pyserial"),
            ratio <= 1.0 ? Verdict::Met : Verdict::Missed};
}

} // namespace

std::vector<Row> MeasurePythonStatus(const Counts& counts, const Helpers& helpers)
{
    std::vector<Row> rows{statusRow(helpers, QStringLiteral("on an otherwise idle machine"),
                                    counts.pythonCalls, counts.pythonRounds)};
    const CoresKeptBusy busy;
    // Under load a whole process may share its core with a spinner or not, and one round's
    // ratio ranges from a third to twice: four times the rounds, each of half the calls.
    rows.push_back(statusRow(
        helpers, QStringLiteral("every core kept busy by %1 spinning processes").arg(busy.count()),
        std::max(1, counts.pythonCalls / 2), 4 * counts.pythonRounds));
    return rows;
}

} // namespace vantik::bench
