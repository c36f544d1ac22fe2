#include "NumberReading.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace vantik {
namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}
bool isIgnored(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n';
}

// Where a number starts at the front of text and how far it reaches, in the characters of
// text. The number itself is appended to normalised in the form from_chars reads.
qsizetype scanNumber(QStringView text, bool skipIgnored, std::string* normalised)
{
    qsizetype i = 0;
    auto skip = [&] {
        while (skipIgnored && i < text.size() && isIgnored(text[i]))
            ++i;
    };
    auto digits = [&] {
        qsizetype count = 0;
        for (skip(); i < text.size() && isDigit(text[i]); skip(), ++count)
            normalised->push_back(char(text[i++].unicode()));
        return count;
    };
    const std::size_t start = normalised->size();
    skip();
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        if (text[i] == u'-')
            normalised->push_back('-');
        ++i;
    }
    qsizetype mantissa = digits();
    if (i < text.size() && text[i] == u'.') {
        normalised->push_back('.');
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) {
        normalised->resize(start);
        return 0;
    }
    qsizetype end = i;
    const std::size_t beforeExponent = normalised->size();
    if (i < text.size() && (text[i].toUpper() == u'E' || text[i].toUpper() == u'D')) {
        ++i;
        skip();
        normalised->push_back('e');
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
            normalised->push_back(char(text[i++].unicode()));
        if (digits() > 0)
            end = i;
        else
            normalised->resize(beforeExponent);
    }
    return end;
}

// For a number from_chars could not hold: positive when its magnitude is at least 1 (so it
// overflowed), otherwise it underflowed. number has a nonzero digit, or it would have fitted.
long long decimalOrder(const std::string& number)
{
    const std::size_t e = number.find('e');
    const std::string mantissa = number.substr(0, e);
    const std::size_t dot = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t firstNonZero = mantissa.find_first_of("123456789");
    long long order =
        firstNonZero < dot ? (long long)(dot - firstNonZero) : -(long long)(firstNonZero - dot - 1);
    if (e != std::string::npos) {
        long long exponent = 0;
        const char* begin = number.data() + e + 1 + (number[e + 1] == '+');
        if (std::from_chars(begin, number.data() + number.size(), exponent).ec != std::errc())
            exponent =
                *begin == '-' ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
        // An exponent this far out decides alone; bounded so that the sum cannot overflow.
        order += std::clamp<long long>(exponent, std::numeric_limits<int>::min(),
                                       std::numeric_limits<int>::max());
    }
    return order;
}

} // namespace

double NumberValue(QStringView text)
{
    std::string number;
    if (scanNumber(text, true, &number) == 0)
        return 0.0;
    double value = 0.0;
    const auto ec = std::from_chars(number.data(), number.data() + number.size(), value).ec;
    if (ec == std::errc::result_out_of_range) {
        const bool negative = number.front() == '-';
        if (decimalOrder(number) <= 0)
            return negative ? -0.0 : 0.0;
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    }
    return value;
}

bool IsNumeric(QStringView text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first] == u' ')
        ++first;
    while (last > first && text[last - 1] == u' ')
        --last;
    const QStringView core = text.sliced(first, last - first);
    std::string ignored;
    return !core.isEmpty() && scanNumber(core, false, &ignored) == core.size();
}

std::int32_t RoundToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double low = std::numeric_limits<std::int32_t>::min();
    constexpr double high = std::numeric_limits<std::int32_t>::max();
    // nearbyint in the default rounding mode sends halves to the even neighbour.
    const double rounded = std::nearbyint(value);
    if (rounded <= low)
        return std::numeric_limits<std::int32_t>::min();
    if (rounded >= high)
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(rounded);
}

} // namespace vantik
