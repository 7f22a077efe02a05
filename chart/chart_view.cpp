// The chart view's construction, open, close and conversions.
#include "chart_view.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "chart_extent.h"
#include "log_line.h"

namespace {

// How far an edge's middle may stand beyond the envelope of its corners, as a
// share of the envelope's span, for the envelope still to bound the chart: a
// projected chart's straight edges bow a little in latitude and longitude,
// and a curved one's a lot.
constexpr double EdgeBowShare = 0.01;

// Whether two conversions of chart pixels name one place, longitudes taken
// whole turns apart; within a millionth of a degree.
bool SamePlace(double latitudeA, double longitudeA, double latitudeB, double longitudeB) {
    const double Tolerance = 1e-6;
    return std::fabs(latitudeA - latitudeB) <= Tolerance &&
           std::fabs(std::remainder(longitudeA - longitudeB, 360.0)) <= Tolerance;
}

}  // namespace

CChartView::CChartView(CCFXRequest* hostRequest, const char* chartDirectory)
    : request_(hostRequest) {
    std::snprintf(directory_, sizeof directory_, "%s", chartDirectory);
}

int CChartView::OpenChart(const char* path) {
    PlanimoSetUp(PlanimoSetUpMode, PlanimoSetUpNoOptions);
    if (PlanimoOpen(path, &chartHandle_, &chartInfo_, PlanimoOpenMode) > 0) {
        // The outputs of a refused open mean nothing; a view without
        // ChartInfo has no chart to close.
        chartInfo_ = nullptr;
        LogLine("Cannot open file");
        return 0;
    }
    PlanimoAfterOpen(chartHandle_, PlanimoAfterOpenNoOptions, PlanimoChartFlag);

    const double width = chartInfo_->pixelWidth;
    const double height = chartInfo_->pixelHeight;
    // The far corners are the chart's outer edges, width and height, not the
    // centres of its last pixels.
    double latTopLeft, lonTopLeft, latTopRight, lonTopRight;
    double latBottomLeft, lonBottomLeft, latBottomRight, lonBottomRight;
    ChartPixelToGeo(0.0, 0.0, latTopLeft, lonTopLeft);
    ChartPixelToGeo(width, 0.0, latTopRight, lonTopRight);
    ChartPixelToGeo(0.0, height, latBottomLeft, lonBottomLeft);
    ChartPixelToGeo(width, height, latBottomRight, lonBottomRight);

    // Each bound comes from the two corners of one edge. The comparisons are
    // written so that a NaN corner picks the fixed one of the pair.
    bounds_.north = latTopRight > latTopLeft ? latTopRight : latTopLeft;
    bounds_.south = latBottomRight >= latBottomLeft ? latBottomLeft : latBottomRight;
    bounds_.east = lonTopRight > lonBottomRight ? lonTopRight : lonBottomRight;
    bounds_.west = lonTopLeft >= lonBottomLeft ? lonBottomLeft : lonTopLeft;

    ClassifyShape({latTopLeft, latTopRight, latBottomLeft, latBottomRight},
                  {lonTopLeft, lonTopRight, lonBottomLeft, lonBottomRight});
    return 1;
}

void CChartView::ClassifyShape(const double (&latitudes)[4], const double (&longitudes)[4]) {
    const double width = chartInfo_->pixelWidth;
    const double height = chartInfo_->pixelHeight;
    extentMeasured_ = false;
    wrapsAround_ = false;
    // Corners in the order top-left, top-right, bottom-left, bottom-right.
    bool fits = true;
    for (int k = 0; k < 4; ++k) fits = fits && std::isfinite(latitudes[k]) && std::isfinite(longitudes[k]);
    fits = fits && latitudes[0] > latitudes[2] && latitudes[1] > latitudes[3] &&
           longitudes[0] < longitudes[1] && longitudes[2] < longitudes[3];
    // The middles of the top, bottom, left and right edges. Where the left
    // and right ones are one place, the chart goes around the whole earth.
    double latitudeTop, longitudeTop, latitudeBottom, longitudeBottom;
    double latitudeLeft, longitudeLeft, latitudeRight, longitudeRight;
    ChartPixelToGeo(width / 2, 0.0, latitudeTop, longitudeTop);
    ChartPixelToGeo(width / 2, height, latitudeBottom, longitudeBottom);
    ChartPixelToGeo(0.0, height / 2, latitudeLeft, longitudeLeft);
    ChartPixelToGeo(width, height / 2, latitudeRight, longitudeRight);
    const bool rowMeetsItself =
        SamePlace(latitudeLeft, longitudeLeft, latitudeRight, longitudeRight);
    if (fits) {
        const double latitudeSlack = EdgeBowShare * (bounds_.north - bounds_.south);
        const double longitudeSlack = EdgeBowShare * (bounds_.east - bounds_.west);
        fits = !rowMeetsItself && latitudeTop <= bounds_.north + latitudeSlack &&
               latitudeBottom >= bounds_.south - latitudeSlack &&
               longitudeLeft >= bounds_.west - longitudeSlack &&
               longitudeRight <= bounds_.east + longitudeSlack;
        // A pole strictly inside the chart: its corners say nothing of it.
        for (const double pole : {90.0, -90.0}) {
            double x, y;
            GeoToChartPixel(pole, longitudes[0], x, y);
            fits = fits && !(x > 0.0 && x < width && y > 0.0 && y < height);
        }
    }
    geographicClamp_ = fits;
    if (fits) return;

    // A chart whose every row meets itself one turn on: two rows more than
    // the middle one are asked.
    wrapsAround_ = rowMeetsItself;
    for (const double row : {height / 4, 3 * height / 4}) {
        if (!wrapsAround_) break;
        double latitudeWest, longitudeWest, latitudeEast, longitudeEast;
        ChartPixelToGeo(0.0, row, latitudeWest, longitudeWest);
        ChartPixelToGeo(width, row, latitudeEast, longitudeEast);
        wrapsAround_ = SamePlace(latitudeWest, longitudeWest, latitudeEast, longitudeEast);
    }
}

ChartBounds CChartView::Bounds() const {
    if (geographicClamp_ || !IsOpen()) return bounds_;
    if (!extentMeasured_) {
        ChartExtent extent{bounds_.north, bounds_.south, bounds_.east, bounds_.west};
        MeasureChartExtent(chartInfo_->pixelWidth, chartInfo_->pixelHeight,
                           [this](double x, double y, double& latitude, double& longitude) {
                               ChartPixelToGeo(x, y, latitude, longitude);
                           },
                           extent);
        extent_ = ChartBounds{extent.north, extent.south, extent.east, extent.west};
        extentMeasured_ = true;
    }
    return extent_;
}

void CChartView::CloseChart() {
    assert(IsOpen());
    PlanimoClose(chartHandle_);
    // The library's record is gone with the chart.
    chartInfo_ = nullptr;
}

void CChartView::GeoToChartPixel(double latitude, double longitude, double& x, double& y) const {
    ChartConversion conversion{latitude, longitude, 0.0, 0.0};
    PlanimoGeoToPixel(&conversion, chartInfo_, PlanimoChartFlag);
    x = conversion.pixelX;
    y = conversion.pixelY;
}

void CChartView::ChartPixelToGeo(double x, double y, double& latitude, double& longitude) const {
    ChartConversion conversion{0.0, 0.0, y, x};
    PlanimoPixelToGeo(&conversion, chartInfo_, PlanimoChartFlag);
    latitude = conversion.latitude;
    longitude = conversion.longitude;
}
