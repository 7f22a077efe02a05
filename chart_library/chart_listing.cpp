// Describing a chart through the seven calls; see chart_listing.h.
#include "chart_listing.h"

#include <cmath>

#include "chart_extent.h"

namespace {

// False if either value is NaN or infinite, which is how this file recognises a position that does
// not convert.
bool Finite(double a, double b) { return std::isfinite(a) && std::isfinite(b); }

// Chart pixel (x, y) to latitude and longitude.
void PixelToGeo(const ChartInfo* info, double x, double y, double& latitude, double& longitude) {
    ChartConversion conversion{};
    conversion.pixelX = x;
    conversion.pixelY = y;
    PlanimoPixelToGeo(&conversion, info, PlanimoChartFlag);
    latitude = conversion.latitude;
    longitude = conversion.longitude;
}

}  // namespace

CListedChart::~CListedChart() {
    // Without a successful Open there is no handle to close.
    if (IsOpen()) PlanimoClose(chart_);
}

CChartStatus CListedChart::Open(const std::string& path) {
    // Opening again would overwrite the only copy of the first handle, and that chart could then
    // never be closed.
    if (IsOpen()) return CChartStatus::Unavailable("a chart is open here already");
    PlanimoSetUp(PlanimoSetUpMode, PlanimoSetUpNoOptions);
    // The results go to locals first, so a refused open leaves the object closed and Open may be
    // tried again.
    PlanimoChart chart = 0;
    ChartInfo* info = nullptr;
    const int result = PlanimoOpen(path.c_str(), &chart, &info, PlanimoOpenMode);
    // Any result up to ChartOpenedResult counts as opened; only greater ones are refusals.
    if (result > ChartOpenedResult) {
        return CChartStatus::FromOpenResult(result, "the chart library refused it");
    }
    chart_ = chart;
    info_ = info;
    PlanimoAfterOpen(chart_, PlanimoAfterOpenNoOptions, PlanimoChartFlag);
    return CChartStatus::Ok();
}

// Works in a local description and copies it out at the end, so the caller's is untouched by any
// refusal.
CChartStatus CListedChart::Describe(ChartDescription& description) const {
    if (!IsOpen()) return CChartStatus::Unavailable("no chart is open");
    // Held as doubles so that halving keeps the fraction: a chart 1001 pixels wide has its middle
    // at 500.5.
    const double width = info_->pixelWidth;
    const double height = info_->pixelHeight;
    // Chart pixels: (0, 0) is the top-left corner, (width, height) the
    // bottom-right one.
    const double corners[4][2] = {{0, 0}, {width, 0}, {0, height}, {width, height}};
    // The corners serve only as a test here; the positions they give are dropped, and one that
    // fails is enough to refuse the chart before its edges are measured.
    for (const auto& corner : corners) {
        double latitude, longitude;
        PixelToGeo(info_, corner[0], corner[1], latitude, longitude);
        if (!Finite(latitude, longitude)) {
            return CChartStatus::NotGeoreferenced(
                "its corners do not convert to latitude and longitude");
        }
    }
    // The real extent, measured along the edges: the corners' envelope is
    // wrong for a chart around a pole, across the whole earth, south-up,
    // right-to-left or strongly curved.
    ChartExtent extent{};
    // A local copy lets the lambda capture the pointer itself instead of this.
    const ChartInfo* info = info_;
    MeasureChartExtent(width, height,
                       [info](double x, double y, double& latitude, double& longitude) {
                           PixelToGeo(info, x, y, latitude, longitude);
                       },
                       extent);
    ChartDescription described;
    described.pixelWidth = info_->pixelWidth;
    described.pixelHeight = info_->pixelHeight;
    described.north = extent.north;
    described.south = extent.south;
    described.east = extent.east;
    described.west = extent.west;
    // The middle is converted from its pixel, not averaged from the extent, which on a curved or
    // polar chart can give a different point.
    PixelToGeo(info_, width / 2, height / 2, described.centreLatitude, described.centreLongitude);
    // The corners passing does not settle this: the middle is a separate conversion and may fail
    // alone.
    if (!Finite(described.centreLatitude, described.centreLongitude)) {
        return CChartStatus::NotGeoreferenced("its middle does not convert to latitude and longitude");
    }
    description = described;
    return CChartStatus::Ok();
}

// Tells only whether the conversion gives finite numbers. The pixel is not compared with the
// chart's size, so a position that lands at (-50, 20), off the chart, still gives true.
bool CListedChart::Places(double latitude, double longitude) const {
    if (!IsOpen()) return false;
    ChartConversion conversion{latitude, longitude, 0.0, 0.0};
    PlanimoGeoToPixel(&conversion, info_, PlanimoChartFlag);
    return Finite(conversion.pixelX, conversion.pixelY);
}
