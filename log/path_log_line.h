// Log lines that quote a path. A path is as long as the request or the
// directory made it, so the line is formatted into a buffer sized from the
// path, never cut.
//
// A quoted text comes from a web page or from a directory listing: a line
// feed in it would let it write a line of its own choosing. So every quoted
// text is escaped first: a backslash becomes "\\", a tab, line feed or
// carriage return "\t", "\n" or "\r", and any other control byte (below
// 0x20, and 0x7F) "\xHH" with two lower-case hex digits. Every other byte is
// kept, so a plain path reads as it is.
#ifndef TESSERIN_LOG_PATH_LOG_LINE_H
#define TESSERIN_LOG_PATH_LOG_LINE_H

#include <string>

// The text with its control bytes and backslashes escaped as above.
std::string EscapeLogText(const char* text);

// Logs format, whose only conversion is one %s, filled with path, escaped.
void LogPathLine(const char* format, const char* path);

// Logs format, whose only conversions are two %s, filled with path and
// reason, both escaped.
void LogPathReasonLine(const char* format, const char* path, const char* reason);

#endif  // TESSERIN_LOG_PATH_LOG_LINE_H
