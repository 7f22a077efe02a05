// The viewport mosaic: a picture at a chart's own resolution, copied pixel
// for pixel from the chart's tiles. It knows no view and no chart library:
// the tiles come from a TileSource, and the picture is a packed DIB block
// (dib_layout.h) that stays the caller's.
#ifndef TESSERIN_IMAGE_VIEWPORT_MOSAIC_H
#define TESSERIN_IMAGE_VIEWPORT_MOSAIC_H

#include <cstdint>

#include "global_memory.h"

// A chart as the mosaic reads it: its size and its grid of tiles, tile
// (i, r) counted from 0 covering columns i * tileWidth to i * tileWidth +
// tileWidth - 1 and the rows likewise. Tiles outside the grid are never
// asked for.
struct TileSource {
    std::int32_t chartWidth;
    std::int32_t chartHeight;
    std::int32_t tileWidth;
    std::int32_t tileHeight;
    // Each tile's pixel array is this long whatever its header says; the
    // tile's stride is this over its height.
    std::uint32_t tileImageBytes;
    // The tile at column and row, both counted from 1: a new block of a
    // packed DIB, which becomes the mosaic's, or null when there is none.
    HGLOBAL (*tile)(void* context, int column, int row);
    void* context;
};

// One chart rectangle to copy into the picture: chart pixels x0 <= x < x1,
// y0 <= y < y1, with (x0, y0) landing on image pixel (originX, originY). What
// falls outside the picture is not copied.
struct ChartRectCopy {
    int originX, originY, x0, y0, x1, y1;
};
// A window that wraps around the earth is at most three such rectangles.
constexpr int MaxChartRectCopies = 3;

// A new picture of width x height, every pixel black; null, and the
// allocation failure of the "original" DIB logged, when it cannot be had.
HGLOBAL NewMosaicImage(int width, int height);

// Copies the rectangles into image, each tile they touch fetched once
// however many need it, row by row and within a row from west to east, and
// freed before the next. A tile that is not delivered, or whose block
// cannot hold its rows, leaves its part of the picture as it was. Rows keep
// their orientation: chart north is at the picture's top.
void CopyChartRects(HGLOBAL image, const TileSource& tiles, const ChartRectCopy* copies, int count);

#endif  // TESSERIN_IMAGE_VIEWPORT_MOSAIC_H
