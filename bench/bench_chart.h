// The chart library of the image pipeline benchmark: one fixed chart in
// memory, 4000 x 4000 pixels in tiles of 320 x 240, at 1/1024 degree a pixel
// from 50 N, 10 E (latitude = North - y / PixelsPerDegree, longitude = West +
// x / PixelsPerDegree). Each tile is drawn once, the first time it is asked
// for, and every later call hands out a copy in a new block, so that the
// benchmark times its caller and the copy a real library would hand over,
// not the drawing. It records nothing and fails nothing: the tests' fake
// chart library is for that.
#ifndef TESSERIN_BENCH_BENCH_CHART_H
#define TESSERIN_BENCH_BENCH_CHART_H

namespace BenchChart {

constexpr int Size = 4000;
constexpr double North = 50.0;
constexpr double West = 10.0;
constexpr double PixelsPerDegree = 1024.0;

}  // namespace BenchChart

#endif  // TESSERIN_BENCH_BENCH_CHART_H
