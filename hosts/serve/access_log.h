// The access log's line for one request: client, request line, status,
// bytes of the body and time taken, as
//   127.0.0.1 "GET /api/charts HTTP/1.1" 200 412 0.21ms
// Formatting only; bytes a client sent that are not printable ASCII (control
// characters, quotes, backslashes, anything above 0x7E) are written as \xHH,
// so a request can never forge a line or break the quoting.
#ifndef TESSERIN_HOSTS_SERVE_ACCESS_LOG_H
#define TESSERIN_HOSTS_SERVE_ACCESS_LOG_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

// milliseconds below 0 stands for "not known" and is written as "-".
std::string FormatAccessLine(const std::string& client, const std::string& method,
                             const std::string& target, const std::string& version, int status,
                             std::size_t bodyBytes, double milliseconds);

// The lines, gathered and written to a descriptor in batches: a write for
// every request would cost a busy server more than the line itself. A line
// waits at most about the delay (as long as something calls FlushIfDue that
// often) and never past Flush, which the program calls before it exits.
class CAccessLog {
public:
    explicit CAccessLog(int descriptor, std::chrono::milliseconds delay = std::chrono::milliseconds(100))
        : descriptor_(descriptor), delay_(delay) {}
    ~CAccessLog() { Flush(); }
    CAccessLog(const CAccessLog&) = delete;
    CAccessLog& operator=(const CAccessLog&) = delete;

    // From any thread.
    void Add(const std::string& line);
    // Writes the lines when the first of them has waited the delay; cheap
    // when there is nothing to write.
    void FlushIfDue();
    void Flush();

private:
    void WriteLocked();

    const int descriptor_;
    const std::chrono::milliseconds delay_;
    std::mutex mutex_;
    std::string pending_;
    // When the first waiting line came, in steady-clock ticks; 0 for none.
    std::atomic<std::int64_t> firstWaiting_{0};
};

#endif  // TESSERIN_HOSTS_SERVE_ACCESS_LOG_H
