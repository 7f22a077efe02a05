// Tile cutting; see gdal_chart_tile.h. A tile that a handle of the same
// chart version cut before is copied from the version's cache. Otherwise each
// tile is one GDAL read, through a dataset the version lends for it,
// straight into the block: the buffer's line spacing is
// negative so that the chart's top row lands in the block's last row, and the
// band order is reversed so that blue comes first. Single-band charts are
// read into every third byte and then spread through their colour table in
// place.
#include "gdal_chart_tile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "block_scope.h"
#include "dib_layout.h"
#include "planimo.h"

namespace {

// Multiples and whole parts of a block tried for a tile's side.
constexpr int LargestBlockFactor = 64;
// Smaller shapes would cut a view into too many tiles.
constexpr long SmallestTilePixels = 128L * 128L;

// The row stride of a tile of the given height: the fixed pixel array over
// the rows, when that is a whole number of 4-byte units.
std::uint32_t TileStride(int height) {
    if (height < 1 || PlanimoTileImageBytes % static_cast<std::uint32_t>(height) != 0) return 0;
    const std::uint32_t stride = PlanimoTileImageBytes / static_cast<std::uint32_t>(height);
    return stride % 4 == 0 ? stride : 0;
}

bool Fits(int width, int height) {
    const std::uint32_t stride = TileStride(height);
    return width >= 1 && stride != 0 && RowStride(static_cast<std::uint64_t>(width)) <= stride;
}

// The sides of whole blocks (multiples) or of whole equal parts of one
// (divisors), the block's own side first in both.
void Sides(int block, bool whole, int (&sides)[LargestBlockFactor], int& count) {
    count = 0;
    for (int factor = 1; factor <= LargestBlockFactor; ++factor) {
        if (whole && static_cast<long>(block) * factor <= 1L << 20) sides[count++] = block * factor;
        if (!whole && block % factor == 0) sides[count++] = block / factor;
    }
}

// The tiles that cover length pixels, size pixels a tile.
std::int64_t TilesCovering(std::int64_t length, std::int64_t size) {
    return (length + size - 1) / size;
}

std::int64_t Smaller(std::int64_t a, std::int64_t b) { return a < b ? a : b; }

}  // namespace

TileShape ChooseTileShape(int blockWidth, int blockHeight, int chartWidth) {
    if (blockWidth < 1 || blockHeight < 1 || blockWidth >= chartWidth) return DefaultTileShape;
    TileShape best{0, 0};
    long bestArea = 0;
    // A tile of whole blocks decodes only blocks it uses whole; a tile within
    // one block shares that block with its neighbours only.
    for (bool whole : {true, false}) {
        int widths[LargestBlockFactor], heights[LargestBlockFactor];
        int widthCount = 0, heightCount = 0;
        Sides(blockWidth, whole, widths, widthCount);
        Sides(blockHeight, whole, heights, heightCount);
        for (int w = 0; w < widthCount; ++w) {
            for (int h = 0; h < heightCount; ++h) {
                const int width = widths[w], height = heights[h];
                if (!Fits(width, height)) continue;
                const long area = static_cast<long>(width) * height;
                const long skew = std::labs(static_cast<long>(width) - height);
                const long bestSkew = std::labs(static_cast<long>(best.width) - best.height);
                if (area > bestArea ||
                    (area == bestArea && (skew < bestSkew || (skew == bestSkew && width > best.width)))) {
                    best = TileShape{width, height};
                    bestArea = area;
                }
            }
        }
    }
    return bestArea >= SmallestTilePixels ? best : DefaultTileShape;
}

bool ChartTileWindowOf(std::int64_t chartWidth, std::int64_t chartHeight, int tileWidth,
                       int tileHeight, int column, int row, ChartTileWindow& window) {
    if (tileWidth < 1 || tileHeight < 1 || column < 1 ||
        column > TilesCovering(chartWidth, tileWidth) || row < 1 ||
        row > TilesCovering(chartHeight, tileHeight)) {
        return false;
    }
    window.left = static_cast<std::int64_t>(column - 1) * tileWidth;
    window.top = static_cast<std::int64_t>(row - 1) * tileHeight;
    window.width = Smaller(chartWidth - window.left, tileWidth);
    window.height = Smaller(chartHeight - window.top, tileHeight);
    return true;
}

HGLOBAL ReadChartTile(CGdalChart& chart, int column, int row) {
    const int tileWidth = chart.TileWidth();
    const int tileHeight = chart.TileHeight();
    ChartTileWindow window{};
    if (!ChartTileWindowOf(chart.Width(), chart.Height(), tileWidth, tileHeight, column, row,
                           window)) {
        return nullptr;
    }
    const std::uint32_t rowBytes = TileStride(tileHeight);

    // Inside the chart every one of these fits an int, as GDAL takes them;
    // tiles on the right and bottom are cut short.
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
        WriteDibHeader(bytes, NewDibHeader(tileWidth, tileHeight, rowBytes));
        unsigned char* pixels = bytes + DibHeaderBytes;
        if (chart.Tiles().CopyOut(column, row, pixels)) return tile.Release();
        // White where the read below writes nothing: rows past the chart's
        // bottom edge (stored first), and each row's end past its right edge
        // or the tile's width.
        const std::size_t readBytes = 3 * static_cast<std::size_t>(width);
        const int missingRows = tileHeight - height;
        std::memset(pixels, 0xFF, static_cast<std::size_t>(missingRows) * rowBytes);
        if (readBytes < rowBytes) {
            for (int stored = missingRows; stored < tileHeight; ++stored) {
                std::memset(pixels + static_cast<std::size_t>(stored) * rowBytes + readBytes, 0xFF,
                            rowBytes - readBytes);
            }
        }
        // The chart's top row of this tile is the block's last row.
        unsigned char* topRow = pixels + static_cast<std::size_t>(tileHeight - 1) * rowBytes;
        const bool rgb = chart.Pixels() == ChartPixels::Rgb;
        int bgrBands[3] = {3, 2, 1};
        int indexBand[1] = {1};
        CChartSource::CDatasetLoan dataset(*chart.Source());
        if (dataset.Get() == nullptr) return nullptr;
        const CPLErr result = GDALDatasetRasterIOEx(
            dataset.Get(), GF_Read, left, top, width, height, topRow, width, height, GDT_Byte,
            rgb ? 3 : 1, rgb ? bgrBands : indexBand, 3, -static_cast<GSpacing>(rowBytes), 1,
            nullptr);
        if (chart.TileCoversWholeBlocks()) {
            // No other tile needs the blocks just decoded, and the tile
            // itself is kept below: GDAL's copies would only fill memory.
            for (int band = 1; band <= GDALGetRasterCount(dataset.Get()); ++band) {
                GDALFlushRasterCache(GDALGetRasterBand(dataset.Get(), band));
            }
        }
        if (result != CE_None) return nullptr;
        if (!rgb) {
            const unsigned char* table = chart.BgrTable();
            for (int y = 0; y < height; ++y) {
                unsigned char* pixel = topRow - static_cast<std::ptrdiff_t>(y) * rowBytes;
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
