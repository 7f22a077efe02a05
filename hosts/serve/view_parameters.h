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
// required; lat is a decimal number from -90 to 90 and lon any decimal
// number, without exponent (a chart across 180 degrees answers longitudes
// beyond it, which come back); dir, zoom (50, 100 or 200), width and height
// (100 to 500) are optional, with the tag's defaults (no pan, 100, 250, 250).
// Parameters of other names are ignored; one given twice is refused.
int ReadViewParameters(const QueryParameters& query, ViewParameters& parameters,
                       std::string& problem);

// The first name that the raw query text (what follows the '?', undecoded)
// gives more than once, or an empty text, names compared once decoded.
std::string RepeatedParameter(const std::string& queryText);

// The longitude whole turns away from longitude that lies within half a turn
// of the chart's centre longitude, as the chart runs its longitudes on; a
// longitude already within half a turn is kept exactly.
double LongitudeOnChart(double longitude, double centreLongitude);

#endif  // TESSERIN_HOSTS_SERVE_VIEW_PARAMETERS_H
