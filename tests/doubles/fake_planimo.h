// Test double of the chart library: one chart in memory whose open result,
// size, tile size, conversions and tiles a test programs, and which records
// every call in order.
//
// Defaults after Reset(): open result 0; a chart of 2000 x 1000 pixels in
// tiles of 320 x 240; latitude = 50 - y / 1000 and longitude = 10 + x / 1000
// (and the exact inverse); every tile delivered, its pixels drawn from
// PatternPixel so that each pixel's bytes tell where in the chart it came
// from.
//
// Failing calls: Open, GeoToPixel, PixelToGeo and Tile are the calls that can
// fail, counted together in the order made. FailCallNumber(n) fails the n-th
// of them after the request, once; FailCallsFrom(n) that one and every later
// one. A failed call gives what the real library gives: Open the code 1 (not
// a readable chart), a conversion NaN in both outputs and the result 0, Tile
// a null block. Reset() ends the injection and clears the counts.
//
// Misuse, which fails no call of the caller's but is counted for the fixture
// to check: a Tile or Close with no chart open, and a Tile beyond the budget
// of an open chart, which is the chart's own count of tiles. A mosaic cut to
// the chart asks each tile once at most, so a caller that asks for more has
// lost the clamp of its tile grid. The first call past the budget throws
// std::logic_error and is not recorded, so such a caller fails its test at
// once instead of walking a grid of billions of tiles.
#ifndef TESSERIN_TESTS_DOUBLES_FAKE_PLANIMO_H
#define TESSERIN_TESTS_DOUBLES_FAKE_PLANIMO_H

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "planimo.h"

namespace FakeChart {

struct Call {
    std::string name;          // "SetUp", "Open", "AfterOpen", "GeoToPixel",
                               // "PixelToGeo", "Tile", "Close"
    std::vector<double> args;  // the numeric arguments in order (for Open:
                               // the mode; for conversions: the inputs)
    std::string path;          // Open only
    bool injected;             // failed because a test asked for it
};

// Blue, green, red of one chart pixel.
typedef std::array<std::uint8_t, 3> Pixel;

typedef std::function<void(double x, double y, double& latitude, double& longitude)> ToGeo;
typedef std::function<void(double latitude, double longitude, double& x, double& y)> ToPixel;
typedef std::function<Pixel(int x, int y)> PixelSource;
// Decides per tile (column and row counted from 1) whether it is delivered.
typedef std::function<bool(int column, int row)> TileFilter;

void Reset();

void SetOpenResult(int result);
void SetChartSize(int pixelWidth, int pixelHeight);
void SetTileSize(int tileWidth, int tileHeight);
void SetConversions(ToGeo toGeo, ToPixel toPixel);
// latitude = north - y * degreesPerPixelY, longitude = west + x * degreesPerPixelX.
void SetLinearConversions(double north, double west, double degreesPerPixelX,
                          double degreesPerPixelY);
void SetPixelSource(PixelSource source);
void SetTileFilter(TileFilter filter);
// Tiles are made with this biHeight (default: the tile height) and a block of
// this many bytes (default: 40 + 230400); for tests of hostile tiles.
void SetTileBlockShape(int biHeight, std::size_t blockBytes);

// Called on every tile block after it is made (bytes: the block's size), so
// that a test can write any header into an otherwise sound tile.
typedef std::function<void(unsigned char* block, std::size_t bytes)> TileEdit;
void SetTileEdit(TileEdit edit);

void FailCallNumber(int n);
void FailCallsFrom(int n);
// Opens, conversions and tile calls since the last Reset, failed ones
// included.
int FallibleCallCount();
// Calls failed because a test asked for it.
int InjectedCount();

// Charts opened and not yet closed.
int OpenChartCount();
int MisuseCount();

// The default pixel source.
Pixel PatternPixel(int x, int y);

std::vector<Call> Calls();
// Forgets the calls recorded so far and keeps everything else: for a
// library built from this double that runs many requests (the stand-in
// PLANIMO.dll of the Windows tests), whose record would otherwise grow.
void ForgetCalls();
// Just the names of the calls, in order.
std::vector<std::string> CallNames();
int CountCalls(const std::string& name);
// Column and row of every tile asked for, in order.
std::vector<std::pair<int, int>> TileRequests();

// The handle and ChartInfo that a successful open hands out.
PlanimoChart Handle();
const ChartInfo* Info();

}  // namespace FakeChart

#endif  // TESSERIN_TESTS_DOUBLES_FAKE_PLANIMO_H
