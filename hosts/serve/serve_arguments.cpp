// The tesserin-serve command line; see serve_arguments.h.
#include "serve_arguments.h"

#include <algorithm>

#include <cstring>

// Turns the argument list into a filled ServeArguments in one pass from left to right, stopping at
// the first problem found except for a continued search for help. Each argument is split into a
// name and a value, the name is checked against the known ones, and the value then goes to a
// branch that checks it before storing it. Two small readers for numbers and listen addresses
// serve those branches and return 1 or 0, leaving the wording of the message to the caller. Fields
// whose option is not given keep the defaults set in the struct.
const char ServeUsageText[] =
    "usage: tesserin-serve --charts DIR [--listen 127.0.0.1:8080] [--threads N] [--out DIR] "
    "[--picture-seconds 60] [--cors ORIGIN] [--trusted-proxy ADDR]... [--request-seconds 10] "
    "[--max-connections 1024] [--client-connections 128] [--lib PATH]\n";

namespace {

// Digits only, at most limit, nothing else: no sign, no blanks, no suffix.
int ReadWholeNumber(const std::string& text, long limit, long& value) {
    // Six digits reach 999999, so the sum below cannot overflow a long, and the largest limit
    // passed in, 100000, still fits. Leading zeros count: 000080 reads as 80, but 0000080 is
    // refused.
    if (text.empty() || text.size() > 6) return 0;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
    }
    // Zero passes here, so a caller whose range starts at 1 has to test for it.
    return value <= limit ? 1 : 0;
}

// HOST:PORT, with an IPv6 host in brackets ([::1]:8080).
int ReadListenAddress(const std::string& text, std::string& host, int& port) {
    std::string::size_type colon;
    if (!text.empty() && text[0] == '[') {
        const std::string::size_type close = text.find(']');
        // The length test comes first, so that text[close + 1] is read only when something follows
        // the bracket.
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            return 0;
        }
        // For [::1]:8080 the bracket closes at index 4, which gives the host ::1 without its
        // brackets and the colon at 5.
        host = text.substr(1, close - 1);
        colon = close + 1;
    } else {
        colon = text.rfind(':');
        if (colon == std::string::npos) return 0;
        host = text.substr(0, colon);
        // A colon left in the host means an IPv6 address without brackets: ::1:8080 would split
        // into ::1 and 8080, but is refused as ambiguous.
        if (host.find(':') != std::string::npos) return 0;
    }
    long value = 0;
    // By now host may already be overwritten, so after a 0 its content must not be used. A text
    // ending in the colon fails too, as an empty number is refused.
    if (host.empty() || ReadWholeNumber(text.substr(colon + 1), 65535, value) == 0) return 0;
    port = static_cast<int>(value);
    return 1;
}

}  // namespace

int ParseServeArguments(int argc, const char* const* argv, ServeArguments& arguments,
                        std::string& problem) {
    problem.clear();
    bool chartsGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            arguments.help = true;
            // Returns at once, so --charts is not required, and problem may still hold the text of
            // an earlier mistake; the caller goes by the return value and help.
            return 1;
        }
        if (!problem.empty()) continue;  // keep looking for --help only
        std::string value;
        bool hasValue = false;
        const std::string::size_type equals = option.find('=');
        // Only the first = splits, so --out=a=b gives --out the value a=b.
        if (option.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = option.substr(equals + 1);
            option.erase(equals);
            hasValue = true;
        }
        // Names are checked before a value is fetched, so an unknown option never consumes the
        // next argument. A new option needs a place both here and in the chain below, whose last
        // branch takes whatever is left as --lib.
        if (option != "--charts" && option != "--listen" && option != "--threads" &&
            option != "--out" && option != "--picture-seconds" && option != "--cors" &&
            option != "--trusted-proxy" && option != "--request-seconds" &&
            option != "--max-connections" && option != "--client-connections" && option != "--lib") {
            problem = "unknown option '" + std::string(argv[i]) + "'";
            continue;
        }
        if (!hasValue) {
            if (i + 1 >= argc) {
                problem = option + " needs a value";
                continue;
            }
            // Stepping i keeps the loop from reading the value as an option; it is taken as it
            // stands, even when it begins with dashes.
            value = argv[++i];
        }
        if (value.empty()) {
            problem = option + " needs a value";
        } else if (option == "--charts") {
            arguments.chartsDirectory = value;
            chartsGiven = true;
        } else if (option == "--listen") {
            if (ReadListenAddress(value, arguments.listenHost, arguments.listenPort) == 0) {
                problem = "--listen takes HOST:PORT, such as 127.0.0.1:8080, not '" + value + "'";
            }
        } else if (option == "--threads") {
            long threads = 0;
            if (ReadWholeNumber(value, ServeThreadLimit, threads) == 0 || threads < 1) {
                problem = "--threads takes a number from 1 to " + std::to_string(ServeThreadLimit) +
                          ", not '" + value + "'";
            } else {
                arguments.threads = static_cast<int>(threads);
            }
        } else if (option == "--out") {
            arguments.outDirectory = value;
        } else if (option == "--cors") {
            // A header value: no control characters, no line breaks.
            const bool printable = std::all_of(value.begin(), value.end(), [](char c) {
                // Without the cast, bytes from 0x80 up would be negative where char is signed, and
                // would be refused as control characters.
                return static_cast<unsigned char>(c) >= 0x20 && c != 0x7F;
            });
            if (!printable || (value != "*" && value.find("://") == std::string::npos)) {
                problem = "--cors takes an origin such as https://maps.example.org, or *, not '" +
                          value + "'";
            } else {
                arguments.corsOrigin = value;
            }
        } else if (option == "--trusted-proxy") {
            // Compared with the peer's address as the server writes it, so
            // only the forms it writes: dotted IPv4, or IPv6 hex and colons.
            const bool address = std::all_of(value.begin(), value.end(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '.' || c == ':';
            });
            if (!address) {
                problem = "--trusted-proxy takes the proxy's IP address, such as 127.0.0.1 or ::1, not '" +
                          value + "'";
            } else {
                // Repeating this option adds to the list, while for the others the last value
                // given wins.
                arguments.trustedProxies.push_back(value);
            }
        } else if (option == "--request-seconds" || option == "--max-connections" ||
                   option == "--client-connections") {
            const bool seconds = option == "--request-seconds";
            const long limit = seconds ? RequestSecondsLimit : ConnectionLimit;
            long number = 0;
            if (ReadWholeNumber(value, limit, number) == 0 || number < 1) {
                problem = option + " takes a number from 1 to " + std::to_string(limit) + ", not '" + value + "'";
            } else if (seconds) {
                arguments.requestSeconds = static_cast<int>(number);
            } else if (option == "--max-connections") {
                arguments.maxConnections = static_cast<int>(number);
            } else {
                arguments.clientConnections = static_cast<int>(number);
            }
        } else if (option == "--picture-seconds") {
            long seconds = 0;
            // Unlike the counts above, 0 is accepted here.
            if (ReadWholeNumber(value, PictureSecondsLimit, seconds) == 0) {
                problem = "--picture-seconds takes a number from 0 to " +
                          std::to_string(PictureSecondsLimit) + ", not '" + value + "'";
            } else {
                arguments.pictureSeconds = static_cast<int>(seconds);
            }
        } else {
            arguments.libraryPath = value;
        }
    }
    // Checked last and only when nothing else failed, so the first mistake is the one reported.
    if (problem.empty() && !chartsGiven) problem = "--charts DIR is required";
    return problem.empty() ? 1 : 0;
}
