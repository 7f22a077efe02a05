// Attribute readers of the tag entry; see attribute_readers.h.
#include "attribute_readers.h"

#include <cstdio>

// Looks attributes up by name on the host's request; the required readers share one presence check
// that raises, the optional one returns the caller's fallback.
const char* const TagErrorCaption = "Error occurred in CFX_TESSERIN tag";

namespace {

void RequirePresent(CCFXRequest& request, const char* name) {
    if (request.AttributeExists(name) != 0) return;
    // The names are the tag's own short upper-case names.
    char diagnostics[64];
    // The fixed words take 27 characters, so a name of up to 36 fits uncut.
    std::snprintf(diagnostics, sizeof diagnostics, "Missing required %s parameter", name);
    request.ThrowException(TagErrorCaption, diagnostics);
}

}  // namespace

const char* ReadRequiredString(CCFXRequest& request, const char* name) {
    RequirePresent(request, name);
    return request.GetAttribute(name);
}

double ReadRequiredNumber(CCFXRequest& request, const char* name) {
    RequirePresent(request, name);
    return ParseDecimal(request.GetAttribute(name));
}

std::int32_t ReadOptionalInt(CCFXRequest& request, const char* name, std::int32_t fallback) {
    // Only absence selects the fallback: a ZOOM of "abc" is present and reads as 0, which the
    // caller must range-check.
    if (request.AttributeExists(name) == 0) return fallback;
    return ParseInteger(request.GetAttribute(name));
}
