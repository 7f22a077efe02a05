// The benchmark's in-memory chart library; see bench_chart.h. One thread
// uses it, so its tiles need no lock.
#include "bench_chart.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "block_scope.h"
#include "dib_layout.h"
#include "planimo.h"

namespace {

constexpr PlanimoChart TheHandle = 1;
constexpr int TileWidth = 320;
constexpr int TileHeight = 240;
constexpr int TileColumns = (BenchChart::Size + TileWidth - 1) / TileWidth;
constexpr int TileRows = (BenchChart::Size + TileHeight - 1) / TileHeight;
constexpr std::uint32_t TileStride = 3 * TileWidth;
static_assert(TileStride * TileHeight == PlanimoTileImageBytes, "a tile fills its pixel array");

ChartInfo theInfo{{0, 0}, BenchChart::Size, BenchChart::Size, TileWidth, TileHeight};

// Header and rows of each tile drawn so far, by column and row from 1.
std::map<std::pair<int, int>, std::vector<unsigned char>>& DrawnTiles() {
    static std::map<std::pair<int, int>, std::vector<unsigned char>> tiles;
    return tiles;
}

// The chart's pixels vary in every byte, as a chart's do, so that the JPEG
// encode has real work: blue from x, green from y, red from the high bits of
// both.
std::vector<unsigned char> DrawTile(int column, int row) {
    std::vector<unsigned char> tile(DibHeaderBytes + PlanimoTileImageBytes);
    WriteDibHeader(tile.data(), NewDibHeader(TileWidth, TileHeight, TileStride));
    const int left = (column - 1) * TileWidth;
    const int top = (row - 1) * TileHeight;
    for (int y = 0; y < TileHeight; ++y) {
        for (int x = 0; x < TileWidth; ++x) {
            const int chartX = left + x;
            const int chartY = top + y;
            unsigned char* pixel = tile.data() + PixelOffset(TileHeight, TileStride, x, y);
            pixel[0] = static_cast<unsigned char>(chartX & 0xFF);
            pixel[1] = static_cast<unsigned char>(chartY & 0xFF);
            pixel[2] = static_cast<unsigned char>(((chartX >> 8) & 0x0F) |
                                                  (((chartY >> 8) & 0x0F) << 4));
        }
    }
    return tile;
}

}  // namespace

extern "C" int PlanimoSetUp(int /*mode*/, int /*options*/) { return 0; }

extern "C" int PlanimoOpen(const char* /*path*/, PlanimoChart* chart, ChartInfo** info,
                           int /*mode*/) {
    *chart = TheHandle;
    *info = &theInfo;
    return 0;
}

extern "C" int PlanimoAfterOpen(PlanimoChart /*chart*/, int /*options*/, int /*flag*/) {
    return 0;
}

extern "C" int PlanimoGeoToPixel(ChartConversion* conversion, const ChartInfo* /*info*/,
                                 int /*flag*/) {
    conversion->pixelX = (conversion->longitude - BenchChart::West) * BenchChart::PixelsPerDegree;
    conversion->pixelY = (BenchChart::North - conversion->latitude) * BenchChart::PixelsPerDegree;
    return 1;
}

extern "C" int PlanimoPixelToGeo(ChartConversion* conversion, const ChartInfo* /*info*/,
                                 int /*flag*/) {
    conversion->latitude = BenchChart::North - conversion->pixelY / BenchChart::PixelsPerDegree;
    conversion->longitude = BenchChart::West + conversion->pixelX / BenchChart::PixelsPerDegree;
    return 1;
}

extern "C" HGLOBAL PlanimoTile(PlanimoChart chart, int column, int row, int /*flag*/) {
    if (chart != TheHandle || column < 1 || column > TileColumns || row < 1 || row > TileRows) {
        return nullptr;
    }
    std::vector<unsigned char>& tile = DrawnTiles()[{column, row}];
    if (tile.empty()) tile = DrawTile(column, row);
    CBlockOwner block(GlobalAlloc(GMEM_MOVEABLE, tile.size()));
    if (block.Get() == nullptr) return nullptr;
    {
        CBlockLock lock(block.Get());
        if (lock.Bytes() == nullptr) return nullptr;
        std::memcpy(lock.Bytes(), tile.data(), tile.size());
    }
    return block.Release();
}

extern "C" int PlanimoClose(PlanimoChart /*chart*/) { return 0; }
