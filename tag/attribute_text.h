// How the tag reads an attribute's text as a number: by the C library's atof
// and atoi rules, a text that is no number reading as 0. A unit of its own,
// so that a host that wants to tell its user what the tag will read (the
// command-line host's warnings) reads the same.
#ifndef TESSERIN_TAG_ATTRIBUTE_TEXT_H
#define TESSERIN_TAG_ATTRIBUTE_TEXT_H

#include <cstdint>

// The atof rules, decimal only: leading white space, then the longest prefix
// of the form [sign] digits [. digits] [e [sign] digits]; 0 without one.
double ParseDecimal(const char* text);
// Whether text holds such a prefix: when it does not, ParseDecimal reads 0
// for want of a number ("nan" and "inf" among such texts).
bool HoldsDecimal(const char* text);
// The atoi rules, saturating at the int32 bounds.
std::int32_t ParseInteger(const char* text);

#endif  // TESSERIN_TAG_ATTRIBUTE_TEXT_H
