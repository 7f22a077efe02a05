// The fixed-point texts that the page receives: "%f" for the centre, "%.20f"
// for the coefficients. std::to_chars with a precision writes exactly what
// printf writes for the same format in the C locale, a few times faster; a
// request sets fifty such variables.
#ifndef TESSERIN_CHART_FIXED_TEXT_H
#define TESSERIN_CHART_FIXED_TEXT_H

#include <cstddef>

// Room for the longest such text of any double: a sign, 309 integer digits,
// the point, twenty decimals and the NUL.
constexpr std::size_t FixedTextBytes = 1 + 309 + 1 + 20 + 1;

// Writes value with the given number of decimals (at most 20), as
// "%.<decimals>f" would, NUL-terminated, into text.
void FormatFixed(double value, int decimals, char (&text)[FixedTextBytes]);

#endif  // TESSERIN_CHART_FIXED_TEXT_H
