#pragma once

#include <QString>
#include <QStringView>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <string>

// A second, deliberately plain reading of numbers that the fuzzers hold the program's against:
// drop the ignored characters first and parse afterwards, and let the C library convert. Slow
// and obvious rather than fast.
namespace vantik::fuzz {

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// How many characters at the front of s form a number (0 when none do).
inline std::size_t numberPrefix(const std::string& s)
{
    std::size_t i = 0;
    std::size_t mantissa = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    for (; i < s.size() && isDigit(s[i]); ++i)
        ++mantissa;
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && isDigit(s[i]); ++i)
            ++mantissa;
    }
    if (mantissa == 0)
        return 0;
    std::size_t end = i;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        const std::size_t digitsFrom = i;
        while (i < s.size() && isDigit(s[i]))
            ++i;
        if (i > digitsFrom)
            end = i;
    }
    return end;
}

// Non-ASCII characters never belong to a number: they become one that does not either.
inline std::string ascii(QStringView text, bool dropIgnored)
{
    std::string s;
    for (QChar c : text) {
        if (dropIgnored && (c == u' ' || c == u'\t' || c == u'\n'))
            continue;
        s.push_back(c.unicode() < 0x80 ? char(c.unicode()) : '#');
    }
    return s;
}

inline double ReferenceValue(QStringView text)
{
    std::string s = ascii(text, true);
    s.resize(numberPrefix(s));
    if (s.empty())
        return 0.0;
    for (char& c : s) {
        if (c == 'D' || c == 'd')
            c = 'e';
    }
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return strtod_l(s.c_str(), nullptr, c);
}

inline bool ReferenceNumeric(QStringView text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first] == u' ')
        ++first;
    while (last > first && text[last - 1] == u' ')
        --last;
    const std::string core = ascii(text.sliced(first, last - first), false);
    return !core.empty() && numberPrefix(core) == core.size();
}

// Nearest integer, a half to the even one, saturated to the 32-bit range; NaN gives 0.
inline std::int32_t ReferenceRound(double v)
{
    constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t highest = std::numeric_limits<std::int32_t>::max();
    if (std::isnan(v))
        return 0;
    if (v >= highest)
        return highest;
    if (v <= lowest)
        return lowest;
    const double whole = std::floor(v);
    const double fraction = v - whole; // exact at these magnitudes
    std::int64_t r = static_cast<std::int64_t>(whole);
    if (fraction > 0.5 || (fraction == 0.5 && (r & 1) != 0))
        ++r;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(r, lowest, highest));
}

// The same value, and zeros of the same sign.
inline bool SameDouble(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

} // namespace vantik::fuzz
