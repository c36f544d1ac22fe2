#pragma once

#include <QStringView>
#include <cstdint>

namespace vantik {

// The one way this program reads a number from text.
//
// The value ignores blanks, tabs and line feeds anywhere and takes the longest leading part
// that forms a number: optional sign, digits, optionally a full stop and more digits (either
// side may be empty, not both), optionally an exponent (E or D in either case, optional sign,
// digits). A text that does not begin with a number has the value 0. Magnitudes beyond what a
// double holds read as plus or minus infinity.
double NumberValue(QStringView text);

// True when the whole text, apart from blanks before and after, forms such a number.
bool IsNumeric(QStringView text);

// The nearest 32-bit integer, a half going to the even neighbour. Values beyond the 32-bit
// range saturate to its nearest end (so do the infinities); NaN gives 0.
std::int32_t RoundToInt32(double value);

} // namespace vantik
