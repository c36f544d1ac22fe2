// Row 8: a wait over two axes on one line, the controller paced at 9600 baud: how long one
// round of both axes' status polls takes, against what the line's bytes allow.

#include "Bench.h"
#include "Rows.h"
#include "StageSession.h"
#include "Stats.h"

namespace vantik::bench {
namespace {

// A1?IA and its CR, the status byte and its CR: a poll; one for each axis in a round.
constexpr int kPollBytes = 6 + 2;
constexpr int kAxes = 2;

} // namespace

std::vector<Row> MeasureAxesRound(const Counts& counts)
{
    ControllerOnPort1 station;
    station.controller.setPacedAt9600(true);
    station.controller.withModel([](sim::ControllerModel& model) {
        for (int axis = 1; axis <= kAxes; ++axis)
            model.axis(axis).busyForever = true;
    });
    StageSession session{LineChoice{}};
    if (session.Open())
        throw std::runtime_error("cannot open the simulated controller on port 1");
    for (int axis = 1; axis <= kAxes; ++axis)
        if (!session.Connect(axis).ok())
            throw std::runtime_error("cannot connect the simulated axes");
    station.controller.clearReceived();

    // The wait asks whether it is called off once a round: the time between two asks is a round.
    std::vector<double> rounds;
    Clock::time_point last{};
    WaitRequest request;
    request.refreshInterval = std::chrono::hours(1); // polls only
    request.cancelled = [&] {
        const Clock::time_point now = Clock::now();
        if (last != Clock::time_point{})
            rounds.push_back(Milliseconds(now - last));
        last = now;
        return static_cast<int>(rounds.size()) >= counts.axesRounds;
    };
    session.WaitAll({1, 2}, request);
    const std::vector<QByteArray> traffic = station.controller.receivedTexts();
    const auto polls = std::count_if(traffic.begin(), traffic.end(),
                                     [](const QByteArray& c) { return c.endsWith("?IA"); });
    if (polls < kAxes * counts.axesRounds)
        throw std::runtime_error("the wait did not poll both axes in every round");

    const double limitMs = 1000.0 * kAxes * kPollBytes / kLineBytesPerSecond;
    const double median = Median(rounds);
    return {{QStringLiteral("8. A wait over two axes, controller paced at 9600 baud: one round "
                            "of A1?IA and A2?IA with their replies (%1 rounds)")
                 .arg(counts.axesRounds),
             QStringLiteral("median %1, p99 %2").arg(Ms(median), Ms(Quantile(rounds, 0.99))),
             QStringLiteral("line's limit %1 (%2 bytes at 960 B/s)")
                 .arg(Ms(limitMs))
                 .arg(kAxes * kPollBytes),
             QStringLiteral("%1 of the limit").arg(limitMs / median, 0, 'f', 3),
             QStringLiteral("≥ 0.95 of the limit"),
             limitMs / median >= 0.95 ? Verdict::Met : Verdict::Missed}};
}

} // namespace vantik::bench
