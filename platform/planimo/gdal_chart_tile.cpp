// Tile cutting; see gdal_chart_tile.h. A tile the chart cut before is copied
// from its cache. Otherwise each tile is one GDAL read straight
// into the block: the buffer's line spacing is negative so that the chart's
// top row lands in the block's last row, and the band order is reversed so
// that blue comes first. Single-band charts are read into every third byte
// and then spread through their colour table in place.
#include "gdal_chart_tile.h"

#include <cstddef>
#include <cstring>

#include "block_scope.h"
#include "dib_layout.h"
#include "planimo.h"

namespace {

constexpr int TileRowBytes = static_cast<int>(RowStride(ChartTileWidth));
static_assert(TileRowBytes * ChartTileHeight == static_cast<int>(PlanimoTileImageBytes),
              "a tile fills the pixel array exactly");

// The tiles that cover length pixels, size pixels a tile.
std::int64_t TilesCovering(std::int64_t length, std::int64_t size) {
    return (length + size - 1) / size;
}

std::int64_t Smaller(std::int64_t a, std::int64_t b) { return a < b ? a : b; }

}  // namespace

bool ChartTileWindowOf(std::int64_t chartWidth, std::int64_t chartHeight, int column, int row,
                       ChartTileWindow& window) {
    if (column < 1 || column > TilesCovering(chartWidth, ChartTileWidth) || row < 1 ||
        row > TilesCovering(chartHeight, ChartTileHeight)) {
        return false;
    }
    window.left = static_cast<std::int64_t>(column - 1) * ChartTileWidth;
    window.top = static_cast<std::int64_t>(row - 1) * ChartTileHeight;
    window.width = Smaller(chartWidth - window.left, ChartTileWidth);
    window.height = Smaller(chartHeight - window.top, ChartTileHeight);
    return true;
}

HGLOBAL ReadChartTile(CGdalChart& chart, int column, int row) {
    ChartTileWindow window{};
    if (!ChartTileWindowOf(chart.Width(), chart.Height(), column, row, window)) return nullptr;
    // Inside the chart every one of these fits an int, as GDAL takes them.
    const int left = static_cast<int>(window.left);
    const int top = static_cast<int>(window.top);
    const int width = static_cast<int>(window.width);
    const int height = static_cast<int>(window.height);

    CBlockOwner tile(GlobalAlloc(GMEM_MOVEABLE, DibHeaderBytes + PlanimoTileImageBytes));
    if (tile.Get() == nullptr) return nullptr;
    {
        CBlockLock lock(tile.Get());
        unsigned char* bytes = lock.Bytes();
        if (bytes == nullptr) return nullptr;
        // A positive height: the rows are stored bottom-up.
        WriteDibHeader(bytes, NewDibHeader(ChartTileWidth, ChartTileHeight, TileRowBytes));
        unsigned char* pixels = bytes + DibHeaderBytes;
        if (chart.Tiles().CopyOut(column, row, pixels)) return tile.Release();
        if (width < ChartTileWidth || height < ChartTileHeight) {
            std::memset(pixels, 0xFF, PlanimoTileImageBytes);
        }
        // The chart's top row of this tile is the block's last row.
        unsigned char* topRow = pixels + static_cast<std::size_t>(ChartTileHeight - 1) * TileRowBytes;
        const bool rgb = chart.Pixels() == ChartPixels::Rgb;
        int bgrBands[3] = {3, 2, 1};
        int indexBand[1] = {1};
        const CPLErr result = GDALDatasetRasterIOEx(
            chart.Dataset(), GF_Read, left, top, width, height, topRow, width, height, GDT_Byte,
            rgb ? 3 : 1, rgb ? bgrBands : indexBand, 3, -static_cast<GSpacing>(TileRowBytes), 1,
            nullptr);
        if (result != CE_None) return nullptr;
        if (!rgb) {
            const unsigned char* table = chart.BgrTable();
            for (int y = 0; y < height; ++y) {
                unsigned char* pixel = topRow - static_cast<std::ptrdiff_t>(y) * TileRowBytes;
                for (int x = 0; x < width; ++x, pixel += 3) {
                    const unsigned char* bgr = table + pixel[0] * 3;
                    pixel[0] = bgr[0];
                    pixel[1] = bgr[1];
                    pixel[2] = bgr[2];
                }
            }
        }
        chart.Tiles().Insert(column, row, pixels);
    }
    return tile.Release();
}
