/*
 * Turns measured rows into a Markdown table headed by the machine, date, commit and mode of the
 * run. DescribeRun gathers that heading from /proc/cpuinfo, the clock and two git queries, with a
 * placeholder text where the CPU or the commit cannot be found. FormatTable then joins the heading
 * and the rows, escaping the free text of the cells on the way. Nothing is kept between calls but
 * a compiled pattern, so the two can be called in any order.
 */
#include "Table.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <thread>

namespace vantik::bench {
namespace {

QString cpuModel()
{
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    if (!cpuinfo.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("unknown CPU");
    // Multiline, so that ^ and $ match at the lines of the file; the first match is taken, which
    // is the first processor listed.
    static const QRegularExpression modelLine(QStringLiteral("^model name\\s*:\\s*(.*)$"),
                                              QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = modelLine.match(QString::fromUtf8(cpuinfo.readAll()));
    return match.hasMatch() ? match.captured(1).trimmed() : QStringLiteral("unknown CPU");
}

// Output of a read-only git command, or empty when there is no git or no repository.
QString git(const QString& sourceDirectory, const QStringList& arguments)
{
    QProcess process;
    // Optional locks off: others work in the same tree, and a status must not hold the index.
    process.start(QStringLiteral("git"), QStringList{QStringLiteral("--no-optional-locks"),
                                                     QStringLiteral("-C"), sourceDirectory} +
                                             arguments);
    // waitForFinished is also false when git could not be started, so a missing program, a run
    // over 10 s, a crash and a non-zero exit all come back as the empty string.
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString cell(QString text)
{
    // A bare | would end the cell early: "a|b" becomes "a\|b".
    return text.replace(QLatin1Char('|'), QLatin1String("\\|"));
}

QString verdictText(Verdict verdict)
{
    switch (verdict) {
    case Verdict::NotMeasured:
        return QStringLiteral("NOT MEASURED");
    case Verdict::Met:
        return QStringLiteral("met");
    case Verdict::Missed:
        return QStringLiteral("**missed**");
    case Verdict::NoGoal:
        break;
    }
    return QStringLiteral("–");
}

} // namespace

Row NotMeasured(const QString& what, const QString& why)
{
    return {what,      QStringLiteral("not measured: ") + why,
            QString(), QString(),
            QString(), Verdict::NotMeasured};
}

RunInfo DescribeRun(const QString& sourceDirectory, bool quick)
{
    RunInfo run;
    run.machine =
        QStringLiteral("%1, %2 cores").arg(cpuModel()).arg(std::thread::hardware_concurrency());
    run.date = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'"));
    run.commit = git(sourceDirectory, {QStringLiteral("rev-parse"), QStringLiteral("--short"),
                                       QStringLiteral("HEAD")});
    // An empty hash means that git gave no answer. Otherwise a line from status marks the commit
    // as changed; untracked files do not count.
    if (run.commit.isEmpty()) {
        run.commit = QStringLiteral("unknown");
    } else if (!git(sourceDirectory, {QStringLiteral("status"), QStringLiteral("--porcelain"),
                                      QStringLiteral("--untracked-files=no")})
                    .isEmpty()) {
        run.commit += QStringLiteral(" with uncommitted changes");
    }
    run.mode = quick ? QStringLiteral("quick (small counts: figures are not results)")
                     : QStringLiteral("full");
    return run;
}

QString FormatTable(const RunInfo& run, const std::vector<Row>& rows)
{
    QString out;
    out += QStringLiteral("Machine: %1  \nDate: %2  \nCommit: %3  \nMode: %4\n\n")
               .arg(run.machine, run.date, run.commit, run.mode);
    out += QStringLiteral("| Measurement | Ours | Baseline, same run | Ours vs baseline | Goal | "
                          "Goal met |\n|---|---|---|---|---|---|\n");
    for (const Row& row : rows) {
        // One arg call with all the texts fills the places in a single pass, so a "%1" inside a
        // cell is not replaced in its turn.
        out += QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 |\n")
                   .arg(cell(row.what), cell(row.ours), cell(row.baseline), cell(row.versus),
                        cell(row.goal), verdictText(row.verdict));
    }
    return out;
}

} // namespace vantik::bench
