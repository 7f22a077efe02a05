// CChartView: everything one request knows of its chart. It holds the host
// request (not owned), the chart library's handle and ChartInfo (the library
// owns the record), the chart's geographic bounds and the handle of the image
// being made. One view is made per request and used on that request's thread
// only; views of different requests share nothing.
//
// Coordinate frames: chart pixels are doubles, x growing east and y south,
// (0, 0) the chart's top-left corner; geographic positions are latitude and
// longitude in the units of the chart library's conversions, latitude first.
//
// The chart operations are defined in chart/, the image operations in image/
// and the georeference export in georef/.
#ifndef TESSERIN_CHART_CHART_VIEW_H
#define TESSERIN_CHART_CHART_VIEW_H

#include <cstddef>

#include "global_memory.h"
#include "host_request.h"
#include "planimo.h"

constexpr std::size_t ChartPathBytes = 256;

class CChartView {
public:
    // Copies the directory text, cut to fit the field; no library call.
    CChartView(CCFXRequest* request, const char* directory);
    // Frees an image block that the view still holds: only an unexpected
    // failure between the render and the save can leave one. The chart is
    // closed by CloseChart, not here.
    ~CChartView();
    CChartView(const CChartView&) = delete;
    CChartView& operator=(const CChartView&) = delete;

    // Opens the chart and computes its bounds from its four corners. 1 when
    // open, 0 (and the log line "Cannot open file") when the library refused.
    int OpenChart(const char* path);
    // Valid only after OpenChart returned 1.
    void CloseChart();
    void GeoToChartPixel(double latitude, double longitude, double& x, double& y) const;
    void ChartPixelToGeo(double x, double y, double& latitude, double& longitude) const;

    // Moves the centre by 4/5 of the output size in chart pixels in the
    // direction that the DIR text names, and sets Session.Latitude and
    // Session.Longitude.
    void PanCentre(const char* direction, double& latitude, double& longitude, int width,
                   int height);

    // Fits the picture's georeference and sets the 48 page variables X0 to LON11.
    void ExportGeoreference(int zoom, double latitude, double longitude, int width, int height);

    // Image steps: the mosaic of the window around the centre at the chart's
    // own resolution, the zoom resampling, the watermark and the JPEG file.
    int RenderViewport(double latitude, double longitude, int width, int height);
    void CopyGeoRegion(double latitudeNW, double longitudeNW, double latitudeSE,
                       double longitudeSE);
    void CopyChartRect(int originX, int originY, int x0, int y0, int x1, int y1);
    void HalveImage();
    void DoubleImage();
    void ApplyWatermark();
    void SaveJpeg(const char* path);

    CCFXRequest* request;
    HGLOBAL imageHandle = nullptr;
    char directory[ChartPathBytes];
    double north = 0.0;
    double south = 0.0;
    double east = 0.0;
    double west = 0.0;
    ChartInfo* chartInfo = nullptr;
    PlanimoChart chartHandle = 0;
    int libraryFlag = 1;
};

#endif  // TESSERIN_CHART_CHART_VIEW_H
