// The view's georeference: the control grid's fit over the view's two
// conversions, handed on as the page's coefficients.
#include <cstring>

#include "chart_view.h"
#include "control_grid.h"

namespace {

// The copies at the end of ExportGeoreference take their byte counts from the page's arrays, so
// both sides need the same number of entries.
static_assert(GridCoefficientCount == PageCoefficientCount, "a polynomial's entries are the page's");

// The untyped pointer is the this that ExportGeoreference stores in conversions; the cast here
// must keep matching it.
void ViewToGeo(void* view, double x, double y, double& latitude, double& longitude) {
    static_cast<const CChartView*>(view)->ChartPixelToGeo(x, y, latitude, longitude);
}

void ViewToPixel(void* view, double latitude, double longitude, double& x, double& y) {
    static_cast<const CChartView*>(view)->GeoToChartPixel(latitude, longitude, x, y);
}

}  // namespace

void CChartView::ExportGeoreference(int zoom, double latitude, double longitude, int width,
                                    int height, PageCoefficients& coefficients, double& fitError) {
    const ChartConversions conversions{this, ViewToGeo, ViewToPixel};
    // A chart 4000 pixels wide gives 4000.0 if it wraps, otherwise 0.0, and chartInfo_ is read
    // only when it wraps.
    const double wrapWidth = wrapsAround_ ? chartInfo_->pixelWidth : 0.0;
    ControlGridFit fit;
    FitControlGrid(conversions, zoom, latitude, longitude, width, height, wrapWidth, fit);
    std::memcpy(coefficients.x, fit.x, sizeof coefficients.x);
    std::memcpy(coefficients.y, fit.y, sizeof coefficients.y);
    std::memcpy(coefficients.lat, fit.lat, sizeof coefficients.lat);
    std::memcpy(coefficients.lon, fit.lon, sizeof coefficients.lon);
    // The coefficients are handed on however large this error is; judging it is left to the
    // caller.
    fitError = fit.worstError;
}
