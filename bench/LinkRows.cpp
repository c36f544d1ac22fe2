// Rows 1 and 2: how soon the link notices a reply, and what its waits cost the machine, each
// against the busy loop on the bytes waiting.

#include "Bench.h"
#include "BusyLoop.h"
#include "Rows.h"
#include "Stats.h"

#include <sys/resource.h>
#include <thread>

namespace vantik::bench {
namespace {

using namespace std::chrono_literals;

enum class Reply { Status, Text };

QByteArray query(Reply reply)
{
    return reply == Reply::Status ? QByteArrayLiteral("A1?IA") : QByteArrayLiteral("A1?S");
}

// One exchange; returns the moment the reply was in the caller's hands.
using Exchange = Clock::time_point (*)(LinkStation&, Reply);

// Makes one exchange through the link. The clock is read before the result is checked, so the
// check adds nothing to the time.
Clock::time_point viaLink(LinkStation& s, Reply reply)
{
    s.link.SendCommand(QString::fromLatin1(query(reply)));
    std::int16_t status = 0;
    QString text;
    const bool ok =
        (reply == Reply::Status ? s.link.ReceiveStatus(status) : s.link.ReceiveText(text)).ok();
    const Clock::time_point inHand = Clock::now();
    if (!ok)
        throw std::runtime_error("the simulated controller did not answer the link");
    return inHand;
}

// Makes the same exchange on the link's own port but past the link, so the CR is added here. The
// deadline uses the link's reply limit, which gives both ways of waiting the same time to succeed.
Clock::time_point viaBusyLoop(LinkStation& s, Reply reply)
{
    s.port.write(query(reply) + '\r');
    const Clock::time_point deadline = Clock::now() + ControllerLink::kReplyLimit;
    std::uint8_t status = 0;
    QByteArray text;
    const bool ok = reply == Reply::Status ? BusyReceiveStatus(s.port, deadline, status)
                                           : BusyReceiveText(s.port, deadline, text);
    const Clock::time_point inHand = Clock::now();
    if (!ok)
        throw std::runtime_error("the simulated controller did not answer the busy loop");
    return inHand;
}

// From the controller's last reply byte written to the reply in hand. The controller notes the
// time just after its write returns, so a quick reader can be back before the note is made.
double replyLatencyMs(LinkStation& s, Exchange exchange, Reply reply)
{
    // Read before the command goes out: a later value that differs from this one must belong to
    // this exchange.
    const Clock::time_point before = s.controller.lastReplyWrittenAt();
    const Clock::time_point inHand = exchange(s, reply);
    Clock::time_point written = s.controller.lastReplyWrittenAt();
    // Waits up to a second for the controller's note to change. Taking the old value would measure
    // from the previous reply and make the latency far too long.
    for (const Clock::time_point giveUp = Clock::now() + 1s; written == before;
         written = s.controller.lastReplyWrittenAt()) {
        if (Clock::now() > giveUp)
            throw std::runtime_error("the simulated controller noted no reply");
        std::this_thread::yield();
    }
    // Can come out slightly negative: a reply in hand at 10.00 ms whose write is noted at 10.01 ms
    // gives -0.01.
    return Milliseconds(inHand - written);
}

// User and system time of the calling thread added up, in milliseconds: 1 s and 500000 µs count as
// 1500.
double threadCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// CPU and wall time of some work. Costs can be summed over several stretches before the share is
// worked out, so the share is that of the totals and not a mean of shares.
struct Cost {
    double cpuMs = 0;
    double wallMs = 0;
    Cost& operator+=(const Cost& other)
    {
        cpuMs += other.cpuMs;
        wallMs += other.wallMs;
        return *this;
    }
    QString text() const
    {
        // 20 ms of CPU in 2000 ms of wall time prints as 1.00 %. The wall time must not be zero.
        return QStringLiteral("CPU %1 in %2 wall (%3 %)")
            .arg(Ms(cpuMs), Ms(wallMs), QString::number(100 * cpuMs / wallMs, 'f', 2));
    }
};

// CPU of this thread only: the simulated controller's thread is not ours to count.
template <typename Work> Cost cost(Work&& work)
{
    const double cpu = threadCpuMs();
    const Clock::time_point start = Clock::now();
    work();
    // Braced initialisers are evaluated left to right, so the CPU time is read before the clock,
    // just as it was at the start.
    return {threadCpuMs() - cpu, Milliseconds(Clock::now() - start)};
}

} // namespace

std::vector<Row> MeasureReplyLatency(const Counts& counts)
{
    LinkStation s;
    std::vector<Row> rows;
    for (const Reply reply : {Reply::Status, Reply::Text}) {
        // Exchanges whose times are not kept, so that first-use costs stay out of the samples for
        // this kind of reply.
        for (int i = 0; i < 20; ++i) {
            viaLink(s, reply);
            viaBusyLoop(s, reply);
        }
        std::vector<double> ours;
        std::vector<double> busy;
        // Alternated, so that both see the same machine at the same moments.
        for (int i = 0; i < counts.exchanges; ++i) {
            ours.push_back(replyLatencyMs(s, viaLink, reply));
            busy.push_back(replyLatencyMs(s, viaBusyLoop, reply));
        }
        const double oursMedian = Median(ours);
        const double busyMedian = Median(busy);
        const double ratio = oursMedian / busyMedian;
        // Both conditions must hold. Medians of 0.06 ms and 0.05 ms give a ratio of 1.2 and pass;
        // 0.25 ms and 0.20 ms give 1.25 but miss the 0.2 ms bound.
        const bool met = ratio <= 1.5 && oursMedian < 0.2;
        rows.push_back(
            {QStringLiteral("1. Reply latency, %1: last byte written → returned (%2 exchanges)")
                 .arg(reply == Reply::Status ? QStringLiteral("ReceiveStatus")
                                             : QStringLiteral("ReceiveText"))
                 .arg(counts.exchanges),
             QStringLiteral("median %1, p99 %2").arg(Ms(oursMedian), Ms(Quantile(ours, 0.99))),
             QStringLiteral("busy loop on bytesWaiting(): median %1, p99 %2")
                 .arg(Ms(busyMedian), Ms(Quantile(busy, 0.99))),
             Ratio(ratio), QStringLiteral("median ≤ 1.5× busy loop and < 0.2 ms"),
             met ? Verdict::Met : Verdict::Missed});
    }
    if (!s.link.bLinkReady())
        throw std::runtime_error("the link failed during the exchanges");
    return rows;
}

std::vector<Row> MeasureWaitCpu(const Counts& counts)
{
    LinkStation s;
    std::vector<Row> rows;

    // A controller that does not reply makes each receive wait out its whole limit, so the two
    // costs below cover waits that end in a timeout.
    sim::Faults silent;
    silent.silent = true;
    s.controller.setFaults(silent);
    s.link.SendCommand(QStringLiteral("A1?IA"));
    std::int16_t status = 0;
    const Cost oursTimeout = cost([&] {
        if (s.link.ReceiveStatus(status).ok())
            throw std::runtime_error("a silent controller answered");
    });
    // Sent on the port directly, as the busy receive also goes past the link. Writing it before
    // cost() starts keeps the send out of the figure, as with the link's command above.
    s.port.write("A1?IA\r");
    const Cost busyTimeout = cost([&] {
        std::uint8_t busyStatus = 0;
        if (BusyReceiveStatus(s.port, Clock::now() + ControllerLink::kReplyLimit, busyStatus))
            throw std::runtime_error("a silent controller answered");
    });
    // Default faults make the controller answer again. The exchanges below depend on it, since
    // viaLink and viaBusyLoop throw when no reply comes.
    s.controller.setFaults({});
    if (!s.link.OpenPort(0).ok())
        throw std::runtime_error("cannot reopen the simulated controller");

    // A share of wall time, not a percentage: 10 ms of CPU in a 2000 ms wait is 0.005 and meets
    // the goal of less than 0.01.
    const double oursShare = oursTimeout.cpuMs / oursTimeout.wallMs;
    rows.push_back({QStringLiteral("2. CPU of a wait: one ReceiveStatus timing out (controller "
                                   "silent, 2 s limit)"),
                    oursTimeout.text(), QStringLiteral("busy loop: ") + busyTimeout.text(),
                    QStringLiteral("%1 % of the busy loop's CPU")
                        .arg(100 * oursTimeout.cpuMs / busyTimeout.cpuMs, 0, 'g', 2),
                    QStringLiteral("CPU < 1 % of the wait's wall time"),
                    oursShare < 0.01 ? Verdict::Met : Verdict::Missed});

    Cost ours;
    Cost busy;
    // Link and busy loop take turns in two halves, so that a slow change in the machine does not
    // fall on one of them alone.
    for (int half = 0; half < 2; ++half) {
        // The second half takes the remainder, so an odd count is kept whole: 41 exchanges run as
        // 20 and 21.
        const int n =
            half == 0 ? counts.cpuExchanges / 2 : counts.cpuExchanges - counts.cpuExchanges / 2;
        ours += cost([&] {
            for (int i = 0; i < n; ++i)
                viaLink(s, Reply::Status);
        });
        busy += cost([&] {
            for (int i = 0; i < n; ++i)
                viaBusyLoop(s, Reply::Status);
        });
    }
    rows.push_back({QStringLiteral("2. CPU of %1 answered exchanges (A1?IA and ReceiveStatus)")
                        .arg(counts.cpuExchanges),
                    ours.text(), QStringLiteral("busy loop: ") + busy.text(),
                    QStringLiteral("%1 the busy loop's CPU").arg(Ratio(ours.cpuMs / busy.cpuMs)),
                    QString(), Verdict::NoGoal});
    if (!s.link.bLinkReady())
        throw std::runtime_error("the link failed during the exchanges");
    return rows;
}

} // namespace vantik::bench
