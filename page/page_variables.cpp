// The page variables; see page_variables.h.
#include "page_variables.h"

#include <cassert>
#include <charconv>

void FormatFixed(double value, int decimals, char (&text)[FixedTextBytes]) {
    assert(decimals >= 0 && decimals <= 20);
    const std::to_chars_result result =
        std::to_chars(text, text + FixedTextBytes - 1, value, std::chars_format::fixed, decimals);
    // The buffer holds the longest text; a failure would mean a broken
    // library, and the page then gets an empty text rather than garbage.
    *(result.ec == std::errc() ? result.ptr : text) = '\0';
}

void SetFixedVariable(CCFXRequest& request, const char* name, double value, int decimals) {
    char text[FixedTextBytes];
    FormatFixed(value, decimals, text);
    request.SetVariable(name, text);
}
