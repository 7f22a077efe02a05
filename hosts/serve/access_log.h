// The access log's line for one request: client, request line, status,
// bytes of the body and time taken, as
//   127.0.0.1 "GET /api/charts HTTP/1.1" 200 412 0.21ms
// Formatting only; bytes a client sent that are not printable ASCII (control
// characters, quotes, backslashes, anything above 0x7E) are written as \xHH,
// so a request can never forge a line or break the quoting.
#ifndef TESSERIN_HOSTS_SERVE_ACCESS_LOG_H
#define TESSERIN_HOSTS_SERVE_ACCESS_LOG_H

#include <cstddef>
#include <string>

// milliseconds below 0 stands for "not known" and is written as "-".
std::string FormatAccessLine(const std::string& client, const std::string& method,
                             const std::string& target, const std::string& version, int status,
                             std::size_t bodyBytes, double milliseconds);

#endif  // TESSERIN_HOSTS_SERVE_ACCESS_LOG_H
