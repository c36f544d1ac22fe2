// vantik-bench: the link and the window measured side by side with their baselines in one run,
// printed as one Markdown table. --quick: small counts; exits 0 when every row was measured.

#include "Rows.h"
#include "Table.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <sys/prctl.h>

using namespace vantik::bench;

namespace {

QtMessageHandler qtHandler = nullptr;

// The offscreen platform cannot raise a window and says so each time one is shown.
void dropRaiseWarning(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message != QLatin1String("This plugin does not support raise()"))
        qtHandler(type, context, message);
}

} // namespace

int main(int argc, char* argv[])
{
    // The window is measured offscreen, and a desktop theme can hang it there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("QT_QPA_PLATFORMTHEME");
    // Inherited by the simulated controller's thread: its 9600-baud pacing sleeps a byte at a
    // time, and the default 50 µs slack on each sleep would make the line slower than 9600 baud.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    QApplication app(argc, argv);
    qtHandler = qInstallMessageHandler(dropRaiseWarning);

    const QStringList arguments = QCoreApplication::arguments();
    const bool quick = arguments.contains(QLatin1String("--quick"));
    // --only N: row N alone, for profiling it.
    const qsizetype onlyAt = arguments.indexOf(QLatin1String("--only"));
    const int only =
        onlyAt >= 0 && onlyAt + 1 < arguments.size() ? arguments[onlyAt + 1].toInt() : 0;
    const Counts counts = quick ? kQuickCounts : kFullCounts;
    const Helpers helpers{
        QStringLiteral(VANTIK_CONTROL_PATH),     QStringLiteral(BENCH_BARE_WINDOW_PATH),
        QStringLiteral(BENCH_PROBE_PLUGIN_PATH), QStringLiteral(BENCH_PYSERIAL_PEER),
        QStringLiteral("/usr/bin/python3"),      QStringLiteral(VANTIK_PATH),
        QStringLiteral(BENCH_PYSERIAL_STATUS),   QStringLiteral(VANTIK_PYTHON_MODULE_PATH),
        QStringLiteral(BENCH_PYTHON_STATUS),     QStringLiteral(BENCH_PYSERIAL_REFRESHES),
        QStringLiteral(VANTIK_TANGO_PATH),       QStringLiteral(BENCH_TANGO_ROW),
        QStringLiteral(BENCH_TANGO_AXES_ROW)};

    struct Measurement {
        const char* name;
        std::function<std::vector<Row>()> run;
    };
    const Measurement measurements[] = {
        {"1. Reply latency", [&] { return MeasureReplyLatency(counts); }},
        {"2. CPU of a wait", [&] { return MeasureWaitCpu(counts); }},
        {"3. Status polling", [&] { return MeasureStatusPolling(counts, helpers); }},
        {"4. Stop latency", [&] { return MeasureStopLatency(counts); }},
        {"5. Start-up and memory", [&] { return MeasureStartUp(counts, helpers); }},
        {"6. vantik status", [&] { return MeasureCommandStatus(counts, helpers); }},
        {"7. stage.status() in Python", [&] { return MeasurePythonStatus(counts, helpers); }},
        {"8. A wait over two axes", [&] { return MeasureAxesRound(counts); }},
        {"9. vantik-tango", [&] { return MeasureTango(counts, helpers); }},
        {"10. vantik-tango, six axes", [&] { return MeasureTangoAxes(counts, helpers); }},
    };
    std::vector<Row> rows;
    for (const Measurement& m : measurements) {
        if (only != 0 && std::atoi(m.name) != only)
            continue;
        std::fprintf(stderr, "vantik-bench: measuring %s\n", m.name);
        try {
            const std::vector<Row> measured = m.run();
            rows.insert(rows.end(), measured.begin(), measured.end());
        } catch (const std::exception& e) {
            rows.push_back(
                NotMeasured(QString::fromLatin1(m.name), QString::fromLocal8Bit(e.what())));
        }
    }

    const QByteArray table =
        FormatTable(DescribeRun(QStringLiteral(VANTIK_SOURCE_DIR), quick), rows).toUtf8();
    std::fwrite(table.constData(), 1, static_cast<size_t>(table.size()), stdout);
    for (const Row& row : rows) {
        if (row.verdict == Verdict::NotMeasured) {
            std::fprintf(stderr, "vantik-bench: not every row was measured\n");
            return 1;
        }
    }
    return 0;
}
