// The picture's georeference: nine control points on a 3 x 3 grid over the
// output image, fitted with quadratic polynomials and handed to the page as
// the 48 variables X0, Y0, LAT0, LON0, ..., X11, Y11, LAT11, LON11.
//
// Frames: a control point's x and y are offsets from the picture's centre in
// output pixels (after zoom), y growing down; the chart library is asked
// about chart pixels, 100 / zoom of them to an output pixel.
#include <cstdio>

#include "chart_view.h"
#include "page_variables.h"
#include "geo_poly_model.h"

namespace {

// "LAT11" is the longest name.
constexpr std::size_t NameBytes = 8;
constexpr int GridPoints = 9;

}  // namespace

void CChartView::ExportGeoreference(int zoom, double latitude, double longitude, int width,
                                    int height) {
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

    double x[MaxPolyTerms], y[MaxPolyTerms], lat[MaxPolyTerms], lon[MaxPolyTerms];
    {
        // When the copy cannot be allocated the model holds no points, its
        // fit leaves every coefficient 0.0, and the page still gets all 48
        // variables. The model is gone before the first SetVariable: the
        // server's exceptions need not run our destructors, so nothing on
        // the heap is held while they may be raised.
        CGeoPolyModel model;
        model.SetPoints(points, GridPoints);
        model.SetLongitudeOffset(0.0);
        model.SetOrders(2, 2, 2, 2);
        model.Fit();
        model.GetCoefficients(x, y, lat, lon);
    }

    struct Polynomial { const char* nameFormat; const double* coefficients; };
    const Polynomial polynomials[] = {{"X%d", x}, {"Y%d", y}, {"LAT%d", lat}, {"LON%d", lon}};
    char name[NameBytes];
    for (int i = 0; i < MaxPolyTerms; ++i) {
        for (const Polynomial& polynomial : polynomials) {
            std::snprintf(name, sizeof name, polynomial.nameFormat, i);
            // The "%.20f" text: never an exponent, always twenty decimals.
            SetFixedVariable(*request_, name, polynomial.coefficients[i], 20);
        }
    }
}
