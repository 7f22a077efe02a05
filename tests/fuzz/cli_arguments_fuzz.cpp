// Fuzz target of the command-line host's arguments: each input is an
// argument vector, its arguments separated by NUL bytes, parsed as the
// tesserin program parses its own, then put into the table-backed request
// and printed as the program prints a tag's variables.
//
// Besides the sanitizers it checks: a parse succeeds exactly when it gives no
// problem or --help was given; every attribute has a non-empty name without '=' and is one of the
// arguments cut at its first '='; the request answers each name, in any
// case, with the last value given for it; and the JSON output is valid JSON
// in UTF-8, whatever bytes the arguments held.
#include <strings.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cli_arguments.h"
#include "cli_output.h"
#include "fuzz_support.h"
#include "table_request.h"

namespace {

std::vector<std::string> SplitArguments(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments{"tesserin"};
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (size > 0) arguments.push_back(current);
    return arguments;
}

// Length of the UTF-8 sequence that starts at text[i], or 0 when none does.
// Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
std::size_t Utf8SequenceLength(const std::string& text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t length;
    std::uint32_t codePoint;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07u;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3Fu);
    }
    const std::uint32_t least = length == 3 ? 0x800 : length == 4 ? 0x10000 : 0x80;
    if (codePoint < least || codePoint > 0x10FFFF) return 0;
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
    return length;
}

// A reader of the JSON that the program prints: objects, arrays, strings and
// null. Each operation takes the value at at_ and moves past it, or gives
// false on the first byte that is not valid JSON there.
class CJsonChecker {
public:
    explicit CJsonChecker(const std::string& text) : text_(text) {}

    // The whole text is one object and a line feed.
    bool Valid() {
        return Value() && at_ + 1 == text_.size() && text_[at_] == '\n';
    }

private:
    bool Value() {
        if (at_ >= text_.size()) return false;
        switch (text_[at_]) {
            case '{': return Sequence('}', true);
            case '[': return Sequence(']', false);
            case '"': return String();
            default: return Literal("null");
        }
    }

    bool Sequence(char close, bool object) {
        ++at_;
        if (at_ < text_.size() && text_[at_] == close) {
            ++at_;
        } else {
            for (;;) {
                if (object && !(String() && Expect(':'))) return false;
                if (!Value()) return false;
                if (at_ < text_.size() && text_[at_] == ',') {
                    ++at_;
                    continue;
                }
                if (!Expect(close)) return false;
                break;
            }
        }
        return true;
    }

    bool String() {
        if (!Expect('"')) return false;
        while (at_ < text_.size()) {
            const unsigned char byte = static_cast<unsigned char>(text_[at_]);
            if (byte == '"') {
                ++at_;
                return true;
            }
            if (byte < 0x20) return false;
            if (byte == '\\') {
                if (++at_ >= text_.size()) return false;
                const char escaped = text_[at_++];
                if (escaped == 'u') {
                    for (int k = 0; k < 4; ++k, ++at_) {
                        if (at_ >= text_.size() || std::isxdigit(static_cast<unsigned char>(text_[at_])) == 0) {
                            return false;
                        }
                    }
                } else if (std::strchr("\"\\/bfnrt", escaped) == nullptr || escaped == '\0') {
                    return false;
                }
                continue;
            }
            const std::size_t length = Utf8SequenceLength(text_, at_);
            if (length == 0) return false;
            at_ += length;
        }
        return false;
    }

    bool Literal(const char* word) {
        const std::size_t length = std::strlen(word);
        if (text_.compare(at_, length, word) != 0) return false;
        at_ += length;
        return true;
    }

    bool Expect(char c) {
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }

    const std::string& text_;
    std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> arguments = SplitArguments(data, size);
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);

    CliArguments parsed;
    std::string problem;
    const int result =
        ParseCliArguments(static_cast<int>(arguments.size()), argv.data(), parsed, problem);
    // --help wins over any problem, found before it or after.
    Require(result == (parsed.help || problem.empty() ? 1 : 0),
            "the result disagrees with the problem and --help");

    for (const auto& attribute : parsed.attributes) {
        Require(!attribute.first.empty(), "an attribute with an empty name");
        Require(attribute.first.find('=') == std::string::npos, "an attribute name holding '='");
        bool fromAnArgument = false;
        for (const std::string& argument : arguments) {
            if (argument == attribute.first + "=" + attribute.second) fromAnArgument = true;
        }
        Require(fromAnArgument, "an attribute that no argument gave");
    }

    CTableRequest request(parsed.attributes);
    for (const auto& attribute : parsed.attributes) {
        const std::string name = attribute.first;
        std::string expected;
        for (const auto& other : parsed.attributes) {
            if (strcasecmp(other.first.c_str(), name.c_str()) == 0) expected = other.second;
        }
        // Values are C strings to the request: a NUL byte would end them, and
        // the input's NUL bytes separate arguments, so none is inside.
        Require(request.AttributeExists(name.c_str()) != 0, "a parsed attribute is not in the request");
        Require(expected == request.GetAttribute(name.c_str()),
                "the request's value is not the last one given for the name");
    }

    // The program prints what the tag set; here the attributes stand in for
    // the variables, texts from the command line being the least trusted.
    const CliError error{problem, parsed.libraryPath};
    const std::string json = FormatJsonOutcome(parsed.attributes, problem.empty() ? nullptr : &error);
    Require(json.compare(0, 14, "{\"variables\":[") == 0, "JSON output does not open as it should");
    Require(CJsonChecker(json).Valid(), "JSON output that is not valid JSON in UTF-8");
    const std::string lines = FormatVariableLines(parsed.attributes);
    Require(lines.size() >= parsed.attributes.size(), "fewer variable lines than variables");
    return 0;
}
