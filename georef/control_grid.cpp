// The picture's georeference: nine control points on a 3 x 3 grid over the
// output image, fitted with quadratic polynomials into the coefficients of
// the 48 page variables X0, Y0, LAT0, LON0, ..., X11, Y11, LAT11, LON11.
//
// Frames: a control point's x and y are offsets from the picture's centre in
// output pixels (after zoom), y growing down; the chart library is asked
// about chart pixels, 100 / zoom of them to an output pixel.
#include "chart_view.h"
#include "geo_poly_model.h"

namespace {

constexpr int GridPoints = 9;
static_assert(MaxPolyTerms == PageCoefficientCount, "a polynomial's entries are the page's");

}  // namespace

void CChartView::ExportGeoreference(int zoom, double latitude, double longitude, int width,
                                    int height, PageCoefficients& coefficients) {
    double centreX, centreY;
    GeoToChartPixel(latitude, longitude, centreX, centreY);
    const int halfWidth = width / 2;
    const int halfHeight = height / 2;
    const int columnOffsets[3] = {-halfWidth, 0, halfWidth};
    const int rowOffsets[3] = {-halfHeight, 0, halfHeight};

    ControlPoint points[GridPoints];
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            ControlPoint& point = points[row * 3 + column];
            point.x = columnOffsets[column];
            point.y = rowOffsets[row];
            const double chartX = point.x * 100.0 / zoom + centreX;
            const double chartY = point.y * 100.0 / zoom + centreY;
            ChartPixelToGeo(chartX, chartY, point.latitude, point.longitude);
        }
    }

    // When the copy cannot be allocated the model holds no points and its
    // fit leaves every coefficient 0.0; the page still gets all 48.
    CGeoPolyModel model;
    model.SetPoints(points, GridPoints);
    model.SetLongitudeOffset(0.0);
    model.SetOrders(2, 2, 2, 2);
    model.Fit();
    model.GetCoefficients(coefficients.x, coefficients.y, coefficients.lat, coefficients.lon);
}
