// Parsing a request's head and writing an answer; see http_message.h.
#include "http_message.h"

#include <cstdio>
#include <cstring>

namespace {

// Turns the raw bytes gathered on a connection into an HttpRequest and an HttpResponse back into
// bytes. ParseRequestHead drives the reading: NextLine cuts the lines, ReadRequestLine fills
// method, path and parameters, and the header and body-length checks follow in that order. It
// keeps no state between calls, so the caller passes the same buffer again from its start as more
// bytes arrive, until the result is Complete or Refused. Header names are compared through
// SameName, which folds ASCII letters only and so does not depend on the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (Lower(a[k]) != Lower(b[k])) return false;
    }
    return true;
}

// The characters of a header name or a method (RFC 9110's token).
bool IsTokenChar(char c) {
    // The ranges are spelt out for ASCII, so bytes above 0x7F are no token characters. strchr also
    // finds the terminator of its string, hence the separate test that keeps a NUL byte out.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

bool IsToken(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (!IsTokenChar(c)) return false;
    }
    return true;
}

std::string TrimBlanks(const std::string& text) {
    const std::size_t begin = text.find_first_not_of(" \t");
    // A text of blanks alone must end here: begin would be npos, and substr throws on a start past
    // the end.
    if (begin == std::string::npos) return std::string();
    const std::size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// Returns -1 for anything but a hex digit, since 0 is a digit's value; callers test for >= 0.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The line that starts at begin, without its line end (CRLF or a bare LF);
// next is set past the line end. False when no line end has come yet.
bool NextLine(const std::string& data, std::size_t begin, std::string& line, std::size_t& next) {
    const std::size_t feed = data.find('\n', begin);
    if (feed == std::string::npos) return false;
    std::size_t end = feed;
    // The test against begin keeps an empty line from looking at the byte before it, which belongs
    // to the previous line.
    if (end > begin && data[end - 1] == '\r') --end;
    line.assign(data, begin, end - begin);
    next = feed + 1;
    return true;
}

// The byte counts stay 0, so the caller cannot skip to a next request and drops its whole input
// instead.
ParsedHead Refuse(int status) {
    ParsedHead parsed;
    parsed.state = HeadParse::Refused;
    parsed.status = status;
    return parsed;
}

void ParseQuery(const std::string& query, QueryParameters& params) {
    std::size_t begin = 0;
    // With <= a trailing '&' gives one more, empty pair, which is skipped; begin then passes the
    // size and the loop ends. For "a=1&", begin goes 0, 4, 5.
    while (begin <= query.size()) {
        std::size_t end = query.find('&', begin);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(begin, end - begin);
        if (!pair.empty()) {
            const std::size_t equals = pair.find('=');
            // Without '=', equals is npos and the whole pair is the name, with an empty value.
            // Only the first '=' splits: "a=b=c" gives "a" and "b=c".
            const std::string name = pair.substr(0, equals);
            const std::string value = equals == std::string::npos ? std::string() : pair.substr(equals + 1);
            // Decoded only after the splitting, so %26 and %3D put '&' and '=' into a name or
            // value without dividing it.
            params.emplace(DecodePercent(name, true), DecodePercent(value, true));
        }
        begin = end + 1;
    }
}

// The request line: METHOD SP TARGET SP HTTP/1.x. Returns 0 or the status
// that refuses it.
int ReadRequestLine(const std::string& line, HttpRequest& request) {
    const std::size_t first = line.find(' ');
    const std::size_t last = line.rfind(' ');
    // No blank at all, or a single one, leaves fewer than three parts.
    if (first == std::string::npos || first == last) return 400;
    request.method = line.substr(0, first);
    request.target = line.substr(first + 1, last - first - 1);
    request.version = line.substr(last + 1);
    // Splitting at the first and the last blank leaves extra blanks in the target: "GET /a b
    // HTTP/1.1" gives the target "/a b", refused here.
    if (!IsToken(request.method) || request.target.empty() || request.target[0] != '/' ||
        request.target.find(' ') != std::string::npos ||
        (request.version != "HTTP/1.1" && request.version != "HTTP/1.0")) {
        return 400;
    }
    const std::size_t question = request.target.find('?');
    // The '?' is sought before decoding, so %3F stays part of the path. Here '+' stays a plus,
    // unlike in the query.
    request.path = DecodePercent(request.target.substr(0, question), false);
    request.params.clear();
    if (question != std::string::npos) ParseQuery(request.target.substr(question + 1), request.params);
    return 0;
}

}  // namespace

std::string HttpRequest::Header(const std::string& name) const {
    for (const auto& header : headers) {
        if (SameName(header.first, name)) return header.second;
    }
    return std::string();
}

bool HttpRequest::HasHeader(const std::string& name) const {
    for (const auto& header : headers) {
        if (SameName(header.first, name)) return true;
    }
    return false;
}

std::vector<std::string> HttpRequest::HeaderValues(const std::string& name) const {
    std::vector<std::string> values;
    for (const auto& header : headers) {
        if (SameName(header.first, name)) values.push_back(header.second);
    }
    return values;
}

void HttpResponse::SetHeader(const std::string& name, const std::string& value) {
    // Replaces the first match in place, keeping its position, so setting a name twice does not
    // send it twice.
    for (auto& header : headers) {
        if (SameName(header.first, name)) {
            header.second = value;
            return;
        }
    }
    headers.emplace_back(name, value);
}

bool HttpResponse::HasHeader(const std::string& name) const {
    for (const auto& header : headers) {
        if (SameName(header.first, name)) return true;
    }
    return false;
}

ParsedHead ParseRequestHead(const std::string& data, HttpRequest& request) {
    std::string line;
    std::size_t at = 0;
    if (!NextLine(data, 0, line, at)) {
        // Without a line end the request is merely Incomplete, until more bytes than a request
        // line may hold have come; otherwise the caller would go on waiting.
        return data.size() > RequestLineLimit ? Refuse(414) : ParsedHead();
    }
    if (line.size() > RequestLineLimit) return Refuse(414);
    // The method is stored before the headers are judged, so a HEAD request refused further down
    // can still be answered without a body.
    if (const int status = ReadRequestLine(line, request)) return Refuse(status);

    const std::size_t headersBegin = at;
    // A request object used for an earlier, incomplete attempt must not keep its headers, or they
    // would be counted twice.
    request.headers.clear();
    for (;;) {
        if (!NextLine(data, at, line, at)) {
            // Two bytes of slack for the blank line that ends the head.
            return data.size() - headersBegin > HeaderBytesLimit + 2 ? Refuse(431) : ParsedHead();
        }
        if (line.empty()) break;
        // Here at already lies past the line just read, so that line counts towards the bytes; a
        // 65th header is refused.
        if (request.headers.size() >= HeaderCountLimit || at - headersBegin > HeaderBytesLimit + 2) {
            return Refuse(431);
        }
        const std::size_t colon = line.find(':');
        // The name is not trimmed, so "Host : x" and a continuation line starting with a blank are
        // refused.
        if (colon == std::string::npos || !IsToken(line.substr(0, colon))) return Refuse(400);
        request.headers.emplace_back(line.substr(0, colon), TrimBlanks(line.substr(colon + 1)));
    }

    ParsedHead parsed;
    parsed.headBytes = at;
    // A chunked body would have to be read chunk by chunk to find the next
    // request; no route takes a body, so such a request is refused whole.
    if (request.HasHeader("Transfer-Encoding")) return Refuse(411);
    const std::vector<std::string> lengths = request.HeaderValues("Content-Length");
    for (const std::string& length : lengths) {
        // Nine digits at most keep stoul within range even where unsigned long has 32 bits.
        // Repeated lengths must match as text: 5 and 5 pass, 5 and 05 do not.
        if (length.empty() || length.size() > 9 || length.find_first_not_of("0123456789") != std::string::npos ||
            (lengths.size() > 1 && length != lengths[0])) {
            return Refuse(400);
        }
        parsed.bodyBytes = static_cast<std::size_t>(std::stoul(length));
    }
    // Must precede the wait for the body, so that a length of 1025 is refused at once rather than
    // after its bytes have come.
    if (parsed.bodyBytes > BodyLimit) return Refuse(413);
    if (data.size() < parsed.headBytes + parsed.bodyBytes) return ParsedHead();

    const std::string connection = request.Header("Connection");
    const bool asksClose = SameName(connection, "close");
    parsed.keepAlive = request.version == "HTTP/1.1" ? !asksClose : SameName(connection, "keep-alive");
    parsed.state = HeadParse::Complete;
    return parsed;
}

std::string DecodePercent(const std::string& text, bool plusIsBlank) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        // A '%' without two hex digits after it is kept as it stands, as in "%4" or "%zz".
        // Decoding is a single pass: "%2541" becomes "%41", not "A".
        if (c == '%' && k + 2 < text.size() && HexValue(text[k + 1]) >= 0 && HexValue(text[k + 2]) >= 0) {
            decoded += static_cast<char>(HexValue(text[k + 1]) * 16 + HexValue(text[k + 2]));
            k += 2;
        } else if (c == '+' && plusIsBlank) {
            decoded += ' ';
        } else {
            decoded += c;
        }
    }
    return decoded;
}

const char* ReasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 206: return "Partial Content";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 416: return "Range Not Satisfiable";
        case 422: return "Unprocessable Content";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return status >= 500 ? "Server Error" : (status >= 400 ? "Client Error" : "OK");
    }
}

std::string FormatResponse(const HttpResponse& response, bool keepAlive, bool headOnly) {
    std::string bytes;
    bytes.reserve(256 + (headOnly ? 0 : response.body.size()));
    char line[64];
    std::snprintf(line, sizeof line, "HTTP/1.1 %d ", response.status);
    bytes += line;
    bytes += ReasonPhrase(response.status);
    bytes += "\r\n";
    for (const auto& header : response.headers) {
        bytes += header.first;
        bytes += ": ";
        bytes += header.second;
        bytes += "\r\n";
    }
    if (!response.contentType.empty()) {
        bytes += "Content-Type: ";
        bytes += response.contentType;
        bytes += "\r\n";
    }
    // Gives the full body's size even when headOnly leaves the body out, so HEAD reports the
    // length GET would send.
    std::snprintf(line, sizeof line, "Content-Length: %zu\r\n", response.body.size());
    bytes += line;
    bytes += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (!headOnly) bytes += response.body;
    return bytes;
}
