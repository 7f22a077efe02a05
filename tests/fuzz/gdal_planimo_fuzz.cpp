// Fuzz target of the chart library on GDAL (libplanimo.so): each input is a
// chart file with its side files, written to the scratch folder under a
// fresh name, then opened, converted and cut into tiles as requests do, and
// opened a second time, from the pool of open charts and its tile cache.
//
// Input:
//   byte 0     the chart's file name: .tif, .png, .gif, .bmp or .kap by its
//              value modulo 5 (GDAL picks the format by content, but side
//              files are found by name)
//   bytes 1-4  two little-endian u16: the lengths of the .aux.xml and of the
//              world file that follow, in that order (0: no such file)
//   then       the .aux.xml, the world file, and the chart file itself
//
// Besides the sanitizers it checks: a refusal leaves neither a handle nor a
// ChartInfo; an open chart has a positive size and 320 x 240 tiles; a conversion
// fills both outputs or neither; tiles outside the grid are null; a tile is
// a block of the promised size and header; a tile the first open delivered
// comes byte for byte the same from the cache to the second; and no block is
// left allocated or locked. A tile the first open could not read may come on
// the second: GDAL reads some damaged files further on each try.
#include <cpl_conv.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "block_scope.h"
#include "dib_layout.h"
#include "fuzz_input.h"
#include "fuzz_support.h"
#include "memory_test_mode.h"
#include "planimo.h"

namespace {

const char* const ChartSuffixes[] = {".tif", ".png", ".gif", ".bmp", ".kap"};
// The world file's name for each: the suffix's first and last letters and a w.
const char* const WorldSuffixes[] = {".tfw", ".pgw", ".gfw", ".bpw", ".kpw"};
constexpr std::size_t TileBlockBytes = DibHeaderBytes + PlanimoTileImageBytes;

void CheckConversion(int (*convert)(ChartConversion*, const ChartInfo*, int), const ChartInfo* info,
                     ChartConversion conversion, bool toGeo) {
    convert(&conversion, info, PlanimoChartFlag);
    const double first = toGeo ? conversion.latitude : conversion.pixelX;
    const double second = toGeo ? conversion.longitude : conversion.pixelY;
    Require(std::isnan(first) == std::isnan(second), "a conversion filled one output only");
}

// The tile's pixels, or an empty vector when the library gave none.
std::vector<unsigned char> TakeTile(PlanimoChart chart, int column, int row) {
    HGLOBAL tile = PlanimoTile(chart, column, row, PlanimoChartFlag);
    if (tile == nullptr) return {};
    CBlockOwner owner(tile);
    Require(GlobalSize(tile) >= TileBlockBytes, "a tile block is smaller than promised");
    CBlockLock lock(tile);
    const DibHeader header = ReadDibHeader(lock.Bytes());
    Require(header.biHeight > 0 && header.biBitCount == DibBitsPerPixel,
            "a tile is not a bottom-up 24-bit bitmap");
    return std::vector<unsigned char>(lock.Bytes(), lock.Bytes() + TileBlockBytes);
}

// Opens path, runs the calls a request makes, and closes it. Returns the
// first tile, for the comparison of the cached one.
std::vector<unsigned char> RunChart(const std::string& path) {
    PlanimoSetUp(PlanimoSetUpMode, PlanimoSetUpNoOptions);
    PlanimoChart chart = 0;
    ChartInfo* info = nullptr;
    const int opened = PlanimoOpen(path.c_str(), &chart, &info, PlanimoOpenMode);
    if (opened > 0) {
        Require(chart == 0 && info == nullptr, "a refused open left a handle or a ChartInfo");
        return {};
    }
    Require(info != nullptr, "an open without a ChartInfo");
    Require(info->pixelWidth > 0 && info->pixelHeight > 0, "an open chart without pixels");
    Require(info->tileWidth == 320 && info->tileHeight == 240, "tiles other than 320 x 240");
    PlanimoAfterOpen(chart, PlanimoAfterOpenNoOptions, PlanimoChartFlag);

    const double width = info->pixelWidth, height = info->pixelHeight;
    const double points[][2] = {{0, 0}, {width, 0}, {0, height}, {width, height},
                                {width / 2, height / 2}, {-1e9, 1e9}};
    for (const auto& point : points) {
        ChartConversion toGeo{0, 0, point[1], point[0]};
        CheckConversion(PlanimoPixelToGeo, info, toGeo, true);
        PlanimoPixelToGeo(&toGeo, info, PlanimoChartFlag);
        ChartConversion back{toGeo.latitude, toGeo.longitude, 0, 0};
        CheckConversion(PlanimoGeoToPixel, info, back, false);
    }

    const int columns = static_cast<int>((std::int64_t{info->pixelWidth} + 319) / 320);
    const int rows = static_cast<int>((std::int64_t{info->pixelHeight} + 239) / 240);
    const std::vector<unsigned char> first = TakeTile(chart, 1, 1);
    TakeTile(chart, columns, rows);
    TakeTile(chart, columns / 2 + 1, rows / 2 + 1);
    Require(TakeTile(chart, 0, 1).empty() && TakeTile(chart, 1, 0).empty() &&
                TakeTile(chart, columns + 1, 1).empty() && TakeTile(chart, 1, rows + 1).empty(),
            "a tile outside the grid was delivered");
    PlanimoClose(chart);
    Require(PlanimoTile(chart, 1, 1, PlanimoChartFlag) == nullptr, "a closed handle gave a tile");
    return first;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // GDAL's raster block cache would otherwise take a share of the
    // machine's memory; the chart library keeps its own tile cache anyway.
    CPLSetConfigOption("GDAL_CACHEMAX", "64");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CFuzzInput input(data, size);
    const int kind = input.Byte() % 5;
    const std::size_t auxBytes = input.Uint16();
    const std::size_t worldBytes = input.Uint16();
    const std::uint8_t* rest = input.Rest();
    std::size_t restBytes = input.RestSize();
    const std::size_t aux = auxBytes < restBytes ? auxBytes : restBytes;
    const std::uint8_t* auxData = rest;
    rest += aux;
    restBytes -= aux;
    const std::size_t world = worldBytes < restBytes ? worldBytes : restBytes;
    const std::uint8_t* worldData = rest;
    rest += world;
    restBytes -= world;

    // A fresh name for every input: the pool keeps charts open by name, and
    // a file rewritten within the clock's resolution could pass for the
    // chart it kept.
    static unsigned long serial = 0;
    const std::string base = ScratchDirectory() + "chart" + std::to_string(++serial);
    const std::string chartPath = base + ChartSuffixes[kind];
    const std::string auxPath = chartPath + ".aux.xml";
    const std::string worldPath = base + WorldSuffixes[kind];
    WriteScratchFile(chartPath, rest, restBytes);
    if (aux > 0) WriteScratchFile(auxPath, auxData, aux);
    if (world > 0) WriteScratchFile(worldPath, worldData, world);

    const int liveBefore = FakeMemory::LiveCount();
    const std::vector<unsigned char> first = RunChart(chartPath);
    // Opened again: from the pool, its tiles from the cache.
    const std::vector<unsigned char> again = RunChart(chartPath);
    Require(first.empty() || first == again, "the cached tile differs from the one first read");
    Require(FakeMemory::LiveCount() == liveBefore, "a tile block was left allocated");
    Require(FakeMemory::LockedCount() == 0, "a tile block was left locked");

    unlink(chartPath.c_str());
    unlink(auxPath.c_str());
    unlink(worldPath.c_str());
    return 0;
}
