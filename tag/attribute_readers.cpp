// Attribute readers of the tag entry; see attribute_readers.h.
#include "attribute_readers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

const char* const TagErrorCaption = "Error occurred in CFX_TESSERIN tag";

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

const char* SkipSpace(const char* text) {
    while (IsSpace(*text)) ++text;
    return text;
}

void RequirePresent(CCFXRequest& request, const char* name) {
    if (request.AttributeExists(name) != 0) return;
    // The names are the tag's own short upper-case names.
    char diagnostics[64];
    std::snprintf(diagnostics, sizeof diagnostics, "Missing required %s parameter", name);
    request.ThrowException(TagErrorCaption, diagnostics);
}

}  // namespace

double ParseDecimal(const char* text) {
    const char* start = SkipSpace(text);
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
    if (!anyDigit) return 0.0;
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

const char* ReadRequiredString(CCFXRequest& request, const char* name) {
    RequirePresent(request, name);
    return request.GetAttribute(name);
}

double ReadRequiredNumber(CCFXRequest& request, const char* name) {
    RequirePresent(request, name);
    return ParseDecimal(request.GetAttribute(name));
}

std::int32_t ReadOptionalInt(CCFXRequest& request, const char* name, std::int32_t fallback) {
    if (request.AttributeExists(name) == 0) return fallback;
    return ParseInteger(request.GetAttribute(name));
}
