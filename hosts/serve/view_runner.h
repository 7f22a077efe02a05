// One view: one call of the tag's entry on a request object of its own,
// whose attributes come from a catalogue chart and checked parameters only,
// and what the tag handed back: the page variables it set, or the two texts
// of the error it raised.
#ifndef TESSERIN_HOSTS_SERVE_VIEW_RUNNER_H
#define TESSERIN_HOSTS_SERVE_VIEW_RUNNER_H

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "chart_catalogue.h"
#include "tag_library_loader.h"
#include "view_parameters.h"

struct TagOutcome {
    bool raised = false;
    // Set with raised when the view ended in an exception that is not the
    // host's: the tag never raised, and the texts are the server's own.
    bool broke = false;
    // The texts of the host exception, when raised.
    std::string error;
    std::string diagnostics;
    // The variables set, in the order set (also those set before an error).
    std::vector<std::pair<std::string, std::string>> variables;
    // The lines the tag wrote to the server's debug output.
    std::vector<std::string> debugLines;
};

// The worst error of the picture's coefficients in output pixels, as the tag
// reports it when they stray from the chart by more than it accepts, or -1
// when it reported none. The tag's line begins with the figure.
double ReportedFitError(const std::vector<std::string>& debugLines);

// Runs the tag once with JPGPATH jpgPath and the chart's DIRECTORY and
// FILENAME. Never throws: an exception that is not the host's becomes an
// outcome with raised set.
TagOutcome RunView(TagEntry entry, const ChartEntry& chart, const ViewParameters& parameters,
                   const std::string& jpgPath);

// What a view hands the page, read from its variables.
struct ViewVariables {
    double latitude = 0;
    double longitude = 0;
    // X, Y, LAT and LON, twelve coefficients each.
    std::array<std::array<double, 12>, 4> coefficients{};
};

// Reads Session.Latitude, Session.Longitude and the 48 coefficients. Returns
// 1, or 0 with the name of the first that is missing or not a number.
int ReadViewVariables(const std::vector<std::pair<std::string, std::string>>& variables,
                      ViewVariables& view, std::string& problem);

#endif  // TESSERIN_HOSTS_SERVE_VIEW_RUNNER_H
