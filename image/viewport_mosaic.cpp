// The viewport mosaic: a picture at the chart's own resolution, made from
// the chart's tiles. Each tile block is owned here from the source's answer
// until its copy is done, one at a time; the picture stays the caller's.
//
// Frames: chart pixels (x east, y south, (0, 0) the chart's top-left) and
// image pixels (the same orientation, (0, 0) the image's top-left).
#include "viewport_mosaic.h"

#include <cstdint>
#include <cstring>

#include "block_scope.h"
#include "dib_layout.h"
#include "packed_dib.h"

namespace {

// Rows and columns of the tile grid to fetch, both bounds included.
struct TileRange {
    std::int64_t first;
    std::int64_t last;
};

// The tiles from start / size to end / size (truncating, as the window's
// corners are), cut to the grid's count tiles: tiles outside the chart are
// never asked for, on either side.
TileRange GridRange(std::int64_t start, std::int64_t end, std::int64_t size, std::int64_t count) {
    TileRange range{start / size, end / size};
    if (range.first < 0) range.first = 0;
    if (range.last > count - 1) range.last = count - 1;
    return range;
}

std::int64_t Larger(std::int64_t a, std::int64_t b) { return a > b ? a : b; }
std::int64_t Smaller(std::int64_t a, std::int64_t b) { return a < b ? a : b; }

// Sanity of a tile block by its own size and height: it must hold the fixed
// pixel array, and its rows must fit in it.
bool ReadTileHeight(HGLOBAL tile, std::uint32_t tileImageBytes, std::int32_t& height) {
    if (GlobalSize(tile) < DibHeaderBytes + tileImageBytes) return false;
    CBlockLock lock(tile);
    if (lock.Bytes() == nullptr) return false;
    DibHeader header = ReadDibHeader(lock.Bytes());
    if (header.biHeight < 1 || static_cast<std::uint32_t>(header.biHeight) > tileImageBytes) {
        return false;
    }
    // The size field of a tile is not trusted; readers after us find the
    // fixed size there.
    header.biSizeImage = tileImageBytes;
    WriteDibHeader(lock.Bytes(), header);
    height = header.biHeight;
    return true;
}

}  // namespace

HGLOBAL NewMosaicImage(int width, int height) {
    // The entry renders at most 1000 chart pixels a side, so neither the
    // stride nor the block comes near 32 bits.
    const std::uint32_t stride =
        static_cast<std::uint32_t>(RowStride(static_cast<std::uint32_t>(width)));
    const std::uint32_t size = stride * static_cast<std::uint32_t>(height);
    const std::uint32_t blockBytes = size + static_cast<std::uint32_t>(DibHeaderBytes);
    HGLOBAL image = AllocateDib(blockBytes, "original");
    if (image == nullptr) return nullptr;
    CBlockLock lock(image);
    WriteDibHeader(lock.Bytes(), NewDibHeader(width, height, stride));
    // Pixels no tile reaches stay black: the block's old contents may be
    // anyone's memory, and they would be published in the JPEG.
    std::memset(lock.Bytes() + DibHeaderBytes, 0, blockBytes - DibHeaderBytes);
    return image;
}

void CopyChartRects(HGLOBAL imageBlock, const TileSource& tiles, const ChartRectCopy* copies,
                    int count) {
    if (imageBlock == nullptr || tiles.tile == nullptr || count < 1 || count > MaxChartRectCopies) return;
    const std::int64_t chartWidth = tiles.chartWidth;
    const std::int64_t chartHeight = tiles.chartHeight;
    const std::int64_t tileWidth = tiles.tileWidth;
    const std::int64_t tileHeight = tiles.tileHeight;
    if (tileWidth < 1 || tileHeight < 1) return;
    const std::int64_t columnCount = (chartWidth + tileWidth - 1) / tileWidth;
    const std::int64_t rowCount = (chartHeight + tileHeight - 1) / tileHeight;

    // The image's size and stride; its pixels are reached through a fresh
    // lock for each tile.
    DibRows image{};
    {
        CBlockLock lock(imageBlock);
        if (!ReadDibRows(lock.Bytes(), GlobalSize(imageBlock), image)) return;
    }

    // Each rectangle's chart pixels that land inside the image: px = X - x0
    // + originX lies in 0 to width - 1, and the same for rows. 64 bits keep
    // the sums exact. Only the tiles under the part that lands in the image
    // are fetched: near the edge of a rotated or mirrored chart the clamped
    // window can reach across the whole chart, and every tile is a read of
    // its file.
    struct Placed {
        bool used;
        std::int64_t shiftX, shiftY;
        std::int64_t left, right, top, bottom;
        TileRange rows, columns;
    };
    Placed placed[MaxChartRectCopies];
    for (int k = 0; k < count; ++k) {
        const ChartRectCopy& copy = copies[k];
        Placed& at = placed[k];
        at.used = copy.y0 / tileHeight <= copy.y1 / tileHeight;
        at.shiftX = static_cast<std::int64_t>(copy.originX) - copy.x0;
        at.shiftY = static_cast<std::int64_t>(copy.originY) - copy.y0;
        at.left = Larger(copy.x0, -at.shiftX);
        at.right = Smaller(copy.x1, image.width - at.shiftX);
        at.top = Larger(copy.y0, -at.shiftY);
        at.bottom = Smaller(copy.y1, image.height - at.shiftY);
        at.rows = GridRange(at.top, at.bottom, tileHeight, rowCount);
        at.columns = GridRange(at.left, at.right, tileWidth, columnCount);
    }
    const auto wanted = [&](std::int64_t row, std::int64_t column) {
        for (int k = 0; k < count; ++k) {
            const Placed& at = placed[k];
            if (at.used && row >= at.rows.first && row <= at.rows.last &&
                column >= at.columns.first && column <= at.columns.last) {
                return true;
            }
        }
        return false;
    };
    // Every tile that some rectangle needs, once, row by row and within a
    // row from west to east.
    std::int64_t firstRow = rowCount, lastRow = -1, firstColumn = columnCount, lastColumn = -1;
    for (int k = 0; k < count; ++k) {
        if (!placed[k].used) continue;
        firstRow = Smaller(firstRow, placed[k].rows.first);
        lastRow = Larger(lastRow, placed[k].rows.last);
        firstColumn = Smaller(firstColumn, placed[k].columns.first);
        lastColumn = Larger(lastColumn, placed[k].columns.last);
    }

    for (std::int64_t row = firstRow; row <= lastRow; ++row) {
        for (std::int64_t column = firstColumn; column <= lastColumn; ++column) {
            if (!wanted(row, column)) continue;
            // The library counts tiles from 1.
            CBlockOwner tile(tiles.tile(tiles.context, static_cast<int>(column + 1),
                                        static_cast<int>(row + 1)));
            if (tile.Get() == nullptr) continue;
            std::int32_t tileRows = 0;
            if (!ReadTileHeight(tile.Get(), tiles.tileImageBytes, tileRows)) continue;
            const std::uint32_t tileStride =
                tiles.tileImageBytes / static_cast<std::uint32_t>(tileRows);

            // Only the tile's rows and the columns its stride holds are read,
            // whatever the chart's tile size claims.
            const std::int64_t left = column * tileWidth;
            const std::int64_t top = row * tileHeight;
            const std::int64_t readableWidth = Smaller(tileWidth, tileStride / 3);
            const std::int64_t readableHeight = Smaller(tileHeight, tileRows);
            for (int k = 0; k < count; ++k) {
                const Placed& at = placed[k];
                if (!at.used) continue;
                const std::int64_t fromX = Larger(at.left, left);
                const std::int64_t toX = Smaller(at.right, left + readableWidth);
                const std::int64_t fromY = Larger(at.top, top);
                const std::int64_t toY = Smaller(at.bottom, top + readableHeight);
                if (fromX >= toX || fromY >= toY) continue;

                CBlockLock tilePixels(tile.Get());
                CBlockLock imagePixels(imageBlock);
                if (tilePixels.Bytes() == nullptr || imagePixels.Bytes() == nullptr) continue;
                const std::size_t spanBytes = 3 * static_cast<std::size_t>(toX - fromX);
                // Storage order: the bottom row of the span first.
                for (std::int64_t y = toY - 1; y >= fromY; --y) {
                    std::memcpy(imagePixels.Bytes() + PixelOffset(image.height, image.stride,
                                                                  fromX + at.shiftX, y + at.shiftY),
                                tilePixels.Bytes() + PixelOffset(tileRows, tileStride, fromX - left,
                                                                 y - top),
                                spanBytes);
                }
            }
        }
    }
}
