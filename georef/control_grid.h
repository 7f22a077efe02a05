// The picture's georeference: nine control points on a 3 x 3 grid over the
// output picture, each a chart position converted to latitude and longitude,
// fitted with quadratic polynomials (geo_poly_model.h) both ways, and the
// fit's worst error measured against the chart.
//
// The step knows no view: it takes the chart's two conversions. Offsets are
// in output pixels from the picture's centre, y growing down; one output
// pixel is 100 / zoom chart pixels.
#ifndef TESSERIN_GEOREF_CONTROL_GRID_H
#define TESSERIN_GEOREF_CONTROL_GRID_H

// The two conversions of a chart: chart pixels (x east, y south) to latitude
// and longitude and back.
struct ChartConversions {
    void* context;
    void (*toGeo)(void* context, double x, double y, double& latitude, double& longitude);
    void (*toPixel)(void* context, double latitude, double longitude, double& x, double& y);
};

// Entries of each of the four polynomials.
constexpr int GridCoefficientCount = 12;

// How far the coefficients may stray from the chart, in output pixels,
// before the step says so: about where a click lands.
constexpr double FitErrorWarningPixels = 2.0;

// What the fit gives the picture: X and Y give an offset from longitude and
// latitude, LAT and LON latitude and longitude from an offset; worstError is
// the worst distance in output pixels between where they put a point of the
// picture and where the chart does.
struct ControlGridFit {
    double x[GridCoefficientCount];
    double y[GridCoefficientCount];
    double lat[GridCoefficientCount];
    double lon[GridCoefficientCount];
    double worstError;
};

// Fits the georeference of a width x height picture at zoom centred on
// (latitude, longitude). The centre is converted to chart pixels first, then
// the nine points row by row, x varying fastest. Longitudes run on from the
// centre's across 180 degrees. wrapWidth is the chart's width in chart
// pixels when its right edge meets its left one a turn on, else 0. A
// worstError above FitErrorWarningPixels is logged. When the model cannot
// copy its points every coefficient is 0.0.
void FitControlGrid(const ChartConversions& chart, int zoom, double latitude, double longitude,
                    int width, int height, double wrapWidth, ControlGridFit& fit);

#endif  // TESSERIN_GEOREF_CONTROL_GRID_H
