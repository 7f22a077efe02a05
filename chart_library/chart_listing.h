// The chart library for a host that lists charts, in C++: a chart at a path
// described by its size, its extent and its centre, or refused with a
// status. It is built on the library's seven calls alone, in the host's own
// process, so it opens a chart exactly as the tag opens it and the library
// exports nothing more. Nothing here is part of the library the tag loads.
//
// Through the seven calls an open says only its result: a refusal's status
// has the kind that result names (see CChartStatus::FromOpenResult), while
// the library itself says why on stderr and in the diagnostic log.
#ifndef TESSERIN_CHART_LIBRARY_CHART_LISTING_H
#define TESSERIN_CHART_LIBRARY_CHART_LISTING_H

#include <string>

#include "chart_status.h"
#include "planimo.h"

struct ChartDescription {
    int pixelWidth = 0;
    int pixelHeight = 0;
    // The chart's real extent, measured along its edges as the tag's view
    // measures it: the greatest and least latitude and longitude, east at
    // least west and either beyond 180 degrees for a chart across it.
    double north = 0;
    double south = 0;
    double east = 0;
    double west = 0;
    // The chart's middle pixel, converted by the chart library.
    double centreLatitude = 0;
    double centreLongitude = 0;
};

// One chart opened through the library, closed when the object goes. Used by
// one thread at a time.
class CListedChart {
public:
    CListedChart() = default;
    ~CListedChart();
    CListedChart(const CListedChart&) = delete;
    CListedChart& operator=(const CListedChart&) = delete;

    // Opens the chart at path as the tag does. Ok, or the refusal; an object
    // holds one chart, so a second open is refused as Unavailable.
    CChartStatus Open(const std::string& path);
    bool IsOpen() const { return info_ != nullptr; }

    // The open chart's size, extent and centre. NotGeoreferenced when its
    // corners or its middle do not convert to latitude and longitude.
    CChartStatus Describe(ChartDescription& description) const;

    // Whether the open chart converts latitude and longitude to a chart
    // pixel: the tag's pan starts from the centre it is given, and places no
    // centre that does not.
    bool Places(double latitude, double longitude) const;

private:
    PlanimoChart chart_ = 0;
    ChartInfo* info_ = nullptr;
};

#endif  // TESSERIN_CHART_LIBRARY_CHART_LISTING_H
