// The access log's line: its fields, and a request that tries to forge a
// line or break the quoting.
#include "access_log.h"

#include <gtest/gtest.h>

namespace {

TEST(AccessLog, OneLineWithTheRequestEscaped) {
    EXPECT_EQ("127.0.0.1 \"GET /api/charts HTTP/1.1\" 200 412 0.21ms\n",
              FormatAccessLine("127.0.0.1", "GET", "/api/charts", "HTTP/1.1", 200, 412, 0.2071));
    EXPECT_EQ("::1 \"GET /a\\x0A::1 \\x22GET /forged\\x5C\\xC3\\xA9 HTTP/1.1\" 404 0 -\n",
              FormatAccessLine("::1", "GET", "/a\n::1 \"GET /forged\\\xC3\xA9", "HTTP/1.1", 404, 0, -1));
    EXPECT_EQ("- \"  \" 400 3 1.00ms\n", FormatAccessLine("", "", "", "", 400, 3, 1));
}

}  // namespace
