// The access log's line; see access_log.h.
#include "access_log.h"

#include <cstdio>

namespace {

void AppendEscaped(std::string& line, const std::string& text) {
    for (const char c : text) {
        // Through unsigned char, byte 0xE9 compares above 0x7E and prints as \xE9; a signed char
        // would compare and widen as negative.
        const unsigned char byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, so a literal \x0A sent by a client reads as \x5Cx0A,
        // distinct from a real line feed.
        if (byte < 0x20 || byte > 0x7E || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            line += escaped;
        } else {
            line += c;
        }
    }
}

}  // namespace

std::string FormatAccessLine(const std::string& client, const std::string& method,
                             const std::string& target, const std::string& version, int status,
                             std::size_t bodyBytes, double milliseconds) {
    std::string line;
    AppendEscaped(line, client.empty() ? "-" : client);
    line += " \"";
    AppendEscaped(line, method);
    line += ' ';
    AppendEscaped(line, target);
    line += ' ';
    AppendEscaped(line, version);
    // The tail starts with the quote that closes the request line opened after the client.
    char tail[64];
    if (milliseconds < 0) {
        std::snprintf(tail, sizeof tail, "\" %d %zu -\n", status, bodyBytes);
    } else {
        std::snprintf(tail, sizeof tail, "\" %d %zu %.2fms\n", status, bodyBytes, milliseconds);
    }
    line += tail;
    return line;
}
