// The tesserin program's warnings; see cli_warnings.h.
#include "cli_warnings.h"

#include <cmath>
#include <cstdint>

#include "attribute_text.h"
#include "cli_picture.h"

namespace {

// An attribute that is not given draws no warning, since the fallback then replaces nothing the
// user typed. The parsed number is judged, not the text, so the verdict rests on ParseInteger's
// reading; WIDTH=600 gives "WIDTH=600 is not a whole number from 100 to 500: the tag takes 250".
// The fallback is only printed here, so it must be kept equal to the tag's own.
void CheckWhole(const CTableRequest& request, const char* name, bool (*valid)(std::int32_t),
                const char* allowed, int fallback, std::vector<std::string>& warnings) {
    const std::string* text = request.Attribute(name);
    if (text == nullptr) return;
    const std::int32_t value = ParseInteger(text->c_str());
    if (valid(value)) return;
    warnings.push_back(std::string(name) + "=" + *text + " is not " + allowed + ": the tag takes " +
                       std::to_string(fallback));
}

void CheckDegrees(const CTableRequest& request, const char* name, double limit,
                  std::vector<std::string>& warnings) {
    const std::string* text = request.Attribute(name);
    if (text == nullptr) return;
    // Text that holds no number gets its own message and returns, so one value never draws two
    // warnings.
    if (!HoldsDecimal(text->c_str())) {
        warnings.push_back(std::string(name) + "=" + *text + " is no number: the tag reads 0");
        return;
    }
    const double value = ParseDecimal(text->c_str());
    // The finite test comes first because a NaN compares false with every limit and would pass the
    // second test. The limit itself is accepted: 90 passes, 90.5 is warned of.
    if (!std::isfinite(value) || std::fabs(value) > limit) {
        warnings.push_back(std::string(name) + "=" + *text +
                           " is off the earth: the tag refuses a centre its chart cannot place, and "
                           "keeps a panned centre within 90 degrees of latitude");
    }
}

}  // namespace

// Warnings come out in the order of the checks below, not in the order the arguments were given,
// with at most one for each attribute; an empty list means nothing to report.
std::vector<std::string> AttributeWarnings(const CTableRequest& request) {
    std::vector<std::string> warnings;
    CheckWhole(request, "ZOOM", [](std::int32_t v) { return v == 50 || v == 100 || v == 200; },
               "50, 100 or 200", 100, warnings);
    for (const char* name : {"WIDTH", "HEIGHT"}) {
        CheckWhole(request, name, [](std::int32_t v) { return v >= 100 && v <= 500; },
                   "a whole number from 100 to 500", 250, warnings);
    }
    CheckDegrees(request, "LATITUDE", 90.0, warnings);
    // A longitude may run on past 180 degrees; only one that is no number of
    // degrees at all is off the earth.
    CheckDegrees(request, "LONGITUDE", HUGE_VAL, warnings);
    // The search is case-sensitive and takes a word anywhere in the value: "NorthEast" passes,
    // "north" is warned of, and an empty DIR is passed over.
    if (const std::string* direction = request.Attribute("DIR")) {
        bool names = false;
        for (const char* word : {"North", "South", "East", "West"}) {
            names = names || direction->find(word) != std::string::npos;
        }
        if (!direction->empty() && !names) {
            warnings.push_back("DIR=" + *direction +
                               " names none of North, South, East and West in that spelling: the tag "
                               "does not pan");
        }
    }
    if (const std::string* path = request.Attribute("JPGPATH")) {
        // This looks at the file system at the moment of the call, so the answer holds only for
        // then.
        if (!path->empty() && CliPathTaken(*path)) {
            warnings.push_back("JPGPATH=" + *path +
                               " stands already: the tag never replaces it, and writes no picture");
        }
    }
    return warnings;
}
