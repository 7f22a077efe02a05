// The query of GET /api/view, checked before anything is run: which chart,
// the centre, the pan direction, the zoom and the picture's size. A value the
// tag would quietly replace (a zoom of 75, a width of 600, a centre that is
// no number) is refused here instead, so a client learns of its mistake.
#ifndef TESSERIN_HOSTS_SERVE_VIEW_PARAMETERS_H
#define TESSERIN_HOSTS_SERVE_VIEW_PARAMETERS_H

#include <map>
#include <string>

struct ViewParameters {
    std::string chart;
    double latitude = 0;
    double longitude = 0;
    // Empty (no pan) or one of North, South, East, West, NorthEast,
    // NorthWest, SouthEast, SouthWest.
    std::string direction;
    int zoom = 100;
    int width = 250;
    int height = 250;
};

// Query parameters as the HTTP layer decoded them; a name may come twice.
typedef std::multimap<std::string, std::string> QueryParameters;

// The longest text any parameter may have; chart names are at most 128.
constexpr std::size_t ParameterTextLimit = 128;

// Fills parameters from the query. Returns 1, or 0 with the reason in
// problem, a sentence that names the parameter: chart, lat and lon are
// required; lat is a decimal number from -90 to 90 and lon from -180 to 180,
// without exponent; dir, zoom (50, 100 or 200), width and height (100 to 500)
// are optional, with the tag's defaults (no pan, 100, 250, 250). Parameters
// of other names are ignored; one given twice is refused.
int ReadViewParameters(const QueryParameters& query, ViewParameters& parameters,
                       std::string& problem);

#endif  // TESSERIN_HOSTS_SERVE_VIEW_PARAMETERS_H
