// Formats a line around a path of any length; short lines stay on the stack.
#include "path_log_line.h"

#include <cstdio>
#include <memory>
#include <new>

#include "log_line.h"

namespace {

constexpr std::size_t LocalLineBytes = 512;

}  // namespace

void LogPathLine(const char* format, const char* path) {
    char local[LocalLineBytes];
    const int length = std::snprintf(local, sizeof local, format, path);
    if (length < 0) return;
    const std::size_t needed = static_cast<std::size_t>(length) + 1;
    if (needed <= sizeof local) {
        LogLine(local);
        return;
    }
    // A line that cannot be had is dropped like any other log failure.
    std::unique_ptr<char[]> heap(new (std::nothrow) char[needed]);
    if (heap == nullptr) return;
    std::snprintf(heap.get(), needed, format, path);
    LogLine(heap.get());
}
