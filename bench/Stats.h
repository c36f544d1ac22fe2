#pragma once

#include <QString>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace vantik::bench {

using Clock = std::chrono::steady_clock;

inline double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Nearest-rank quantile, q from 0 to 1; 0 for no values.
inline double Quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

inline double Median(std::vector<double> values)
{
    return Quantile(std::move(values), 0.5);
}

inline double Maximum(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

inline double Minimum(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

// The spread of a row's rounds, to stand beside their median: "min 32.41, max 32.60".
inline QString Spread(const std::vector<double>& values, int decimals)
{
    return QStringLiteral("min %1, max %2")
        .arg(Minimum(values), 0, 'f', decimals)
        .arg(Maximum(values), 0, 'f', decimals);
}

// Milliseconds for the table: three decimals below 10 ms, one above.
inline QString Ms(double ms)
{
    return QString::number(ms, 'f', std::abs(ms) < 10 ? 3 : 1) + QStringLiteral(" ms");
}

inline QString Ratio(double ratio)
{
    return QString::number(ratio, 'f', 2) + QStringLiteral("×");
}

} // namespace vantik::bench
