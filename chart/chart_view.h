// CChartView: everything one request knows of its chart. It holds the host
// request (not owned), the chart library's handle and ChartInfo (the library
// owns the record), the chart's geographic bounds and the image being made,
// which it owns. One view is made per request and used on that request's
// thread only; views of different requests share nothing.
//
// The view decides where things lie in its chart: the bounds, the window,
// the pan. What is done with pixels and numbers once that is known is done
// by steps that know no view, to which its members hand their data: the
// mosaic of tiles (viewport_mosaic.h), the zoom (halve_dib.h,
// double_dib.h), the watermark (apply_watermark.h), the save (save_jpeg.h)
// and the fit of the picture's georeference (control_grid.h).
//
// Coordinate frames: chart pixels are doubles, x growing east and y south,
// (0, 0) the chart's top-left corner; geographic positions are latitude and
// longitude in the units of the chart library's conversions, latitude first.
#ifndef TESSERIN_CHART_CHART_VIEW_H
#define TESSERIN_CHART_CHART_VIEW_H

#include <cstddef>
#include <cstdint>

#include "block_scope.h"
#include "control_grid.h"
#include "global_memory.h"
#include "host_request.h"
#include "page_variables.h"
#include "planimo.h"
#include "viewport_mosaic.h"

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

    // Opens the chart and computes its bounds from its four corners. 1 when
    // open, 0 (and the log line "Cannot open file") when the library refused.
    int OpenChart(const char* path);
    // Valid only while the chart is open; the view is not open afterwards.
    void CloseChart();
    // Between an OpenChart that returned 1 and CloseChart.
    bool IsOpen() const { return chartInfo_ != nullptr; }
    // The chart's extent: the envelope of its corners where they bound it,
    // else the extent measured along its edges (chart_extent.h).
    ChartBounds Bounds() const;
    // Whether a window is cut to the chart by its geographic bounds, as for a
    // chart whose top edge is north of its bottom, whose left edge is west of
    // its right and whose edges stay within its corners, with no pole inside.
    // Any other chart (south-up, right-to-left, around a pole, across the
    // whole earth, strongly curved) is cut in its own pixels: there the
    // corners' envelope would clamp the window to another place.
    bool ClampsToGeographicBounds() const { return geographicClamp_; }
    // Whether the chart's right edge is its left edge again, one turn on: a
    // window that reaches past either continues from the other.
    bool WrapsAround() const { return wrapsAround_; }
    void GeoToChartPixel(double latitude, double longitude, double& x, double& y) const;
    void ChartPixelToGeo(double x, double y, double& latitude, double& longitude) const;

    // The pan. Moves the centre by 4/5 of
    // the output size in chart pixels in the direction that the DIR text
    // names; the page gets it as Session.Latitude and Session.Longitude.
    // A panned centre stays on the earth: its latitude within 90 degrees, a
    // pan that would pass a pole stopping on it. 0, with nothing moved, when
    // the centre converts to no chart pixel.
    int PanCentre(const char* direction, double& latitude, double& longitude, int width,
                  int height);

    // The georeference: fits the picture's georeference into the
    // coefficients of the 48 page variables X0 to LON11. Neither this nor
    // the pan sets a variable: the request driver sets them all
    // (SetPageVariables) once the view is gone, since the server's
    // SetVariable may raise.
    //
    // fitError is the worst distance, in output pixels, between where the
    // coefficients put a point of the picture and where the chart does; one
    // above FitErrorWarningPixels is logged.
    void ExportGeoreference(int zoom, double latitude, double longitude, int width, int height,
                            PageCoefficients& coefficients, double& fitError);

    // The picture: the mosaic of the window around the centre at the chart's
    // own resolution, clamped to the chart; the zoom resampling, which keeps
    // the picture at render size when its copy cannot be had; the
    // watermark; and the JPEG file. RenderViewport replaces any image the
    // view held; SaveJpeg ends the image's life whatever the outcome.
    int RenderViewport(double latitude, double longitude, int width, int height);
    void CopyGeoRegion(double latitudeNW, double longitudeNW, double latitudeSE,
                       double longitudeSE);
    void CopyChartRect(int originX, int originY, int x0, int y0, int x1, int y1);
    // Several rectangles at once, each as CopyChartRect copies it, with every
    // tile fetched once however many of them need it.
    void CopyChartRects(const ChartRectCopy* copies, int count);
    void HalveImage();
    void DoubleImage();
    void ApplyWatermark();
    void SaveJpeg(const char* path);

    // Whether the view holds a picture: from a RenderViewport whose
    // allocation succeeded until the save.
    bool HasImage() const { return image_.Get() != nullptr; }

private:
    // What OpenChart learns of the chart's shape beyond its corners.
    void ClassifyShape(const double (&latitudes)[4], const double (&longitudes)[4]);
    // The part within the chart of a window in chart pixels, for a chart cut
    // in its own pixels, with shift whole chart widths added to its columns
    // for a chart around the earth; false when none of it is.
    bool WithinChart(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                     std::int64_t shift, ChartRectCopy& copy) const;
    // The pan on a chart cut in its own pixels: along the compass at the
    // centre, which need not be the chart's axes.
    void PanByCompass(bool north, bool south, bool west, bool east, double stepX, double stepY,
                      double& x, double& y) const;

    CCFXRequest* request_;
    CBlockOwner image_{nullptr};
    char directory_[ChartPathBytes];
    ChartBounds bounds_{0.0, 0.0, 0.0, 0.0};
    ChartInfo* chartInfo_ = nullptr;
    PlanimoChart chartHandle_ = 0;
    bool geographicClamp_ = true;
    bool wrapsAround_ = false;
    // The measured extent of a chart that its corners do not bound, worked
    // out when first asked for: no step of a request needs it.
    mutable bool extentMeasured_ = false;
    mutable ChartBounds extent_{0.0, 0.0, 0.0, 0.0};
};

#endif  // TESSERIN_CHART_CHART_VIEW_H
