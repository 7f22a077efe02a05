// Checking the view query; see view_parameters.h.
#include "view_parameters.h"

#include <cmath>
#include <cstdlib>
#include <set>

#include "http_message.h"

namespace {

// Turns the decoded query into checked parameters, stopping at the first value that fails and
// leaving its reason in problem. Single fetches one text, ReadDegrees and ReadWhole convert it,
// and ReadViewParameters applies them in a fixed order: chart, lat, lon, dir, zoom, width, height.
// RepeatedParameter works on the raw query text instead, and LongitudeOnChart is plain arithmetic
// on two longitudes. The names listed here include the empty text, so an absent dir passes the
// same lookup as a given one.
const char* const Directions[] = {"",          "North",     "South",     "East",     "West",
                                  "NorthEast", "NorthWest", "SouthEast", "SouthWest"};

// 0: absent, 1: present once (value set), -1: a problem (problem set).
int Single(const QueryParameters& query, const char* name, std::string& value,
           std::string& problem) {
    const auto range = query.equal_range(name);
    // An absent name leaves value untouched, so whatever the caller put there beforehand stands.
    if (range.first == range.second) return 0;
    if (std::next(range.first) != range.second) {
        problem = std::string(name) + " is given more than once";
        return -1;
    }
    value = range.first->second;
    if (value.size() > ParameterTextLimit) {
        problem = std::string(name) + " is too long";
        return -1;
    }
    return 1;
}

// Optional sign, digits, optional point and digits; at least one digit.
bool IsPlainDecimal(const std::string& text) {
    std::string::size_type i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    int digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            ++digits;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    // Refuses "-" and "." for want of a digit, while "5." and ".5" pass.
    return digits > 0;
}

// limit 0: any finite number.
int ReadDegrees(const QueryParameters& query, const char* name, double limit, double& value,
                std::string& problem) {
    std::string text;
    const int given = Single(query, name, text, problem);
    if (given < 0) return 0;
    if (given == 0) {
        problem = std::string(name) + " is required";
        return 0;
    }
    // The form is checked first because strtod alone would also take exponents, hexadecimal,
    // "inf", "nan" and leading blanks, and would stop quietly at trailing text.
    if (IsPlainDecimal(text)) {
        value = std::strtod(text.c_str(), nullptr);
        if (limit == 0 ? std::isfinite(value) : value >= -limit && value <= limit) return 1;
    }
    problem = limit == 0 ? std::string(name) + " must be a decimal number"
                         : std::string(name) + " must be a decimal number from " +
                               std::to_string(static_cast<int>(-limit)) + " to " +
                               std::to_string(static_cast<int>(limit));
    return 0;
}

// Digits only; one of allowed when given, else from low to high.
int ReadWhole(const QueryParameters& query, const char* name, int low, int high, int& value,
              std::string& problem, const char* what) {
    std::string text;
    const int given = Single(query, name, text, problem);
    if (given < 0) return 0;
    // Absence is a success here: value keeps the default its ViewParameters came with.
    if (given == 0) return 1;
    long number = 0;
    bool digitsOnly = !text.empty() && text.size() <= 4;
    for (const char c : text) {
        if (c < '0' || c > '9') digitsOnly = false;
        number = number * 10 + (c - '0');
    }
    if (digitsOnly && number >= low && number <= high) {
        value = static_cast<int>(number);
        return 1;
    }
    problem = std::string(name) + " must be " + what;
    return 0;
}

}  // namespace

// On a return of 0, parameters may be partly filled, as fields are written while the checks
// proceed; use them only after a 1.
int ReadViewParameters(const QueryParameters& query, ViewParameters& parameters,
                       std::string& problem) {
    problem.clear();
    const int chartGiven = Single(query, "chart", parameters.chart, problem);
    if (chartGiven < 0) return 0;
    // Both tests are needed: "chart=" is present but empty, and an absent chart leaves any earlier
    // text in parameters.chart.
    if (chartGiven == 0 || parameters.chart.empty()) {
        problem = "chart is required";
        return 0;
    }
    if (ReadDegrees(query, "lat", 90, parameters.latitude, problem) == 0) return 0;
    if (ReadDegrees(query, "lon", 0, parameters.longitude, problem) == 0) return 0;

    std::string direction;
    const int directionGiven = Single(query, "dir", direction, problem);
    if (directionGiven < 0) return 0;
    bool known = false;
    for (const char* name : Directions) known = known || direction == name;
    if (!known) {
        problem = "dir must be empty or one of North, South, East, West, NorthEast, NorthWest, "
                  "SouthEast, SouthWest";
        return 0;
    }
    parameters.direction = direction;

    if (ReadWhole(query, "zoom", 50, 200, parameters.zoom, problem, "50, 100 or 200") == 0) {
        return 0;
    }
    // The range check before this lets 75 through, since it lies between 50 and 200; only the
    // three exact values may pass on.
    if (parameters.zoom != 50 && parameters.zoom != 100 && parameters.zoom != 200) {
        problem = "zoom must be 50, 100 or 200";
        return 0;
    }
    if (ReadWhole(query, "width", 100, 500, parameters.width, problem,
                  "a whole number from 100 to 500") == 0) {
        return 0;
    }
    return ReadWhole(query, "height", 100, 500, parameters.height, problem,
                     "a whole number from 100 to 500");
}

std::string RepeatedParameter(const std::string& queryText) {
    std::set<std::string> seen;
    std::string::size_type start = 0;
    // The bound includes the size so that an empty last piece, as after a trailing '&', is still a
    // valid substr; once the last piece is done, start is size + 1 and the loop ends.
    while (start <= queryText.size()) {
        std::string::size_type end = queryText.find('&', start);
        if (end == std::string::npos) end = queryText.size();
        const std::string pair = queryText.substr(start, end - start);
        // Decoding comes after the split, so an encoded '&' or '=' stays part of its name. A pair
        // without '=' is a name as a whole.
        const std::string name = DecodePercent(pair.substr(0, pair.find('=')), true);
        if (!pair.empty() && !seen.insert(name).second) return name;
        start = end + 1;
    }
    return std::string();
}

double LongitudeOnChart(double longitude, double centreLongitude) {
    // Returning early avoids the rounding of a subtraction and addition. A centre that is not
    // finite gives nothing to turn towards, so the longitude stays as it is.
    if (!std::isfinite(centreLongitude) || std::fabs(longitude - centreLongitude) <= 180.0) {
        return longitude;
    }
    // remainder yields the signed distance from -180 to 180: for longitude -179 and centre 179,
    // -358 becomes 2 and the result is 181.
    return centreLongitude + std::remainder(longitude - centreLongitude, 360.0);
}
