// Running one view through the tag; see view_runner.h.
#include "view_runner.h"

#include <cerrno>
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
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

const std::string* Last(const std::vector<std::pair<std::string, std::string>>& variables,
                        const std::string& name) {
    for (auto it = variables.rbegin(); it != variables.rend(); ++it) {
        if (it->first == name) return &it->second;
    }
    return nullptr;
}

int ReadNumber(const std::vector<std::pair<std::string, std::string>>& variables,
               const std::string& name, double& value, std::string& problem) {
    const std::string* text = Last(variables, name);
    if (text != nullptr && !text->empty()) {
        char* end = nullptr;
        errno = 0;
        value = std::strtod(text->c_str(), &end);
        if (*end == '\0' && errno == 0 && std::isfinite(value)) return 1;
    }
    problem = text == nullptr ? "the tag set no " + name : "the tag's " + name + " is no number";
    return 0;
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
        outcome.variables = request.Variables();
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
    if (ReadNumber(variables, "Session.Latitude", view.latitude, problem) == 0) return 0;
    if (ReadNumber(variables, "Session.Longitude", view.longitude, problem) == 0) return 0;
    static const char* const Polynomials[4] = {"X", "Y", "LAT", "LON"};
    for (int p = 0; p < 4; ++p) {
        for (int k = 0; k < 12; ++k) {
            const std::string name = Polynomials[p] + std::to_string(k);
            if (ReadNumber(variables, name, view.coefficients[static_cast<std::size_t>(p)]
                                                             [static_cast<std::size_t>(k)],
                           problem) == 0) {
                return 0;
            }
        }
    }
    return 1;
}
