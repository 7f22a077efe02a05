// The request parser and the answer writer of the HTTP front end: what a
// head must hold to be complete, what is refused with which status, the
// keep-alive rules, and bytes that belong to the next request.
#include <gtest/gtest.h>

#include <string>

#include "http_message.h"

namespace {

// The target stays as it was sent, while path and params are decoded: %2E becomes a dot, %37 the
// digit 7, and a plus in the query a space. A parameter without "=" is present with an empty
// value.
TEST(HttpMessage, ParsesAWholeHeadAndLeavesTheNextRequestsBytes) {
    const std::string first = "GET /views/a%2Eb?chart=a+b&lat=4%37&x HTTP/1.1\r\nHost: t\r\nX-Two:  spaced \r\n\r\n";
    HttpRequest request;
    const ParsedHead parsed = ParseRequestHead(first + "GET / HTTP/1.1\r\n", request);
    ASSERT_EQ(HeadParse::Complete, parsed.state);
    // The count ends just after the blank line, so a caller can drop that many bytes and find the
    // next request at the front.
    EXPECT_EQ(first.size(), parsed.headBytes);
    EXPECT_EQ(0u, parsed.bodyBytes);
    EXPECT_TRUE(parsed.keepAlive);
    EXPECT_EQ("GET", request.method);
    EXPECT_EQ("/views/a%2Eb?chart=a+b&lat=4%37&x", request.target);
    EXPECT_EQ("/views/a.b", request.path);
    EXPECT_EQ("a b", request.params.find("chart")->second);
    EXPECT_EQ("47", request.params.find("lat")->second);
    EXPECT_EQ("", request.params.find("x")->second);
    EXPECT_EQ("spaced", request.Header("x-two"));
}

TEST(HttpMessage, HeadThatHasNotComeWholeWaitsForMore) {
    // The last case has its whole head but only 3 of the 5 body bytes declared, so Complete means
    // that the body has arrived too.
    for (const std::string data : {"", "GET / HT", "GET / HTTP/1.1\r\nHost: t\r\n",
                                   "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nabc"}) {
        SCOPED_TRACE(data);
        HttpRequest request;
        EXPECT_EQ(HeadParse::Incomplete, ParseRequestHead(data, request).state);
    }
}

TEST(HttpMessage, RefusesWhatCannotBeServedWithItsStatus) {
    std::string manyHeaders = "GET / HTTP/1.1\r\n";
    // 65 short lines come to under 600 bytes, so it is their number that is refused, not their
    // length.
    for (int k = 0; k < 65; ++k) manyHeaders += "X-" + std::to_string(k) + ": 1\r\n";
    struct Case {
        std::string data;
        int status;
    };
    // The 413 case sends no body: the declared length is enough to refuse it. Two Content-Length
    // values that disagree are refused, as they leave the end of the request open to doubt.
    const Case cases[] = {
        {"HELLO\r\n\r\n", 400},
        {"GET / HTTP/2.0\r\n\r\n", 400},
        {"GET nopath HTTP/1.1\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nno colon\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 411},
        {"POST / HTTP/1.1\r\nContent-Length: 1025\r\n\r\n", 413},
        // Refused before the line ends: the bytes are not kept waiting.
        {"GET /" + std::string(8200, 'a'), 414},
        {manyHeaders + "\r\n", 431},
        {"GET / HTTP/1.1\r\nX-Long: " + std::string(8200, 'x'), 431},
    };
    for (const Case& c : cases) {
        // Cut to 60 characters, since some cases run to thousands.
        SCOPED_TRACE(c.data.substr(0, 60));
        HttpRequest request;
        const ParsedHead parsed = ParseRequestHead(c.data, request);
        EXPECT_EQ(HeadParse::Refused, parsed.state);
        EXPECT_EQ(c.status, parsed.status);
    }
}

TEST(HttpMessage, KeepAliveFollowsTheVersionAndTheConnectionHeader) {
    struct Case {
        const char* data;
        bool keepAlive;
    };
    // Version 1.1 stays open and 1.0 closes unless the Connection header says otherwise; its value
    // is matched without regard to case, as "Close" shows.
    const Case cases[] = {{"GET / HTTP/1.1\r\n\r\n", true},
                          {"GET / HTTP/1.1\r\nConnection: Close\r\n\r\n", false},
                          {"GET / HTTP/1.0\r\n\r\n", false},
                          {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        HttpRequest request;
        const ParsedHead parsed = ParseRequestHead(c.data, request);
        ASSERT_EQ(HeadParse::Complete, parsed.state);
        EXPECT_EQ(c.keepAlive, parsed.keepAlive);
    }
}

TEST(HttpMessage, AnswerCarriesItsLengthAndNoBodyForHead) {
    HttpResponse response;
    response.status = 404;
    response.SetHeader("Cache-Control", "no-store");
    response.SetContent("{}", "application/json");
    // The second argument picks the Connection value and the third leaves the body out. An answer
    // to HEAD still states Content-Length 2, the size the body would have had.
    EXPECT_EQ("HTTP/1.1 404 Not Found\r\nCache-Control: no-store\r\nContent-Type: application/json\r\n"
              "Content-Length: 2\r\nConnection: keep-alive\r\n\r\n{}",
              FormatResponse(response, true, false));
    EXPECT_EQ("HTTP/1.1 404 Not Found\r\nCache-Control: no-store\r\nContent-Type: application/json\r\n"
              "Content-Length: 2\r\nConnection: close\r\n\r\n",
              FormatResponse(response, false, true));
}

}  // namespace
