// Reading the tag's attributes. A required attribute that is absent ends the
// request through the host's exception; numbers are read by the C library's
// atof and atoi rules, a text that is no number reading as 0.
#ifndef TESSERIN_TAG_ATTRIBUTE_READERS_H
#define TESSERIN_TAG_ATTRIBUTE_READERS_H

#include <cstdint>

#include "host_request.h"

extern const char* const TagErrorCaption;

// The attribute's text as the host holds it. Raises the host's exception with
// "Missing required NAME parameter" when it is absent.
const char* ReadRequiredString(CCFXRequest& request, const char* name);
double ReadRequiredNumber(CCFXRequest& request, const char* name);
// The default when absent. A value beyond the int32 range reads as the
// nearest bound.
std::int32_t ReadOptionalInt(CCFXRequest& request, const char* name, std::int32_t fallback);

// The atof rules, decimal only: leading white space, then the longest prefix
// of the form [sign] digits [. digits] [e [sign] digits]; 0 without one.
double ParseDecimal(const char* text);
// The atoi rules, saturating at the int32 bounds.
std::int32_t ParseInteger(const char* text);

#endif  // TESSERIN_TAG_ATTRIBUTE_READERS_H
