// The number reading, the rounding and the field check against arbitrary text.
//
// Every input is read three ways (Latin-1, UTF-8 and UTF-16), so that control characters,
// characters beyond Latin-1 and broken encodings all reach the reading. The first eight bytes
// are also taken as a double for the rounding, NaNs and subnormals included.

#include "CommandSet.h"
#include "FieldRules.h"
#include "NumberReading.h"
#include "Reference.h"

#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

using namespace vantik;
using namespace vantik::fuzz;

namespace {

[[noreturn]] void broken(const char* property, const QString& text, double value = 0)
{
    std::fprintf(stderr, "property broken: %s\ntext (UTF-16 code units):", property);
    for (QChar c : text)
        std::fprintf(stderr, " %04x", c.unicode());
    std::fprintf(stderr, "\nvalue %a (%.17g)\n", value, value);
    std::abort();
}

struct Range {
    std::int32_t low;
    std::int32_t high;
};

// The ranges the program checks its fields against, and the widest and narrowest there are.
constexpr Range kRanges[] = {
    {10, 9999},          // initial speed
    {1, 9999},           // acceleration rate
    {1, 999999},         // driving speed
    {0, 8000000},        // step
    {-8000000, 8000000}, // position preset
    {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()},
    {0, 0},
};

bool onlyNumberCharacters(const QString& text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0 || u >= 0x80 || !std::strchr(" +-0123456789EeDd", char(u)))
            return false;
    }
    return true;
}

bool printableAscii(const QByteArray& bytes)
{
    for (char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        if (u < 0x20 || u >= 0x7F)
            return false;
    }
    return true;
}

void checkRounding(double value, const QString& text)
{
    if (RoundToInt32(value) != ReferenceRound(value))
        broken("RoundToInt32 is the nearest 32-bit integer, half to even, saturated", text, value);
}

void checkText(const QString& text)
{
    const double value = NumberValue(text);
    if (std::isnan(value))
        broken("NumberValue is never NaN", text, value);
    if (!SameDouble(value, ReferenceValue(text)))
        broken("NumberValue is the value of the longest leading number", text, value);
    const bool numeric = IsNumeric(text);
    if (numeric != ReferenceNumeric(text))
        broken("IsNumeric holds when the whole text, bar blanks around it, is a number", text,
               value);
    checkRounding(value, text);
    if (PositionValue(text) != ReferenceRound(value))
        broken("PositionValue is the rounded value", text, value);

    const bool hasControl = std::any_of(
        text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
    for (const Range& r : kRanges) {
        const bool accepted = NumberAccepted(text, r.low, r.high);
        const bool expected =
            numeric && !hasControl && !text.contains(u'.') && value >= r.low && value <= r.high;
        if (accepted != expected)
            broken("NumberAccepted is the four conditions and no control character", text, value);
        if (!accepted)
            continue;
        if (!onlyNumberCharacters(text))
            broken("an accepted text holds nothing but blanks, signs, digits and exponents", text,
                   value);
        // What the link puts on the wire, the accepted text in every slot that takes one.
        const SpeedProfile profile{text, text, text};
        for (const QString& command : {command::StepMove(1, profile, text, Direction::Plus),
                                       command::ContinuousJog(6, profile, Direction::Minus),
                                       command::OriginReturn(3, profile)}) {
            const QByteArray wire = command.toLatin1();
            if (!printableAscii(wire) || QString::fromLatin1(wire) != command ||
                !wire.contains(text.toLatin1()))
                broken("a command built from an accepted text is printable ASCII, text as typed",
                       text, value);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const auto length = static_cast<qsizetype>(size);
    checkText(QString::fromLatin1(bytes, length));
    checkText(QString::fromUtf8(bytes, length));
    QString utf16(length / 2, Qt::Uninitialized);
    std::memcpy(utf16.data(), data, std::size_t(utf16.size()) * sizeof(QChar));
    checkText(utf16);
    if (size >= sizeof(double)) {
        double raw = 0;
        std::memcpy(&raw, data, sizeof raw);
        checkRounding(raw, QString());
    }
    return 0;
}
