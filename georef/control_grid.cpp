// The picture's georeference: nine control points on a 3 x 3 grid over the
// output image, fitted with quadratic polynomials into the coefficients of
// the 48 page variables X0, Y0, LAT0, LON0, ..., X11, Y11, LAT11, LON11.
//
// Frames: a control point's x and y are offsets from the picture's centre in
// output pixels (after zoom), y growing down; the chart library is asked
// about chart pixels, 100 / zoom of them to an output pixel.
#include "control_grid.h"

#include <cmath>
#include <cstdio>

#include "geo_poly_model.h"
#include "log_line.h"

namespace {

constexpr int GridPoints = 9;
static_assert(MaxPolyTerms == GridCoefficientCount, "a polynomial's entries are the fit's");

// A window that reaches across 180 degrees gets longitudes that run on from
// its centre's, whatever the chart's own do: a quadratic cannot follow a
// jump of a whole turn.
void RunOnFrom(double reference, double& longitude) {
    if (std::isfinite(reference) && std::fabs(longitude - reference) > 180.0) {
        longitude = reference + std::remainder(longitude - reference, 360.0);
    }
}

double MeasureFitError(const ChartConversions& chart, const CGeoPolyModel& model,
                       const ControlPoint* points, int zoom, double centreX, double centreY,
                       double centreLongitude, double wrapWidth) {
    // Where the fitted quadratics put a point of the picture, and a place,
    // against where the chart does: at the nine control points and at the
    // middles of the four cells between them, where a fit strays most. The
    // distances are in output pixels; a conversion that fails counts as
    // infinitely far.
    ControlPoint checks[13];
    for (int k = 0; k < GridPoints; ++k) checks[k] = points[k];
    const double quarterX = points[2].x / 2, quarterY = points[6].y / 2;
    const double middles[4][2] = {{-quarterX, -quarterY}, {quarterX, -quarterY},
                                  {-quarterX, quarterY},  {quarterX, quarterY}};
    for (int k = 0; k < 4; ++k) {
        ControlPoint& check = checks[GridPoints + k];
        check.x = middles[k][0];
        check.y = middles[k][1];
        chart.toGeo(chart.context, check.x * 100.0 / zoom + centreX, check.y * 100.0 / zoom + centreY,
                    check.latitude, check.longitude);
        RunOnFrom(centreLongitude, check.longitude);
    }
    double worst = 0.0;
    const auto farther = [&worst](double dx, double dy) {
        const double distance = std::hypot(dx, dy);
        worst = std::isnan(distance) ? HUGE_VAL : std::fmax(worst, distance);
    };
    for (int k = 0; k < 13; ++k) {
        const ControlPoint& check = checks[k];
        double x, y;
        model.GeoToPixel(check.latitude, check.longitude, x, y);
        farther(x - check.x, y - check.y);
        // The way back: the centre is where the fit is surest.
        if (k == 4) continue;
        double latitude, longitude, chartX, chartY;
        model.PixelToGeo(check.x, check.y, latitude, longitude);
        chart.toPixel(chart.context, latitude, longitude, chartX, chartY);
        // On a chart around the earth a place has a column in every turn.
        double offX = chartX - (centreX + check.x * 100.0 / zoom);
        if (wrapWidth > 0) offX = std::remainder(offX, wrapWidth);
        farther(offX * zoom / 100.0, (chartY - centreY) * zoom / 100.0 - check.y);
    }
    return worst;
}

}  // namespace

void FitControlGrid(const ChartConversions& chart, int zoom, double latitude, double longitude,
                    int width, int height, double wrapWidth, ControlGridFit& fit) {
    double centreX, centreY;
    chart.toPixel(chart.context, latitude, longitude, centreX, centreY);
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
            chart.toGeo(chart.context, chartX, chartY, point.latitude, point.longitude);
        }
    }

    const double centreLongitude = points[4].longitude;
    for (ControlPoint& point : points) RunOnFrom(centreLongitude, point.longitude);

    // When the copy cannot be allocated the model holds no points and its
    // fit leaves every coefficient 0.0; the page still gets all 48.
    CGeoPolyModel model;
    model.SetPoints(points, GridPoints);
    model.SetLongitudeOffset(0.0);
    model.SetOrders(2, 2, 2, 2);
    model.Fit();
    model.GetCoefficients(fit.x, fit.y, fit.lat, fit.lon);

    fit.worstError =
        MeasureFitError(chart, model, points, zoom, centreX, centreY, centreLongitude, wrapWidth);
    if (fit.worstError > FitErrorWarningPixels) {
        char line[128];
        std::snprintf(line, sizeof line,
                      "Georeference off by up to %.1f output pixels: the quadratic cannot follow the chart here",
                      fit.worstError);
        LogLine(line);
    }
}

