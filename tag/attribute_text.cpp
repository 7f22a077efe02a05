// The tag's reading of attribute texts as numbers; see attribute_text.h.
#include "attribute_text.h"

#include <cstdlib>
#include <limits>

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

const char* SkipSpace(const char* text) {
    while (IsSpace(*text)) ++text;
    return text;
}

// The mantissa after the sign, when a decimal prefix starts at start.
const char* DecimalMantissa(const char* start) {
    const char* p = start;
    if (*p == '+' || *p == '-') ++p;
    const char* mantissa = p;
    while (IsDigit(*p)) ++p;
    bool anyDigit = p != mantissa;
    if (*p == '.') {
        const char* fraction = ++p;
        while (IsDigit(*p)) ++p;
        anyDigit = anyDigit || p != fraction;
    }
    return anyDigit ? mantissa : nullptr;
}

}  // namespace

bool HoldsDecimal(const char* text) { return DecimalMantissa(SkipSpace(text)) != nullptr; }

double ParseDecimal(const char* text) {
    const char* start = SkipSpace(text);
    const char* mantissa = DecimalMantissa(start);
    if (mantissa == nullptr) return 0.0;
    // strtod would also take hexadecimal, infinity and NaN forms; it is only
    // given a text once the decimal prefix is known to be there, and a
    // leading "0x" stops the prefix at the zero.
    if (mantissa[0] == '0' && (mantissa[1] == 'x' || mantissa[1] == 'X')) {
        return *start == '-' ? -0.0 : 0.0;
    }
    return std::strtod(start, nullptr);
}

std::int32_t ParseInteger(const char* text) {
    const char* p = SkipSpace(text);
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // Accumulated as a magnitude that stops growing past the int32 range.
    constexpr std::int64_t Limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; IsDigit(*p); ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > Limit) magnitude = Limit;
    }
    if (negative) return static_cast<std::int32_t>(-magnitude);
    return magnitude >= Limit ? std::numeric_limits<std::int32_t>::max()
                              : static_cast<std::int32_t>(magnitude);
}
