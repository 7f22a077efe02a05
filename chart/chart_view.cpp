// The chart view's construction, open, close and conversions.
#include "chart_view.h"

#include <cassert>
#include <cstdio>

#include "log_line.h"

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
    return 1;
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
