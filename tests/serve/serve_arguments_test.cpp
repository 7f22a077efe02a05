// The tesserin-serve command line: what each option takes and what it
// refuses.
#include "serve_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Takes the list by value, so putting the program's name in front leaves the caller's case
// untouched. No null pointer follows the last argument, so the parser has to go by the count.
int Parse(std::vector<const char*> argv, ServeArguments& arguments, std::string& problem) {
    argv.insert(argv.begin(), "tesserin-serve");
    return ParseServeArguments(static_cast<int>(argv.size()), argv.data(), arguments, problem);
}

TEST(ServeArguments, TakesEachOptionWithItsValue) {
    ServeArguments arguments;
    std::string problem;
    // Mixes "--name value" and "--name=value", which have to mean the same. The brackets around an
    // IPv6 host are dropped: [::1]:9000 gives host ::1 and port 9000.
    ASSERT_EQ(1, Parse({"--charts", "/srv/charts", "--listen", "[::1]:9000", "--threads=3", "--out",
                        "/tmp/views", "--lib=/opt/libtesserin.so", "--picture-seconds", "300",
                        "--cors=https://maps.example.org", "--trusted-proxy", "127.0.0.1",
                        "--trusted-proxy=::1", "--request-seconds", "30", "--max-connections=5000",
                        "--client-connections", "16"},
                       arguments, problem))
        << problem;
    EXPECT_EQ("/srv/charts", arguments.chartsDirectory);
    EXPECT_EQ("::1", arguments.listenHost);
    EXPECT_EQ(9000, arguments.listenPort);
    EXPECT_EQ(3, arguments.threads);
    EXPECT_EQ("/tmp/views", arguments.outDirectory);
    EXPECT_EQ("/opt/libtesserin.so", arguments.libraryPath);
    EXPECT_EQ(300, arguments.pictureSeconds);
    EXPECT_EQ("https://maps.example.org", arguments.corsOrigin);
    // A repeated --trusted-proxy adds to the list, in the order given, instead of replacing the
    // earlier value.
    EXPECT_EQ((std::vector<std::string>{"127.0.0.1", "::1"}), arguments.trustedProxies);
    EXPECT_EQ(30, arguments.requestSeconds);
    EXPECT_EQ(5000, arguments.maxConnections);
    EXPECT_EQ(16, arguments.clientConnections);

    // A new object, so that nothing from the full command line above passes for a default.
    ServeArguments defaults;
    ASSERT_EQ(1, Parse({"--charts", "c"}, defaults, problem));
    EXPECT_EQ("127.0.0.1", defaults.listenHost);
    EXPECT_EQ(8080, defaults.listenPort);
    // 0 can only mean that the option was not given, since --threads itself refuses anything below
    // 1.
    EXPECT_EQ(0, defaults.threads);
    EXPECT_EQ("", defaults.outDirectory);
    EXPECT_EQ(60, defaults.pictureSeconds);
    EXPECT_EQ("", defaults.corsOrigin);
    EXPECT_EQ(10, defaults.requestSeconds);
    EXPECT_EQ(1024, defaults.maxConnections);
    EXPECT_EQ(128, defaults.clientConnections);
}

TEST(ServeArguments, RefusesWhatIsNotOfItsKind) {
    struct Case {
        std::vector<const char*> argv;
        const char* problem;
    };
    // Numbers are tried just past their limits (0 and 257 for 1 to 256) and with trailing letters,
    // so "4x" is not read as 4. A bare IPv6 address is refused because the colon before its port
    // cannot be told from its own. An empty value, as in "--out=", counts as a missing one. The
    // origin with a line break matters because CR LF ends a header line in HTTP.
    const Case cases[] = {
        {{}, "--charts DIR is required"},
        {{"--charts"}, "--charts needs a value"},
        {{"--charts", "c", "--listen", "8080"}, "--listen takes HOST:PORT, such as 127.0.0.1:8080, not '8080'"},
        {{"--charts", "c", "--listen", "localhost:80800"},
         "--listen takes HOST:PORT, such as 127.0.0.1:8080, not 'localhost:80800'"},
        {{"--charts", "c", "--listen", "::1:80"}, "--listen takes HOST:PORT, such as 127.0.0.1:8080, not '::1:80'"},
        {{"--charts", "c", "--threads", "0"}, "--threads takes a number from 1 to 256, not '0'"},
        {{"--charts", "c", "--threads", "257"}, "--threads takes a number from 1 to 256, not '257'"},
        {{"--charts", "c", "--threads", "4x"}, "--threads takes a number from 1 to 256, not '4x'"},
        {{"--charts", "c", "--out="}, "--out needs a value"},
        {{"--charts", "c", "--picture-seconds", "86401"},
         "--picture-seconds takes a number from 0 to 86400, not '86401'"},
        {{"--charts", "c", "--trusted-proxy", "proxy.example.org"},
         "--trusted-proxy takes the proxy's IP address, such as 127.0.0.1 or ::1, not 'proxy.example.org'"},
        {{"--charts", "c", "--cors", "example.org"},
         "--cors takes an origin such as https://maps.example.org, or *, not 'example.org'"},
        {{"--charts", "c", "--cors", "https://a.org\r\nSet-Cookie: x"},
         "--cors takes an origin such as https://maps.example.org, or *, not 'https://a.org\r\nSet-Cookie: x'"},
        {{"--charts", "c", "--request-seconds", "0"}, "--request-seconds takes a number from 1 to 3600, not '0'"},
        {{"--charts", "c", "--max-connections", "100001"},
         "--max-connections takes a number from 1 to 100000, not '100001'"},
        {{"--charts", "c", "--client-connections", "-1"},
         "--client-connections takes a number from 1 to 100000, not '-1'"},
        {{"--charts", "c", "--port", "1"}, "unknown option '--port'"},
        {{"--charts", "c", "extra"}, "unknown option 'extra'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        ServeArguments arguments;
        std::string problem;
        EXPECT_EQ(0, Parse(c.argv, arguments, problem));
        // The whole message is compared, so a change to its wording or to a range has to be made
        // here too.
        EXPECT_EQ(c.problem, problem);
    }
    ServeArguments arguments;
    std::string problem;
    // Help wins over everything else: --charts is missing and "--threads 0" comes first, either of
    // which is refused without --help, yet the result is 1.
    EXPECT_EQ(1, Parse({"--threads", "0", "--help"}, arguments, problem));
    EXPECT_TRUE(arguments.help);
}

}  // namespace
