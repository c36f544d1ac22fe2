// Row 9: vantik-tango. The line's queries a second while 1 and while 20 clients watch one axis;
// a Position read through Tango against stage.status() in one Python process; and the Stop
// command of a client to the E at the controller.

#include "Bench.h"
#include "Rows.h"
#include "Spawn.h"
#include "Stats.h"

#include <map>
#include <sys/wait.h>

namespace vantik::bench {
namespace {

using namespace std::chrono_literals;

// Reads a stamp printed by another process. It can be compared with times taken here because
// steady_clock on Linux reads CLOCK_MONOTONIC, which the processes of one machine share.
Clock::time_point monotonic(const QByteArray& nanoseconds)
{
    return Clock::time_point(std::chrono::nanoseconds(nanoseconds.toLongLong()));
}

} // namespace

// Runs the Python script to its end and only then works through its output. The watch and stop
// lines carry stamps, which are matched with the commands the simulated controller logged; the
// read and status lines carry durations. Throws when the script fails, when a stop has no E, or
// when one of the five series stays empty.
std::vector<Row> MeasureTango(const Counts& counts, const Helpers& helpers)
{
    ControllerOnPort1 station;
    std::vector<QByteArray> env = InheritedEnvironment({"PYTHONPATH=", "TANGO_HOST="});
    env.push_back("PYTHONPATH=" + helpers.pythonModulePath.toLocal8Bit());
    // Drops what was logged before the run, so that the log read below belongs to the script.
    station.controller.clearReceived();
    const Finished run =
        RunToExit(helpers.python,
                  {helpers.tangoRow, helpers.vantikTango, QString::number(counts.pythonCalls),
                   QString::number(counts.pythonRounds), QString::number(counts.tangoWatchSeconds)},
                  env, 600s);
    // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first.
    if (!WIFEXITED(run.waitStatus) || WEXITSTATUS(run.waitStatus) != 0)
        throw std::runtime_error("tango_row.py failed: " +
                                 run.output.trimmed().right(300).toStdString());
    const std::vector<sim::ReceivedCommand> received = station.controller.received();
    std::map<int, std::vector<double>> rates; // queries a second, by clients watching
    std::vector<double> reads, statuses, stops;
    // Takes "watch <clients> <from ns> <to ns>", "read <ns>", "status <ns>" and "stop <ns>"; lines
    // of another form are passed over. split gives one empty word for an empty line, so words[0]
    // exists.
    for (const QByteArray& line : run.output.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words[0] == "watch" && words.size() == 4) {
            const Clock::time_point from = monotonic(words[2]), to = monotonic(words[3]);
            // The window is half open, so a command on the border of two adjoining windows counts
            // once. 200 commands in a 10 s window give 20 a second.
            const auto queries =
                std::count_if(received.begin(), received.end(),
                              [&](const auto& c) { return c.at >= from && c.at < to; });
            rates[words[1].toInt()].push_back(queries /
                                              std::chrono::duration<double>(to - from).count());
        } else if (words[0] == "read" && words.size() == 2) {
            // Nanoseconds to milliseconds: 1500000 becomes 1.5.
            reads.push_back(words[1].toDouble() / 1e6);
        } else if (words[0] == "status" && words.size() == 2) {
            statuses.push_back(words[1].toDouble() / 1e6);
        } else if (words[0] == "stop" && words.size() == 2) {
            const Clock::time_point asked = monotonic(words[1]);
            // The first E at or after the request is taken as its answer; an E from an earlier
            // stop lies before the stamp and is skipped.
            const auto stop = std::find_if(received.begin(), received.end(), [&](const auto& c) {
                return c.at >= asked && c.text == "E";
            });
            if (stop == received.end())
                throw std::runtime_error("a Stop command put no E on the line");
            stops.push_back(std::chrono::duration<double, std::milli>(stop->at - asked).count());
        }
    }
    // Indexing the map makes an empty entry where no such line came, so missing lines are caught
    // here too. This must precede the ratios: Median gives 0 for no values, and they would divide
    // by it.
    if (rates[1].empty() || rates[20].empty() || reads.empty() || statuses.empty() || stops.empty())
        throw std::runtime_error("tango_row.py measured nothing: " +
                                 run.output.trimmed().right(300).toStdString());
    const double one = Median(rates[1]), twenty = Median(rates[20]);
    const double readRatio = Median(reads) / Median(statuses);
    const double stopMax = *std::max_element(stops.begin(), stops.end());
    // The first row passes at up to 1.1 times one client's rate: with 20 /s for one client, 22 /s
    // for twenty. The stop row is judged by its slowest stop, not its median.
    return {
        {QStringLiteral("9. vantik-tango: the line's queries a second while clients watch axis 1 "
                        "(subscribed to State, Position and Limit_switches, each reading Position "
                        "every 50 ms, the axis moving; %1 s windows, %2 rounds)")
             .arg(counts.tangoWatchSeconds)
             .arg(counts.pythonRounds),
         QStringLiteral("20 clients: %1 /s").arg(twenty, 0, 'f', 2),
         QStringLiteral("1 client: %1 /s").arg(one, 0, 'f', 2),
         QStringLiteral("%1 one client's").arg(Ratio(twenty / one)),
         QStringLiteral("≤ 1.1× one client's (the poll's own jitter)"),
         twenty <= one * 1.1 ? Verdict::Met : Verdict::Missed},
        {QStringLiteral("9. vantik-tango: a Position read through Tango, controller at full "
                        "speed (%1 reads in each of %2 rounds)")
             .arg(counts.pythonCalls)
             .arg(counts.pythonRounds),
         QStringLiteral("median %1, p99 %2").arg(Ms(Median(reads)), Ms(Quantile(reads, 0.99))),
         QStringLiteral("stage.status() in one process: median %1, p99 %2")
             .arg(Ms(Median(statuses)), Ms(Quantile(statuses, 0.99))),
         QStringLiteral("%1 stage.status()").arg(Ratio(readRatio)), QString(), Verdict::NoGoal},
        {QStringLiteral("9. vantik-tango: a client's Stop command → E at the controller, during "
                        "a move (%1 stops)")
             .arg(stops.size()),
         QStringLiteral("median %1, max %2").arg(Ms(Median(stops)), Ms(stopMax)), QString(),
         QString(), QStringLiteral("< 50 ms"), stopMax < 50 ? Verdict::Met : Verdict::Missed},
    };
}

} // namespace vantik::bench
