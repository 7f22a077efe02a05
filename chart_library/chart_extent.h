// A chart's real extent in latitude and longitude, measured along its edges:
// for a chart whose corners do not bound it (one around a pole, across the
// whole earth, south-up, right-to-left or strongly curved) the envelope of
// the four corners is wrong, and the edges between them tell the truth.
//
// The conversions are passed in, so that the tag's view (through the chart
// library's ordinal calls) and a host listing its charts (chart_listing.h)
// measure alike. The header holds the whole step for that reason: it needs
// nothing to link.
#ifndef TESSERIN_CHART_LIBRARY_CHART_EXTENT_H
#define TESSERIN_CHART_LIBRARY_CHART_EXTENT_H

#include <cmath>

struct ChartExtent {
    double north;
    double south;
    double east;  // east >= west; both may lie beyond 180 degrees
    double west;
};

// Samples on each edge between two corners. Around a pole the longitudes of
// neighbouring samples stay well within half a turn of each other, which is
// what following them around the edge needs.
constexpr int ChartExtentEdgeSamples = 16;

// The longitude one or more turns away from longitude that lies within half a
// turn of reference.
inline double LongitudeNear(double longitude, double reference) {
    return reference + std::remainder(longitude - reference, 360.0);
}

// Walks the chart's edge (width x height chart pixels) clockwise from its
// top-left corner with toGeo(x, y, latitude, longitude), following the
// longitudes as they run on. An edge that winds once around the earth holds a
// pole: its extent reaches the pole and spans every longitude around the
// chart's centre. Points that do not convert are passed over. Returns 0 when
// fewer than two points convert, leaving extent unchanged.
template <class ToGeo>
int MeasureChartExtent(double width, double height, ToGeo toGeo, ChartExtent& extent) {
    const double corners[5][2] = {{0, 0}, {width, 0}, {width, height}, {0, height}, {0, 0}};
    double north = -HUGE_VAL, south = HUGE_VAL, east = -HUGE_VAL, west = HUGE_VAL;
    double first = 0.0, previous = 0.0, latitudeSum = 0.0;
    int converted = 0;
    for (int edge = 0; edge < 4; ++edge) {
        for (int step = 0; step < ChartExtentEdgeSamples; ++step) {
            const double t = static_cast<double>(step) / ChartExtentEdgeSamples;
            const double x = corners[edge][0] + t * (corners[edge + 1][0] - corners[edge][0]);
            const double y = corners[edge][1] + t * (corners[edge + 1][1] - corners[edge][1]);
            double latitude, longitude;
            toGeo(x, y, latitude, longitude);
            if (!std::isfinite(latitude) || !std::isfinite(longitude)) continue;
            if (converted > 0) longitude = LongitudeNear(longitude, previous);
            if (converted == 0) first = longitude;
            previous = longitude;
            ++converted;
            latitudeSum += latitude;
            north = std::fmax(north, latitude);
            south = std::fmin(south, latitude);
            east = std::fmax(east, longitude);
            west = std::fmin(west, longitude);
        }
    }
    if (converted < 2) return 0;

    // Back at the start: a whole turn gained or lost on the way round means
    // the edge went around a pole.
    double centreLatitude, centreLongitude;
    toGeo(width / 2, height / 2, centreLatitude, centreLongitude);
    const bool centreConverts = std::isfinite(centreLatitude) && std::isfinite(centreLongitude);
    const double turns = std::round((LongitudeNear(first, previous) - first) / 360.0);
    if (turns != 0.0) {
        const double middle = centreConverts ? centreLongitude : first;
        west = middle - 180.0;
        east = middle + 180.0;
        if (latitudeSum >= 0.0) {
            north = 90.0;
        } else {
            south = -90.0;
        }
    } else if (centreConverts) {
        // The longitudes in the turn the chart's centre lies in.
        const double shift = 360.0 * std::round((0.5 * (west + east) - centreLongitude) / 360.0);
        west -= shift;
        east -= shift;
    }
    extent = ChartExtent{north, south, east, west};
    return 1;
}

#endif  // TESSERIN_CHART_LIBRARY_CHART_EXTENT_H
