// Cuts one tile of an open chart into a new memory block, as the chart
// library delivers tiles: a 40-byte bitmap header, then 240 rows of 320
// pixels, bottom-up, blue, green, red. Pixels past the chart's right or bottom
// edge are white.
#ifndef TESSERIN_PLATFORM_PLANIMO_GDAL_CHART_TILE_H
#define TESSERIN_PLATFORM_PLANIMO_GDAL_CHART_TILE_H

#include "gdal_chart.h"
#include "global_memory.h"

constexpr int ChartTileWidth = 320;
constexpr int ChartTileHeight = 240;

// The tile at column and row, both counted from 1. Null for a tile outside
// the chart's grid, when the block cannot be had or when GDAL fails to read;
// otherwise the block is the caller's.
HGLOBAL ReadChartTile(CGdalChart& chart, int column, int row);

#endif  // TESSERIN_PLATFORM_PLANIMO_GDAL_CHART_TILE_H
