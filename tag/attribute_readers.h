// Reading the tag's attributes. A required attribute that is absent ends the
// request through the host's exception; numbers are read by the C library's
// atof and atoi rules, a text that is no number reading as 0.
#ifndef TESSERIN_TAG_ATTRIBUTE_READERS_H
#define TESSERIN_TAG_ATTRIBUTE_READERS_H

#include <cstdint>

#include "attribute_text.h"
#include "host_request.h"

extern const char* const TagErrorCaption;

// The attribute's text as the host holds it. Raises the host's exception with
// "Missing required NAME parameter" when it is absent.
const char* ReadRequiredString(CCFXRequest& request, const char* name);
double ReadRequiredNumber(CCFXRequest& request, const char* name);
// The default when absent. A value beyond the int32 range reads as the
// nearest bound.
std::int32_t ReadOptionalInt(CCFXRequest& request, const char* name, std::int32_t fallback);


#endif  // TESSERIN_TAG_ATTRIBUTE_READERS_H
