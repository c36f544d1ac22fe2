// Row 5: start-up time and peak memory of vantik-control against a bare window program.
//
// Neither program tells when it is up, and vantik-control must not carry code for the
// benchmark, so both are launched with the same probe plugin (see ShownProbe.cpp): it prints a
// monotonic time stamp once the first top-level window has been exposed and painted, and then
// quits the program. vantik-control fills the status and position before it shows its window,
// so that moment is also when the operator sees both; the probe prints the two texts, and they
// are checked. Start-up is that stamp less the time just before posix_spawn.
//
// Memory is the peak resident size when the window is shown (VmHWM, read by the probe). Not
// ru_maxrss from wait4: Linux carries the peak of the address space a child had before exec into
// it, and before exec a spawned child shares or copies this process's, so every program would
// weigh at least as much as the benchmark.

#include "Bench.h"
#include "Rows.h"
#include "Spawn.h"
#include "Stats.h"

#include <QFile>
#include <sys/wait.h>

namespace vantik::bench {
namespace {

using namespace std::chrono_literals;

struct Program {
    QString path;
    QStringList arguments;
};

struct Launch {
    double startUpMs = 0;
    double peakMiB = 0; // VmHWM when the window was shown
    QByteArray status;
    QByteArray position;
};

Launch launch(const Program& program, const Helpers& helpers)
{
    std::vector<QByteArray> env =
        InheritedEnvironment({"QT_PLUGIN_PATH=", "QT_QPA_GENERIC_PLUGINS="});
    env.push_back("QT_PLUGIN_PATH=" + QFile::encodeName(helpers.probePluginPath));
    env.push_back("QT_QPA_GENERIC_PLUGINS=benchshownprobe");
    // Standard error comes along: Qt's warnings are kept for a failure report.
    const Finished run = RunToExit(program.path, program.arguments, env, 30s);
    const std::string name = program.path.toStdString();

    // "shown <monotonic ns>\t<VmHWM kB>\t<status text>\t<position text>"
    QList<QByteArray> fields;
    for (const QByteArray& line : run.output.split('\n')) {
        if (line.startsWith("shown "))
            fields = line.mid(6).split('\t');
    }
    bool timeOk = false;
    bool peakOk = false;
    const qint64 shownNs = fields.size() == 4 ? fields[0].toLongLong(&timeOk) : 0;
    const qint64 peakKb = fields.size() == 4 ? fields[1].toLongLong(&peakOk) : 0;
    if (!timeOk || !peakOk || !WIFEXITED(run.waitStatus) || WEXITSTATUS(run.waitStatus) != 0)
        throw std::runtime_error(name + " did not report its window shown and exit: " +
                                 run.output.trimmed().right(300).toStdString());
    Launch result;
    result.startUpMs =
        Milliseconds(Clock::time_point(std::chrono::nanoseconds(shownNs)) - run.spawned);
    result.peakMiB = static_cast<double>(peakKb) / 1024.0;
    result.status = fields[2];
    result.position = fields[3];
    return result;
}

struct Figures {
    std::vector<double> ms, mib;
    void add(const Launch& l)
    {
        ms.push_back(l.startUpMs);
        mib.push_back(l.peakMiB);
    }
};

QString mib(double value)
{
    return QString::number(value, 'f', 1) + QStringLiteral(" MiB");
}

} // namespace

std::vector<Row> MeasureStartUp(const Counts& counts, const Helpers& helpers)
{
    ControllerOnPort1 station;

    const Program ours{helpers.vantikControl, {}};
    const Program bare{helpers.bareWindow, {}};
    const Program text{helpers.bareWindow, {QStringLiteral("--text")}};
    // Once each first, so that none pays alone for a cold page cache.
    for (const Program* p : {&bare, &text, &ours})
        launch(*p, helpers);
    Figures o, b, t;
    for (int i = 0; i < counts.launches; ++i) {
        b.add(launch(bare, helpers));
        t.add(launch(text, helpers));
        const Launch l = launch(ours, helpers);
        if (l.status != "Stoppage" || l.position != kPresetPosition)
            throw std::runtime_error("vantik-control showed its window without status and "
                                     "position: \"" +
                                     l.status.toStdString() + "\", \"" + l.position.toStdString() +
                                     "\"");
        o.add(l);
    }
    const double ratio = Median(o.ms) / Median(b.ms);
    const double memoryRatio = Median(o.mib) / Median(b.mib);
    return {
        {QStringLiteral("5. Start-up: process start → main window exposed and painted with "
                        "status and position filled, controller at full speed (%1 launches "
                        "each, alternating)")
             .arg(counts.launches),
         QStringLiteral("median %1, max %2").arg(Ms(Median(o.ms)), Ms(Maximum(o.ms))),
         QStringLiteral("bare window: median %1, max %2; window with one line of text: median "
                        "%3")
             .arg(Ms(Median(b.ms)), Ms(Maximum(b.ms)), Ms(Median(t.ms))),
         QStringLiteral("%1 bare; %2 the one-line window")
             .arg(Ratio(ratio), Ratio(Median(o.ms) / Median(t.ms))),
         QStringLiteral("≤ 1.2× bare, plus the exchanges' wire time (none at full speed)"),
         ratio <= 1.2 ? Verdict::Met : Verdict::Missed},
        {QStringLiteral("5. Peak resident memory of the same launches when the window is shown "
                        "(VmHWM)"),
         QStringLiteral("median %1").arg(mib(Median(o.mib))),
         QStringLiteral("bare window: median %1; window with one line of text: %2")
             .arg(mib(Median(b.mib)), mib(Median(t.mib))),
         QStringLiteral("%1 bare; %2 the one-line window")
             .arg(Ratio(memoryRatio), Ratio(Median(o.mib) / Median(t.mib))),
         QStringLiteral("≤ 1.2× bare"), memoryRatio <= 1.2 ? Verdict::Met : Verdict::Missed},
    };
}

} // namespace vantik::bench
