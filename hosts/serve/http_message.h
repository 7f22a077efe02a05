// HTTP/1.1 messages as tesserin-serve reads and writes them: the head of a
// request parsed from the bytes read so far, and an answer written out as
// bytes. Parsing and formatting only; no socket is touched here. The server
// answers GET and HEAD without bodies, so a request body is only measured
// (and refused when it is larger than a small limit), never kept.
#ifndef TESSERIN_HOSTS_SERVE_HTTP_MESSAGE_H
#define TESSERIN_HOSTS_SERVE_HTTP_MESSAGE_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "view_parameters.h"

// A request line may be this long before the request is refused with 414
// unread; the routes apply their own, shorter limit to the target.
constexpr std::size_t RequestLineLimit = 8192;
// The header lines may be this many and this long together (431 past them).
constexpr std::size_t HeaderCountLimit = 64;
constexpr std::size_t HeaderBytesLimit = 8192;
// A request's body may be this long (413 past it); it is read and dropped.
constexpr std::size_t BodyLimit = 1024;

typedef std::vector<std::pair<std::string, std::string>> HeaderList;

struct HttpRequest {
    std::string method;
    // As sent: the path and the query, undecoded.
    std::string target;
    // The path, percent-decoded.
    std::string path;
    // The query's parameters, percent-decoded, '+' read as a blank.
    QueryParameters params;
    std::string version;
    HeaderList headers;
    // The peer's address as text (127.0.0.1, ::1).
    std::string remoteAddress;

    // The first header of that name (any case), or an empty text.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
    // Every header of that name, in order.
    std::vector<std::string> HeaderValues(const std::string& name) const;
};

struct HttpResponse {
    int status = 200;
    // Besides Content-Type, Content-Length and Connection, which the writer
    // adds.
    HeaderList headers;
    std::string contentType;
    std::string body;

    void SetHeader(const std::string& name, const std::string& value);
    bool HasHeader(const std::string& name) const;
    void SetContent(std::string content, std::string type) {
        body = std::move(content);
        contentType = std::move(type);
    }
};

enum class HeadParse { Incomplete, Complete, Refused };

// What the parser makes of the bytes read so far on a connection.
struct ParsedHead {
    HeadParse state = HeadParse::Incomplete;
    // With Complete: the bytes of the head (through its blank line) and of
    // the body that follows it; with Refused: the status to answer (400,
    // 413, 414, 431), after which the connection is closed.
    std::size_t headBytes = 0;
    std::size_t bodyBytes = 0;
    int status = 0;
    // With Complete: whether the connection may carry another request after
    // this one (HTTP/1.1 unless "Connection: close"; HTTP/1.0 only with
    // "Connection: keep-alive").
    bool keepAlive = false;
};

// Parses the request whose bytes begin data; fills request (all but
// remoteAddress) when the head is complete. Bytes past the head and its
// body belong to the next request.
ParsedHead ParseRequestHead(const std::string& data, HttpRequest& request);

// Percent-decodes text; with plusIsBlank, '+' stands for a blank (a query).
std::string DecodePercent(const std::string& text, bool plusIsBlank);

// The reason phrase of a status code, for the status line.
const char* ReasonPhrase(int status);

// The answer's bytes: status line, the response's headers, Content-Type,
// Content-Length and Connection, a blank line and (unless headOnly, for a
// HEAD request) the body.
std::string FormatResponse(const HttpResponse& response, bool keepAlive, bool headOnly);

#endif  // TESSERIN_HOSTS_SERVE_HTTP_MESSAGE_H
