// Formats a line around a path of any length, its texts escaped; short lines
// stay on the stack.
#include "path_log_line.h"

#include <cstdio>
#include <memory>
#include <new>

#include "log_line.h"

namespace {

constexpr std::size_t LocalLineBytes = 512;

void LogFormatted(const char* format, const char* first, const char* second) {
    char local[LocalLineBytes];
    const int length = std::snprintf(local, sizeof local, format, first, second);
    if (length < 0) return;
    const std::size_t needed = static_cast<std::size_t>(length) + 1;
    if (needed <= sizeof local) {
        LogLine(local);
        return;
    }
    // A line that cannot be had is dropped like any other log failure.
    std::unique_ptr<char[]> heap(new (std::nothrow) char[needed]);
    if (heap == nullptr) return;
    std::snprintf(heap.get(), needed, format, first, second);
    LogLine(heap.get());
}

}  // namespace

std::string EscapeLogText(const char* text) {
    static constexpr char HexDigits[] = "0123456789abcdef";
    std::string escaped;
    for (const char* at = text; *at != '\0'; ++at) {
        const unsigned char byte = static_cast<unsigned char>(*at);
        switch (byte) {
            case '\\': escaped += "\\\\"; break;
            case '\t': escaped += "\\t"; break;
            case '\n': escaped += "\\n"; break;
            case '\r': escaped += "\\r"; break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    escaped += "\\x";
                    escaped += HexDigits[byte >> 4];
                    escaped += HexDigits[byte & 0x0F];
                } else {
                    escaped += *at;
                }
        }
    }
    return escaped;
}

void LogPathLine(const char* format, const char* path) {
    // Running out of memory for the escaped copy drops the line, as any
    // other failure to log does; nothing may leave the log's callers.
    try {
        const std::string quoted = EscapeLogText(path);
        LogFormatted(format, quoted.c_str(), nullptr);
    } catch (const std::bad_alloc&) {
    }
}

void LogPathReasonLine(const char* format, const char* path, const char* reason) {
    try {
        const std::string quotedPath = EscapeLogText(path);
        const std::string quotedReason = EscapeLogText(reason);
        LogFormatted(format, quotedPath.c_str(), quotedReason.c_str());
    } catch (const std::bad_alloc&) {
    }
}
