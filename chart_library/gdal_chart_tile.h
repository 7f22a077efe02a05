// Cuts one tile of an open chart into a new memory block, as the chart
// library delivers tiles: a 40-byte bitmap header, then the tile's rows,
// bottom-up, blue, green, red, in a pixel array of PlanimoTileImageBytes
// bytes whose row stride is that size over the tile's height. Pixels past
// the chart's right or bottom edge, and the padding at the end of each row,
// are white.
//
// Tiles are 320 x 240 unless the chart's file is stored in blocks that
// another shape of tile covers whole: a tile that straddles blocks makes GDAL
// decode every block it touches, for the sake of a strip of each.
#ifndef TESSERIN_CHART_LIBRARY_GDAL_CHART_TILE_H
#define TESSERIN_CHART_LIBRARY_GDAL_CHART_TILE_H

#include <cstdint>

#include "gdal_chart.h"
#include "global_memory.h"

// A tile's size in chart pixels.
struct TileShape {
    int width;
    int height;
};

// The chart pixels of one tile: its top-left pixel and its size, cut short at
// the chart's right and bottom edges.
struct ChartTileWindow {
    std::int64_t left;
    std::int64_t top;
    std::int64_t width;
    std::int64_t height;
};

// The window of the tile at column and row (both counted from 1), tiles of
// tileWidth x tileHeight, of a chart of chartWidth x chartHeight pixels;
// false for a tile outside its grid. In 64 bits: a chart may be 2147483647
// pixels a side, and its last tile's far edge lies past the 32-bit range.
bool ChartTileWindowOf(std::int64_t chartWidth, std::int64_t chartHeight, int tileWidth,
                       int tileHeight, int column, int row, ChartTileWindow& window);

constexpr TileShape DefaultTileShape{320, 240};

// The tile shape for a chart of chartWidth pixels a row whose file holds its
// pixels in blocks of blockWidth x blockHeight: the largest shape made of
// whole blocks, or of a whole part of one block, whose rows fit the tile
// block's stride (of two such the squarer, then the wider); DefaultTileShape
// for a file
// stored in rows (a block as wide as the chart) or where no such shape fits.
TileShape ChooseTileShape(int blockWidth, int blockHeight, int chartWidth);

// The tile at column and row, both counted from 1, in the chart's tile
// shape. Null for a tile outside the chart's grid, when the block cannot be
// had or when GDAL fails to read; otherwise the block is the caller's.
HGLOBAL ReadChartTile(CGdalChart& chart, int column, int row);

#endif  // TESSERIN_CHART_LIBRARY_GDAL_CHART_TILE_H
