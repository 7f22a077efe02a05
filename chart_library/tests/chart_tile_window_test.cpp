// The chart pixels of a tile, up to charts 2147483647 pixels a side, where
// the far edge of the last tile lies past the 32-bit range.
#include "gdal_chart_tile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Checks which 320 x 240 tiles, counted from 1, lie in a chart's grid and which pixels they cover.
TEST(ChartTileWindow, TilesAreCutAtTheChartsEdgesUpToTheLargestCharts) {
    const std::int64_t most = 2147483647;
    struct Case {
        std::int64_t chartWidth, chartHeight;
        int column, row;
        bool inGrid;
        ChartTileWindow window;
    };
    // Column 3 of a 700 pixel wide chart starts at 2 x 320 = 640 and keeps 700 - 640 = 60 pixels;
    // a width of 640 divides evenly, so it has no column 3. In the last case the column's left
    // edge would be 2147483646 x 320 = 687194766720, which 32 bits cannot hold.
    const Case cases[] = {
        {700, 500, 1, 1, true, {0, 0, 320, 240}},
        {700, 500, 3, 3, true, {640, 480, 60, 20}},
        {640, 480, 2, 2, true, {320, 240, 320, 240}},
        {640, 480, 3, 1, false, {}},
        {640, 480, 1, 0, false, {}},
        // 2147483647 = 6710886 x 320 + 127 = 8947848 x 240 + 127.
        {most, most, 6710887, 8947849, true, {2147483520, 2147483520, 127, 127}},
        {most, most, 6710886, 8947848, true, {2147483200, 2147483280, 320, 240}},
        {most, most, 6710888, 1, false, {}},
        {most, most, 1, 8947850, false, {}},
        {most, 1, 2147483647, 1, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.chartWidth) + " x " + std::to_string(c.chartHeight) +
                     ", tile " + std::to_string(c.column) + ", " + std::to_string(c.row));
        // No expected value is negative, so a field left unwritten fails the comparison.
        ChartTileWindow window{-1, -1, -1, -1};
        ASSERT_EQ(c.inGrid,
                  ChartTileWindowOf(c.chartWidth, c.chartHeight, 320, 240, c.column, c.row, window));
        // Outside the grid just the returned false counts; the window's contents are not checked.
        if (!c.inGrid) continue;
        EXPECT_EQ(c.window.left, window.left);
        EXPECT_EQ(c.window.top, window.top);
        EXPECT_EQ(c.window.width, window.width);
        EXPECT_EQ(c.window.height, window.height);
    }
}

}  // namespace
