// Cuts one tile of an open chart into a new memory block, as the chart
// library delivers tiles: a 40-byte bitmap header, then 240 rows of 320
// pixels, bottom-up, blue, green, red. Pixels past the chart's right or bottom
// edge are white.
#ifndef TESSERIN_PLATFORM_PLANIMO_GDAL_CHART_TILE_H
#define TESSERIN_PLATFORM_PLANIMO_GDAL_CHART_TILE_H

#include <cstdint>

#include "gdal_chart.h"
#include "global_memory.h"

constexpr int ChartTileWidth = 320;
constexpr int ChartTileHeight = 240;

// The chart pixels of one tile: its top-left pixel and its size, cut short at
// the chart's right and bottom edges.
struct ChartTileWindow {
    std::int64_t left;
    std::int64_t top;
    std::int64_t width;
    std::int64_t height;
};

// The window of the tile at column and row (both counted from 1) of a chart
// of chartWidth x chartHeight pixels; false for a tile outside its grid. In
// 64 bits: a chart may be 2147483647 pixels a side, and its last tile's far
// edge lies past the 32-bit range.
bool ChartTileWindowOf(std::int64_t chartWidth, std::int64_t chartHeight, int column, int row,
                       ChartTileWindow& window);

// The tile at column and row, both counted from 1. Null for a tile outside
// the chart's grid, when the block cannot be had or when GDAL fails to read;
// otherwise the block is the caller's.
HGLOBAL ReadChartTile(CGdalChart& chart, int column, int row);

#endif  // TESSERIN_PLATFORM_PLANIMO_GDAL_CHART_TILE_H
