// The chart view's construction, open, close and conversions.
#include "chart_view.h"

#include <cstdio>

#include "log_line.h"

CChartView::CChartView(CCFXRequest* hostRequest, const char* chartDirectory)
    : request(hostRequest) {
    std::snprintf(directory, sizeof directory, "%s", chartDirectory);
}

CChartView::~CChartView() {
    if (imageHandle != nullptr) GlobalFree(imageHandle);
}

int CChartView::OpenChart(const char* path) {
    PlanimoSetUp(3, 0);
    if (PlanimoOpen(path, &chartHandle, &chartInfo, 1) > 0) {
        // The outputs of a refused open mean nothing; a view without
        // ChartInfo has no chart to close.
        chartInfo = nullptr;
        LogLine("Cannot open file");
        return 0;
    }
    PlanimoAfterOpen(chartHandle, 0, libraryFlag);

    const double width = chartInfo->pixelWidth;
    const double height = chartInfo->pixelHeight;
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
    north = latTopRight > latTopLeft ? latTopRight : latTopLeft;
    south = latBottomRight >= latBottomLeft ? latBottomLeft : latBottomRight;
    east = lonTopRight > lonBottomRight ? lonTopRight : lonBottomRight;
    west = lonTopLeft >= lonBottomLeft ? lonBottomLeft : lonTopLeft;
    return 1;
}

void CChartView::CloseChart() {
    PlanimoClose(chartHandle);
}

void CChartView::GeoToChartPixel(double latitude, double longitude, double& x, double& y) const {
    ChartConversion conversion{latitude, longitude, 0.0, 0.0};
    PlanimoGeoToPixel(&conversion, chartInfo, libraryFlag);
    x = conversion.pixelX;
    y = conversion.pixelY;
}

void CChartView::ChartPixelToGeo(double x, double y, double& latitude, double& longitude) const {
    ChartConversion conversion{0.0, 0.0, y, x};
    PlanimoPixelToGeo(&conversion, chartInfo, libraryFlag);
    latitude = conversion.latitude;
    longitude = conversion.longitude;
}
