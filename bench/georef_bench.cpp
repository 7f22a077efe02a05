// Speed of the georeferencing fit: the nine-point quadratic fit that every
// request makes through CGeoPolyModel (four full fits), and the fit's upper
// limits of 256 points and 12 terms.
#include <benchmark/benchmark.h>

#include <vector>

#include "geo_poly_model.h"
#include "poly_fit.h"

namespace {

// Points go row by row, centred on the origin: side 3 with step 125 gives offsets -125, 0 and 125.
std::vector<ControlPoint> Grid(int side, double step) {
    std::vector<ControlPoint> points;
    for (int row = 0; row < side; ++row) {
        for (int column = 0; column < side; ++column) {
            // Dividing by 2.0 keeps the half for an even side: 15 / 2.0 is 7.5, so side 16 with
            // step 2 runs evenly from -15 to 15.
            const double x = (column - (side - 1) / 2.0) * step;
            const double y = (row - (side - 1) / 2.0) * step;
            // The small x * x and x * y terms bend the surface, so the points do not lie on a
            // plane.
            points.push_back({x, y, 47.6 - 0.0001 * y + 1e-9 * x * x,
                              -122.3 + 0.00015 * x + 1e-9 * x * y});
        }
    }
    return points;
}

void ModelFitOfTheControlGrid(benchmark::State& state) {
    const std::vector<ControlPoint> points = Grid(3, 125.0);
    for (auto _ : state) {
        // A new model each time, so no earlier fit carries over; its construction is timed too.
        CGeoPolyModel model;
        model.SetPoints(points.data(), 9);
        model.SetOrders(2, 2, 2, 2);
        model.Fit();
        // GetCoefficients is passed no lengths, so each array has room for MaxPolyTerms.
        double x[MaxPolyTerms], y[MaxPolyTerms], lat[MaxPolyTerms], lon[MaxPolyTerms];
        model.GetCoefficients(x, y, lat, lon);
        benchmark::DoNotOptimize(x[1]);
        benchmark::DoNotOptimize(lat[2]);
    }
}
BENCHMARK(ModelFitOfTheControlGrid);

void FitPolynomialsAtTheLimits(benchmark::State& state) {
    // Side 16 makes the 256 points passed below; change both together.
    const std::vector<ControlPoint> points = Grid(16, 2.0);
    const int orderCode = static_cast<int>(state.range(0));
    PolyFitResult result;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FitPolynomials(orderCode, 256, points.data(), &result));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(FitPolynomialsAtTheLimits)->Arg(2)->Arg(5);

}  // namespace
