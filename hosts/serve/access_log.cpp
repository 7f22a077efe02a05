// The access log's line; see access_log.h.
#include "access_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace {

// Past this many bytes waiting, they are written at once.
constexpr std::size_t BatchBytes = 16384;

// Raw ticks of the steady clock, which setting the system time does not move; they compare only
// with other steady-clock ticks.
std::int64_t Now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

void AppendEscaped(std::string& line, const std::string& text) {
    for (const char c : text) {
        // Where char is signed, a byte such as 0xE9 would be negative and print as FFFFFFE9; the
        // cast makes it \xE9.
        const unsigned char byte = static_cast<unsigned char>(c);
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

// Only the four client-side texts are escaped; the quotes, spaces and line feed that give the line
// its shape are added around them. A target /a"b is logged as /a\x22b, while a space inside a text
// stays as it is. An empty client becomes "-" so that the first column is never blank.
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
    char tail[64];
    if (milliseconds < 0) {
        std::snprintf(tail, sizeof tail, "\" %d %zu -\n", status, bodyBytes);
    } else {
        std::snprintf(tail, sizeof tail, "\" %d %zu %.2fms\n", status, bodyBytes, milliseconds);
    }
    line += tail;
    return line;
}

void CAccessLog::Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stamped only for the first line of a batch, so later lines do not put off its write.
    if (pending_.empty()) firstWaiting_ = Now();
    pending_ += line;
    if (pending_.size() >= BatchBytes) WriteLocked();
}

void CAccessLog::FlushIfDue() {
    // Read without the mutex, so a call with nothing due takes no lock. If another thread writes
    // the batch before the lock below is gained, WriteLocked finds nothing pending or writes newer
    // lines early.
    const std::int64_t first = firstWaiting_.load(std::memory_order_relaxed);
    if (first == 0) return;
    // The delay must be in the clock's own ticks to compare with Now(): with nanosecond ticks, 100
    // ms is 100000000.
    const std::int64_t delay = std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay_).count();
    if (Now() - first < delay) return;
    std::lock_guard<std::mutex> lock(mutex_);
    WriteLocked();
}

void CAccessLog::Flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    WriteLocked();
}

// The caller must hold mutex_, which also keeps batches from interleaving.
void CAccessLog::WriteLocked() {
    std::size_t written = 0;
    while (written < pending_.size()) {
        // A write may take only part: if 10000 of 16384 bytes go out, the next pass starts at byte
        // 10000 with 6384 left.
        const ssize_t put = write(descriptor_, pending_.data() + written, pending_.size() - written);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;  // a log that takes nothing loses its lines, not the server
        written += static_cast<std::size_t>(put);
    }
    // Cleared even after a failed write, so the buffer cannot grow without end; the zero below
    // tells FlushIfDue that nothing waits.
    pending_.clear();
    firstWaiting_ = 0;
}
