#pragma once

#include <QString>
#include <vector>

namespace vantik::bench {

enum class Verdict { NotMeasured, Met, Missed, NoGoal };

// One line of the table: a figure of ours next to its baseline, measured in the same run.
struct Row {
    QString what;
    QString ours;
    QString baseline;
    QString versus; // ours against the baseline (a ratio or a fraction)
    QString goal;
    Verdict verdict = Verdict::NotMeasured;
};

// A line for a measurement that could not be taken, with the reason where the figures go.
Row NotMeasured(const QString& what, const QString& why);

struct RunInfo {
    QString machine;
    QString date;
    QString commit;
    QString mode;
};

RunInfo DescribeRun(const QString& sourceDirectory, bool quick);

// The whole table as Markdown, ready to paste into RESULTS.md.
QString FormatTable(const RunInfo& run, const std::vector<Row>& rows);

} // namespace vantik::bench
