// The shape of the chart library's tiles: whole blocks of the chart's file
// where a tile block can hold them, 320 x 240 otherwise; and tiles of a chart
// stored in blocks are the chart's own pixels, white past its edges and in
// the padding of each row.
#include "gdal_chart_tile.h"

#include <gtest/gtest.h>

#include <cstring>

#include "dib_layout.h"
#include "memory_test_mode.h"
#include "planimo.h"
#include "test_charts.h"

namespace {

TEST(ChooseTileShape, CoversWholeBlocksWhereATileBlockHoldsThem) {
    struct Case {
        int blockWidth, blockHeight, chartWidth;
        int width, height;
    };
    const Case cases[] = {
        {256, 256, 19200, 256, 256},   // one block a tile, rows of 768 in strides of 900
        {128, 128, 700, 256, 256},     // four blocks a tile
        {512, 512, 4000, 256, 256},    // a quarter of a block: a whole one would not fit
        {64, 64, 1000, 384, 192},      // 6 x 3 blocks, rows of 1152 in strides of 1200
        {300, 200, 3000, 300, 200},    // 900 of a 1152-byte stride
        {700, 1, 700, 320, 240},       // stored in rows
        {700, 16, 700, 320, 240},      // strips of 16 rows
        {256, 256, 200, 320, 240},     // one block wider than the chart
        {7, 7, 1000, 320, 240},        // no shape of whole blocks fits a stride
        {0, 0, 1000, 320, 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blockWidth << "x" << c.blockHeight << " of " << c.chartWidth);
        const TileShape shape = ChooseTileShape(c.blockWidth, c.blockHeight, c.chartWidth);
        EXPECT_EQ(c.width, shape.width);
        EXPECT_EQ(c.height, shape.height);
    }
}

TEST(ChartTileShape, BlockedChartGivesBlockTilesOfItsOwnPixels) {
    GDALAllRegister();
    FakeMemory::Reset();
    CTempDir dir;
    ChartSpec spec;
    spec.width = 600;
    spec.height = 400;
    spec.blockSize = 256;
    const std::string path = dir.Path("blocks.tif");
    WriteChart(path, spec);
    PlanimoSetUp(3, 0);
    PlanimoChart chart = 0;
    ChartInfo* info = nullptr;
    ASSERT_EQ(0, PlanimoOpen(path.c_str(), &chart, &info, 1));
    EXPECT_EQ(600, info->pixelWidth);
    EXPECT_EQ(400, info->pixelHeight);
    ASSERT_EQ(256, info->tileWidth);
    ASSERT_EQ(256, info->tileHeight);
    // The last tile of the grid: columns 512 to 599, rows 256 to 399.
    HGLOBAL tile = PlanimoTile(chart, 3, 2, 1);
    ASSERT_NE(nullptr, tile);
    EXPECT_EQ(nullptr, PlanimoTile(chart, 4, 1, 1));
    EXPECT_EQ(nullptr, PlanimoTile(chart, 1, 3, 1));
    {
        const auto* bytes = static_cast<const unsigned char*>(GlobalLock(tile));
        ConstDibRows rows{};
        ASSERT_TRUE(ReadDibRows(bytes, GlobalSize(tile), rows));
        EXPECT_EQ(256, rows.width);
        EXPECT_EQ(256, rows.height);
        EXPECT_EQ(900u, rows.stride);  // 230400 bytes over 256 rows
        const auto pixel = [&](int x, int y) {
            const unsigned char* at = bytes + PixelOffset(256, 900, x, y);
            return std::array<unsigned char, 3>{at[0], at[1], at[2]};
        };
        const std::array<unsigned char, 3> white = {255, 255, 255};
        EXPECT_EQ(RgbPattern(512, 256, 0), pixel(0, 0));
        EXPECT_EQ(RgbPattern(599, 399, 0), pixel(87, 143));
        EXPECT_EQ(RgbPattern(550, 300, 0), pixel(38, 44));
        EXPECT_EQ(white, pixel(88, 0));     // past the right edge
        EXPECT_EQ(white, pixel(0, 144));    // past the bottom edge
        // The padding after each row's 256 pixels.
        const unsigned char* firstStoredRow = bytes + DibHeaderBytes;
        for (int i = 768; i < 900; ++i) EXPECT_EQ(255, firstStoredRow[i]) << i;
        GlobalUnlock(tile);
        GlobalFree(tile);
    }
    PlanimoClose(chart);
    EXPECT_EQ(0, FakeMemory::LiveCount());
    EXPECT_EQ(0, FakeMemory::LockedCount());
}

}  // namespace
