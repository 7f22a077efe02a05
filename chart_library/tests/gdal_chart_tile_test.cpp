// The tiles the chart library on GDAL delivers: their layout, their pixels
// for each kind of chart, and the tiles it refuses.
#include "planimo_gdal_fixture.h"

#include <cmath>

namespace {

TEST_F(PlanimoGdal, TileIsABottomUpBitmapOfTheChartsPixels) {
    const OpenedChart chart = Open(Path("rgb.tif"));
    ASSERT_EQ(0, chart.result);
    const CTile tile(chart.handle, 2, 2);
    ASSERT_TRUE(tile.Delivered());
    EXPECT_EQ(40u + 230400u, GlobalSize(tile.Block()));
    const unsigned char* header = tile.Bytes();
    EXPECT_EQ(40u, LittleEndian(header + 0, 4));
    EXPECT_EQ(320u, LittleEndian(header + 4, 4));
    EXPECT_EQ(240u, LittleEndian(header + 8, 4));
    EXPECT_EQ(1u, LittleEndian(header + 12, 2));
    EXPECT_EQ(24u, LittleEndian(header + 14, 2));
    EXPECT_EQ(0u, LittleEndian(header + 16, 4));
    EXPECT_EQ(230400u, LittleEndian(header + 20, 4));
    ConstDibRows rows{};
    ASSERT_TRUE(ReadDibRows(tile.Bytes(), GlobalSize(tile.Block()), rows));
    EXPECT_EQ(960u, rows.stride);
    // Tile (2, 2) starts at chart pixel (320, 240); the pattern's high bits
    // show in blue there.
    const int spots[][2] = {{0, 0}, {319, 0}, {0, 239}, {319, 239}, {17, 101}};
    for (const auto& spot : spots) {
        SCOPED_TRACE(testing::Message() << spot[0] << "," << spot[1]);
        EXPECT_EQ(RgbPattern(320 + spot[0], 240 + spot[1], 0), tile.Pixel(spot[0], spot[1]));
    }
    // The first stored row is the tile's bottom row.
    EXPECT_EQ(RgbPattern(320, 479, 0)[2], tile.Bytes()[40 + 2]);
    PlanimoClose(chart.handle);
}

TEST_F(PlanimoGdal, PixelsPastTheChartsEdgesAreWhite) {
    // 700 x 500 in tiles of 320 x 240: the last column of tiles holds 60
    // chart columns, the last row 20 chart rows.
    const OpenedChart chart = Open(Path("rgb.tif"));
    ASSERT_EQ(0, chart.result);
    const CTile corner(chart.handle, 3, 3);
    ASSERT_TRUE(corner.Delivered());
    EXPECT_EQ(RgbPattern(640, 480, 0), corner.Pixel(0, 0));
    EXPECT_EQ(RgbPattern(699, 499, 0), corner.Pixel(59, 19));
    EXPECT_EQ(White, corner.Pixel(60, 0));
    EXPECT_EQ(White, corner.Pixel(0, 20));
    EXPECT_EQ(White, corner.Pixel(319, 239));
    const CTile right(chart.handle, 3, 1);
    ASSERT_TRUE(right.Delivered());
    EXPECT_EQ(RgbPattern(699, 239, 0), right.Pixel(59, 239));
    EXPECT_EQ(White, right.Pixel(60, 239));
    PlanimoClose(chart.handle);
}

TEST_F(PlanimoGdal, OneBandChartsSpreadTheirValuesToBlueGreenRed) {
    struct Case {
        const char* name;
        bool palette;
        int column, row, x, y;  // a tile and a pixel in it
        bool last;              // the chart's last pixel: white follows
    };
    const Case cases[] = {{"palette.tif", true, 2, 2, 79, 59, true},
                          {"palette.tif", true, 1, 1, 5, 7, false},
                          {"grey.tif", false, 2, 2, 12, 9, true},
                          {"grey-alpha.tif", false, 1, 1, 100, 200, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.x << "," << c.y);
        const OpenedChart chart = Open(Path(c.name));
        ASSERT_EQ(0, chart.result);
        {
            const CTile tile(chart.handle, c.column, c.row);
            ASSERT_TRUE(tile.Delivered());
            const int value = IndexPattern((c.column - 1) * 320 + c.x, (c.row - 1) * 240 + c.y, 0);
            const std::array<unsigned char, 3> grey = {static_cast<unsigned char>(value),
                                                       static_cast<unsigned char>(value),
                                                       static_cast<unsigned char>(value)};
            EXPECT_EQ(c.palette ? PaletteColour(value) : grey, tile.Pixel(c.x, c.y));
            if (c.last) {
                EXPECT_EQ(White, tile.Pixel(c.x + 1, c.y));
                EXPECT_EQ(White, tile.Pixel(c.x, c.y + 1));
            }
        }
        PlanimoClose(chart.handle);
    }
}

TEST_F(PlanimoGdal, RgbaTileIgnoresAlpha) {
    const OpenedChart chart = Open(Path("rgba.tif"));
    ASSERT_EQ(0, chart.result);
    const CTile tile(chart.handle, 2, 1);
    ASSERT_TRUE(tile.Delivered());
    EXPECT_EQ(RgbPattern(329, 13, 0), tile.Pixel(9, 13));
    EXPECT_EQ(White, tile.Pixel(10, 13));
    PlanimoClose(chart.handle);
}

TEST_F(PlanimoGdal, NoTileOutsideTheGridOrForAnUnknownHandle) {
    const OpenedChart chart = Open(Path("rgb.tif"));
    ASSERT_EQ(0, chart.result);
    const int outside[][2] = {{0, 1}, {1, 0}, {4, 1}, {1, 3 + 1}, {-1, 1}, {1, -2}, {4, 4}};
    for (const auto& tile : outside) {
        SCOPED_TRACE(testing::Message() << tile[0] << "," << tile[1]);
        EXPECT_EQ(nullptr, PlanimoTile(chart.handle, tile[0], tile[1], 1));
    }
    EXPECT_EQ(nullptr, PlanimoTile(chart.handle + 1000, 1, 1, 1));
    EXPECT_EQ(1, PlanimoClose(chart.handle));
    // Closed: the handle and its ChartInfo are refused without a crash.
    EXPECT_EQ(nullptr, PlanimoTile(chart.handle, 1, 1, 1));
    EXPECT_EQ(0, PlanimoClose(chart.handle));
    const ChartConversion stale = PixelToGeo(chart.info, 10.0, 10.0);
    EXPECT_TRUE(std::isnan(stale.latitude));
    EXPECT_TRUE(std::isnan(stale.longitude));
    EXPECT_TRUE(std::isnan(GeoToPixel(chart.info, 49.9, 10.1).pixelX));
}

TEST_F(PlanimoGdal, FailedReadGivesNoTile) {
    // The chart is cut short after it was opened: the tiles whose strips are
    // gone cannot be read.
    ChartSpec spec;
    WriteChart(Path("cut.tif"), spec);
    const OpenedChart chart = Open(Path("cut.tif"));
    ASSERT_EQ(0, chart.result);
    ASSERT_EQ(0, truncate(Path("cut.tif").c_str(), 100000));
    EXPECT_EQ(nullptr, PlanimoTile(chart.handle, 3, 3, 1));
    PlanimoClose(chart.handle);
}

}  // namespace
