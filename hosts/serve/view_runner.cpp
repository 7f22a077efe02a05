// Running one view through the tag; see view_runner.h.
#include "view_runner.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "table_request.h"

namespace {

// Every double survives the trip through the tag's atof unchanged.
std::string DegreesText(double value) {
    char text[40];
    // Seventeen significant digits are enough to identify a double: 0.1 becomes
    // 0.10000000000000001. The longest such text has 24 characters, so it fits with its end zero.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Where a variable's value goes among the fifty: Session.Latitude 0,
// Session.Longitude 1, then X0 to X11, Y0 to Y11, LAT0 to LAT11 and LON0 to
// LON11 from 2 on; -1 for any other name.
int VariableIndex(const std::string& name) {
    if (name == "Session.Latitude") return 0;
    if (name == "Session.Longitude") return 1;
    static const char* const Polynomials[4] = {"X", "Y", "LAT", "LON"};
    for (int p = 0; p < 4; ++p) {
        const std::size_t length = std::strlen(Polynomials[p]);
        if (name.compare(0, length, Polynomials[p]) != 0) continue;
        const std::string digits = name.substr(length);
        int k = -1;
        if (digits.size() == 1 && digits[0] >= '0' && digits[0] <= '9') k = digits[0] - '0';
        if (digits == "10" || digits == "11") k = 10 + (digits[1] - '0');
        if (k >= 0) return 2 + 12 * p + k;
    }
    return -1;
}

std::string VariableName(int index) {
    if (index == 0) return "Session.Latitude";
    if (index == 1) return "Session.Longitude";
    static const char* const Polynomials[4] = {"X", "Y", "LAT", "LON"};
    return Polynomials[(index - 2) / 12] + std::to_string((index - 2) % 12);
}

// A variable's text as a finite double. from_chars reads the tag's plain
// decimals without strtod's locale and its slow path; anything else it
// does not take whole (a sign, blanks, hexadecimal) goes to strtod, as
// before.
bool ReadNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const std::from_chars_result read = std::from_chars(text.data(), end, value);
    if (read.ec == std::errc() && read.ptr == end) return std::isfinite(value);
    char* stop = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &stop);
    return *stop == '\0' && errno == 0 && std::isfinite(value);
}

}  // namespace

TagOutcome RunView(TagEntry entry, const ChartEntry& chart, const ViewParameters& parameters,
                   const std::string& jpgPath) {
    TagOutcome outcome;
    try {
        CTableRequest request({{"JPGPATH", jpgPath},
                               {"DIR", parameters.direction},
                               {"DIRECTORY", chart.directory},
                               {"FILENAME", chart.fileName},
                               {"LATITUDE", DegreesText(parameters.latitude)},
                               {"LONGITUDE", DegreesText(parameters.longitude)},
                               {"ZOOM", std::to_string(parameters.zoom)},
                               {"WIDTH", std::to_string(parameters.width)},
                               {"HEIGHT", std::to_string(parameters.height)}});
        try {
            entry(&request);
        } catch (CCFXException* exception) {
            // The host owns the exceptions it raised; this one is read once.
            std::unique_ptr<CCFXException> owner(exception);
            outcome.raised = true;
            outcome.error = exception->GetError();
            outcome.diagnostics = exception->GetDiagnostics();
        }
        outcome.variables = request.TakeVariables();
        outcome.debugLines = request.DebugLines();
    } catch (...) {
        // The tag turns everything into the host's exception; anything else
        // is a broken library or no memory, reported rather than ending the
        // server.
        outcome.raised = true;
        outcome.broke = true;
        outcome.error = "tesserin-serve";
        outcome.diagnostics = "the view failed with an exception that is not the host's";
    }
    return outcome;
}

double ReportedFitError(const std::vector<std::string>& debugLines) {
    static const char Ending[] = " output pixels: the worst error of this picture's coefficients";
    for (const std::string& line : debugLines) {
        if (line.find(Ending) == std::string::npos) continue;
        char* end = nullptr;
        const double figure = std::strtod(line.c_str(), &end);
        if (end != line.c_str() && std::strcmp(end, Ending) == 0) return figure;
    }
    return -1;
}

int ReadViewVariables(const std::vector<std::pair<std::string, std::string>>& variables,
                      ViewVariables& view, std::string& problem) {
    constexpr int Count = 2 + 4 * 12;
    // The last value set for each name counts.
    const std::string* texts[Count] = {};
    for (const auto& variable : variables) {
        const int index = VariableIndex(variable.first);
        if (index >= 0) texts[index] = &variable.second;
    }
    for (int index = 0; index < Count; ++index) {
        double* value = index == 0   ? &view.latitude
                        : index == 1 ? &view.longitude
                                     : &view.coefficients[static_cast<std::size_t>((index - 2) / 12)]
                                                         [static_cast<std::size_t>((index - 2) % 12)];
        if (texts[index] != nullptr && ReadNumber(*texts[index], *value)) continue;
        problem = texts[index] == nullptr ? "the tag set no " + VariableName(index)
                                          : "the tag's " + VariableName(index) + " is no number";
        return 0;
    }
    return 1;
}
