// CChartView: everything one request knows of its chart. It holds the host
// request (not owned), the chart library's handle and ChartInfo (the library
// owns the record), the chart's geographic bounds and the image being made,
// which it owns. One view is made per request and used on that request's
// thread only; views of different requests share nothing.
//
// Coordinate frames: chart pixels are doubles, x growing east and y south,
// (0, 0) the chart's top-left corner; geographic positions are latitude and
// longitude in the units of the chart library's conversions, latitude first.
#ifndef TESSERIN_CHART_CHART_VIEW_H
#define TESSERIN_CHART_CHART_VIEW_H

#include <cstddef>

#include "block_scope.h"
#include "global_memory.h"
#include "host_request.h"
#include "page_variables.h"
#include "planimo.h"

constexpr std::size_t ChartPathBytes = 256;

// The chart's extent in latitude and longitude, from its four corners.
struct ChartBounds {
    double north;
    double south;
    double east;
    double west;
};

class CChartView {
public:
    // Copies the directory text, cut to fit its buffer; no library call.
    // Destroying the view frees an image it still holds (only an unexpected
    // failure between the render and the save leaves one); the chart is
    // closed by CloseChart, never by the destructor.
    CChartView(CCFXRequest* request, const char* directory);
    CChartView(const CChartView&) = delete;
    CChartView& operator=(const CChartView&) = delete;

    // Chart steps, defined in chart/chart_view.cpp.
    //
    // Opens the chart and computes its bounds from its four corners. 1 when
    // open, 0 (and the log line "Cannot open file") when the library refused.
    int OpenChart(const char* path);
    // Valid only while the chart is open; the view is not open afterwards.
    void CloseChart();
    // Between an OpenChart that returned 1 and CloseChart.
    bool IsOpen() const { return chartInfo_ != nullptr; }
    ChartBounds Bounds() const { return bounds_; }
    void GeoToChartPixel(double latitude, double longitude, double& x, double& y) const;
    void ChartPixelToGeo(double x, double y, double& latitude, double& longitude) const;

    // The pan, defined in chart/pan_centre.cpp. Moves the centre by 4/5 of
    // the output size in chart pixels in the direction that the DIR text
    // names; the page gets it as Session.Latitude and Session.Longitude.
    void PanCentre(const char* direction, double& latitude, double& longitude, int width,
                   int height);

    // The georeference, defined in georef/control_grid.cpp. Fits the
    // picture's georeference into the coefficients of the 48 page variables
    // X0 to LON11. Neither step sets a variable: the request driver sets them
    // all (SetPageVariables) once the view is gone.
    void ExportGeoreference(int zoom, double latitude, double longitude, int width, int height,
                            PageCoefficients& coefficients);

    // Image steps, defined in image/: the mosaic of the window around the
    // centre at the chart's own resolution (viewport_mosaic.cpp), the zoom
    // resampling (zoom_image.cpp), the watermark (apply_watermark.cpp) and
    // the JPEG file (save_jpeg.cpp). RenderViewport replaces any image the
    // view held; SaveJpeg ends the image's life whatever the outcome.
    int RenderViewport(double latitude, double longitude, int width, int height);
    void CopyGeoRegion(double latitudeNW, double longitudeNW, double latitudeSE,
                       double longitudeSE);
    void CopyChartRect(int originX, int originY, int x0, int y0, int x1, int y1);
    void HalveImage();
    void DoubleImage();
    void ApplyWatermark();
    void SaveJpeg(const char* path);

    // The image the view holds, for the tests and benchmarks of the steps.
    // The handle is borrowed: the view still frees it. AdoptImage hands the
    // view a block of the caller's, freeing the image it held before.
    bool HasImage() const { return image_.Get() != nullptr; }
    HGLOBAL ImageHandle() const { return image_.Get(); }
    void AdoptImage(HGLOBAL image) { image_.Reset(image); }

private:
    CCFXRequest* request_;
    CBlockOwner image_{nullptr};
    char directory_[ChartPathBytes];
    ChartBounds bounds_{0.0, 0.0, 0.0, 0.0};
    ChartInfo* chartInfo_ = nullptr;
    PlanimoChart chartHandle_ = 0;
};

#endif  // TESSERIN_CHART_CHART_VIEW_H
