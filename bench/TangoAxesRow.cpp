// Row 10: vantik-tango with six axes moving at 9600 baud and twenty subscribed clients: each
// axis's Position refreshes a second as the clients receive them, the line's use against its
// limit, and a client's Stop to the E at the controller.

#include "Bench.h"
#include "Rows.h"
#include "Spawn.h"
#include "Stats.h"

#include <map>
#include <mutex>
#include <sys/wait.h>

namespace vantik::bench {
namespace {

using namespace std::chrono_literals;

// The helper is not told this number: it sets how many axes must report events, which axes are
// rated, and the division of the line's limit.
constexpr int kAxes = 6;
constexpr int kClients = 20;
// E and its CR on the wire.
constexpr double kStopWireMs = 2 * 1000 / kLineBytesPerSecond;

// One command and its reply as the traffic logger saw them; these give the line's use and the
// longest exchange a Stop may have to wait for.
struct Exchange {
    Clock::time_point at; // when the reply had gone out
    int bytes = 0;        // the command, its CR and the reply
};

// Reads a time stamp printed by the helper process. On Linux steady_clock counts from the same
// start in each process, so the result compares directly with times taken here. Text that is no
// number gives 0, the same value as an unset time.
Clock::time_point monotonic(const QByteArray& nanoseconds)
{
    return Clock::time_point(std::chrono::nanoseconds(nanoseconds.toLongLong()));
}

} // namespace

// Runs the helper script as one process, then sets the times it prints (the window, each Stop)
// against what the simulated controller recorded here, so both sides must use the monotonic clock.
std::vector<Row> MeasureTangoAxes(const Counts& counts, const Helpers& helpers)
{
    ControllerOnPort1 station;
    // Without pacing the controller answers at full speed, and shares of 960 B/s would mean
    // nothing.
    station.controller.setPacedAt9600(true);
    std::mutex mutex;
    std::vector<Exchange> exchanges;
    station.controller.setTrafficLogger([&](const QByteArray& command, const QByteArray& reply) {
        const std::lock_guard lock(mutex);
        // For A1?IA that is 5 + 1 bytes, plus the reply's.
        exchanges.push_back({Clock::now(), int(command.size() + 1 + reply.size())});
    });
    // TANGO_HOST names a Tango database; taken out, the caller's setting does not reach the
    // helper.
    std::vector<QByteArray> env = InheritedEnvironment({"TANGO_HOST="});
    const Finished run =
        RunToExit(helpers.python,
                  {helpers.tangoAxesRow, helpers.vantikTango, QString::number(kClients),
                   QString::number(counts.tangoWatchSeconds), QString::number(counts.tangoStops)},
                  env, 600s);
    // The logger refers to mutex and exchanges, which are destroyed before station, so it must not
    // outlast them.
    station.controller.setTrafficLogger({});
    if (!WIFEXITED(run.waitStatus) || WEXITSTATUS(run.waitStatus) != 0)
        throw std::runtime_error("tango_six_axes.py failed: " +
                                 run.output.trimmed().right(300).toStdString());

    const std::vector<sim::ReceivedCommand> received = station.controller.received();
    Clock::time_point from{}, to{};
    std::map<int, std::vector<double>> events; // by axis, each client's count
    std::vector<Clock::time_point> stopsAsked;
    // The output holds standard error too, so lines of another form are passed over. An empty line
    // still splits into one empty word, which keeps words[0] valid.
    for (const QByteArray& line : run.output.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words[0] == "window" && words.size() == 3) {
            from = monotonic(words[1]);
            to = monotonic(words[2]);
        } else if (words[0] == "events" && words.size() == 4) {
            events[words[2].toInt()].push_back(words[3].toDouble());
        } else if (words[0] == "stop" && words.size() == 2) {
            stopsAsked.push_back(monotonic(words[1]));
        }
    }
    if (from == Clock::time_point{} || int(events.size()) != kAxes || stopsAsked.empty())
        throw std::runtime_error("tango_six_axes.py measured nothing: " +
                                 run.output.trimmed().right(300).toStdString());
    const double seconds = std::chrono::duration<double>(to - from).count();

    // Refreshes: the slowest client's events of each axis, and the position queries behind them.
    QStringList perAxis;
    // Above any real rate, so the first axis replaces it.
    double slowest = 1e9;
    int queries = 0;
    for (int axis = 1; axis <= kAxes; ++axis) {
        // The client with the fewest events decides: 30 events in a 5 s window are 6 /s.
        const double rate = Minimum(events[axis]) / seconds;
        slowest = std::min(slowest, rate);
        perAxis << QString::number(rate, 'f', 2);
        const QByteArray query = "A" + QByteArray::number(axis) + "?S";
        queries += int(std::count_if(received.begin(), received.end(), [&](const auto& c) {
            return c.at >= from && c.at < to && c.text == query;
        }));
    }
    int bytes = 0, longest = 0;
    {
        const std::lock_guard lock(mutex);
        // The longest of the polls a Stop may find on the line, not the start of a move.
        for (const Exchange& e : exchanges) {
            // The same half-open window as for the queries, so that bytes and refreshes cover the
            // same span.
            if (e.at >= from && e.at < to) {
                bytes += e.bytes;
                longest = std::max(longest, e.bytes);
            }
        }
    }
    // 4500 bytes in 5 s are 900 B/s, 0.9375 of the limit.
    const double use = bytes / seconds / kLineBytesPerSecond;
    // The most a line this busy allows: its bytes a second over the bytes of one refresh.
    const double bytesPerRefresh = queries ? double(bytes) / queries : 0;
    // 4500 bytes over 150 queries are 30 bytes a refresh, other traffic included; 960 / 30 / 6
    // gives 5.33 /s an axis. With no queries both figures stay 0 instead of dividing by zero.
    const double limit = bytesPerRefresh ? kLineBytesPerSecond / bytesPerRefresh / kAxes : 0;

    std::vector<double> stops;
    for (const Clock::time_point asked : stopsAsked) {
        // Takes the first E at or after the request, which relies on the commands being in order
        // of arrival.
        const auto stop = std::find_if(received.begin(), received.end(), [&](const auto& c) {
            return c.at >= asked && c.text == "E";
        });
        if (stop == received.end())
            throw std::runtime_error("a Stop command put no E on the line");
        // E's own 2.083 ms on the wire are taken off: an E recorded 10 ms after the request counts
        // as 7.917 ms.
        stops.push_back(Milliseconds(stop->at - asked) - kStopWireMs);
    }
    const double exchangeMs = 1000 * longest / kLineBytesPerSecond;
    // A longest exchange of 16 bytes takes 16.667 ms, so the bound is 21.667 ms. The slowest Stop
    // is held against it, not the median.
    const double stopBound = exchangeMs + 5;

    const QString what =
        QStringLiteral("10. vantik-tango, six axes moving at 9600 baud, %1 clients "
                       "subscribed to their Position events: ")
            .arg(kClients);
    return {
        {what + QStringLiteral("each axis's refreshes a second as the slowest client receives "
                               "them (%1 s window)")
                    .arg(counts.tangoWatchSeconds),
         QStringLiteral("axes 1–6: %1 /s").arg(perAxis.join(QStringLiteral(", "))),
         QStringLiteral("line's limit %1 /s an axis (%2 bytes a refresh at 960 B/s)")
             .arg(limit, 0, 'f', 2)
             .arg(bytesPerRefresh, 0, 'f', 1),
         QStringLiteral("slowest %1 of the limit").arg(limit ? slowest / limit : 0, 0, 'f', 3),
         QStringLiteral("every axis ≥ 5 /s"), slowest >= 5 ? Verdict::Met : Verdict::Missed},
        {what + QStringLiteral("the line's bytes a second, both ways, while they move"),
         QStringLiteral("%1 B/s").arg(bytes / seconds, 0, 'f', 1),
         QStringLiteral("limit 960 B/s (9600 baud, 10 bits a byte)"),
         QStringLiteral("%1 of the limit").arg(use, 0, 'f', 3),
         QStringLiteral("≥ 0.9 of the limit"), use >= 0.9 ? Verdict::Met : Verdict::Missed},
        {what + QStringLiteral("a client's Stop command → whole E at the controller (%1 stops)")
                    .arg(stops.size()),
         QStringLiteral("median %1, max %2 beyond E's %3 on the wire")
             .arg(Ms(Median(stops)), Ms(Maximum(stops)), Ms(kStopWireMs)),
         QStringLiteral("one exchange's wire time %1 (%2 bytes)").arg(Ms(exchangeMs)).arg(longest),
         QStringLiteral("max %1 of the bound, %2")
             .arg(Maximum(stops) / stopBound, 0, 'f', 2)
             .arg(Ms(stopBound)),
         QStringLiteral("≤ one exchange's wire time + 5 ms"),
         Maximum(stops) <= stopBound ? Verdict::Met : Verdict::Missed},
    };
}

} // namespace vantik::bench
