// Fuzz target of the attribute readers: each input is a request's attribute
// table, one NAME=VALUE a line (a line without '=' is a name with an empty
// value), read in the entry's order through the table-backed request.
//
// Besides the sanitizers it checks the readers against the C library: an
// absent required attribute is the one named in the exception, the first
// absent one in the reading order; the integer reader gives strtoll's value
// cut to the int32 range; the number reader gives strtod's value wherever
// strtod read a plain decimal (no hexadecimal, infinity or NaN forms).
#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "attribute_readers.h"
#include "fuzz_support.h"
#include "table_request.h"

namespace {

const char* const RequiredStrings[] = {"JPGPATH", "DIR", "DIRECTORY", "FILENAME"};
const char* const RequiredNumbers[] = {"LATITUDE", "LONGITUDE"};
const char* const OptionalIntegers[] = {"ZOOM", "WIDTH", "HEIGHT"};

typedef std::vector<std::pair<std::string, std::string>> Table;

Table ParseTable(const std::uint8_t* data, std::size_t size) {
    Table table;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const std::size_t equals = line.find('=');
        if (!line.empty()) {
            table.emplace_back(line.substr(0, equals),
                               equals == std::string::npos ? "" : line.substr(equals + 1));
        }
        start = end + 1;
    }
    return table;
}

bool Present(const Table& table, const char* name) {
    for (const auto& entry : table) {
        // The request compares C strings, so a name holding a NUL is cut there.
        if (strcasecmp(entry.first.c_str(), name) == 0) return true;
    }
    return false;
}

void CheckInteger(const char* text) {
    errno = 0;
    const long long wide = std::strtoll(text, nullptr, 10);
    const long long expected = wide > std::numeric_limits<std::int32_t>::max()
                                   ? std::numeric_limits<std::int32_t>::max()
                               : wide < std::numeric_limits<std::int32_t>::min()
                                   ? std::numeric_limits<std::int32_t>::min()
                                   : wide;
    Require(ParseInteger(text) == expected, "ParseInteger differs from strtoll cut to int32");
}

void CheckDecimal(const char* text) {
    char* end = nullptr;
    const double expected = std::strtod(text, &end);
    // Letters other than an exponent mean strtod read a form that the atof
    // rules of the tag leave out.
    for (const char* c = text; c != end; ++c) {
        if (std::strchr("xXpPiInNaAfFtTyY", *c) != nullptr) return;
    }
    const double parsed = ParseDecimal(text);
    const bool same = std::memcmp(&parsed, &expected, sizeof parsed) == 0 ||
                      (std::isnan(parsed) && std::isnan(expected));
    Require(same, "ParseDecimal differs from strtod on a decimal text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Table table = ParseTable(data, size);
    CTableRequest request(table);

    const char* firstAbsent = nullptr;
    for (const char* name : RequiredStrings) {
        if (firstAbsent == nullptr && !Present(table, name)) firstAbsent = name;
    }
    for (const char* name : RequiredNumbers) {
        if (firstAbsent == nullptr && !Present(table, name)) firstAbsent = name;
    }

    try {
        for (const char* name : RequiredStrings) {
            const char* text = ReadRequiredString(request, name);
            Require(text != nullptr, "a required text read as null");
        }
        for (const char* name : RequiredNumbers) {
            const double value = ReadRequiredNumber(request, name);
            Require(!std::isnan(value), "a number read as NaN");
        }
        for (const char* name : OptionalIntegers) ReadOptionalInt(request, name, 250);
        Require(firstAbsent == nullptr, "a request without a required attribute was read whole");
    } catch (CCFXException* exception) {
        const std::string diagnostics = exception->GetDiagnostics();
        const std::string error = exception->GetError();
        delete exception;
        Require(firstAbsent != nullptr, "the readers raised with every attribute present");
        Require(error == "Error occurred in CFX_TESSERIN tag", "the error caption differs");
        Require(diagnostics == std::string("Missing required ") + firstAbsent + " parameter",
                "the exception does not name the first absent attribute");
    }

    for (const auto& entry : table) {
        CheckInteger(entry.second.c_str());
        CheckDecimal(entry.second.c_str());
    }
    return 0;
}
