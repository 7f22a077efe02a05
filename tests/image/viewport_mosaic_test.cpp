// The mosaic step over the fake chart library's tiles, which carry
// PatternPixel values that name their own chart position: a misplaced copy
// shows as a wrong value at a known place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "block_scope.h"
#include "planimo.h"
#include "viewport_mosaic.h"
#include "fake_log_file.h"
#include "fake_planimo.h"
#include "image_test_support.h"
#include "memory_test_mode.h"
#include "request_test.h"
#include "window_picture.h"

namespace {

using imagetest::Window;
using imagetest::WindowShape;

using imagetest::Before;
using imagetest::Black;
using imagetest::Pixel;
using imagetest::TileList;

// Writes biHeight into every tile the fake makes.
void TileHeights(std::int32_t biHeight) {
    FakeChart::SetTileEdit([biHeight](unsigned char* block, std::size_t bytes) {
        if (bytes < DibHeaderBytes) return;
        DibHeader header = ReadDibHeader(block);
        header.biHeight = biHeight;
        WriteDibHeader(block, header);
    });
}

// Tiles column by column within row by row, counted from 1 as the library
// counts them.
TileList TilesBetween(int firstColumn, int lastColumn, int firstRow, int lastRow) {
    TileList tiles;
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = firstColumn; column <= lastColumn; ++column) tiles.emplace_back(column, row);
    }
    return tiles;
}

// The fake's 2000 x 1000 chart in tiles of 20 x 12 (100 x 84 tiles, the last
// row reaching to chart row 1007), opened through the library's calls, as
// the mosaic's tile source; a 64 x 48 picture of Before pixels, whose earlier
// contents must show only where no tile reaches.
class ViewportMosaicTest : public CRequestTest {
protected:
    void TearDown() override {
        image_.Reset(nullptr);
        if (info_ != nullptr) PlanimoClose(chart_);
        CRequestTest::TearDown();
    }

    // Each case starts from FakeChart::Reset(), which forgets the chart
    // opened before.
    void OpenSmallTileChart() {
        FakeChart::SetTileSize(20, 12);
        ASSERT_LE(PlanimoOpen("chart.kap", &chart_, &info_, PlanimoOpenMode), 0);
        image_.Reset(imagetest::MakeDib(64, 48, [](int, int) { return Before; }));
        FakeLogFile::Reset();
        FakeLogFile::CreateFile();
    }

    void Copy(int originX, int originY, int x0, int y0, int x1, int y1) {
        const TileSource tiles{info_->pixelWidth, info_->pixelHeight, info_->tileWidth,
                               info_->tileHeight, PlanimoTileImageBytes, FakeTile, &chart_};
        const ChartRectCopy copy{originX, originY, x0, y0, x1, y1};
        CopyChartRects(image_.Get(), tiles, &copy, 1);
    }

    static HGLOBAL FakeTile(void* chart, int column, int row) {
        return PlanimoTile(*static_cast<PlanimoChart*>(chart), column, row, PlanimoChartFlag);
    }

    PlanimoChart chart_ = 0;
    ChartInfo* info_ = nullptr;
    CBlockOwner image_{nullptr};
};

TEST_F(ViewportMosaicTest, TilesRequestedAreThoseTheWindowTouchesWithinTheGrid) {
    struct Case {
        const char* what;
        int originX, originY, x0, y0, x1, y1;
        TileList tiles;
    };
    const int Min = std::numeric_limits<int>::min();
    const int Max = std::numeric_limits<int>::max();
    const Case cases[] = {
        {"nine tiles, one seamless area", 0, 0, 15, 7, 45, 27, TilesBetween(1, 3, 1, 3)},
        // The tiles that start at x1 and y1 are asked for but add nothing.
        {"exclusive ends on tile edges", 0, 0, 15, 7, 40, 24, TilesBetween(1, 3, 1, 3)},
        {"shifted origin", 5, 3, 15, 7, 45, 27, TilesBetween(1, 3, 1, 3)},
        {"reaching before the chart", 0, 0, -50, -30, 10, 5, TilesBetween(1, 1, 1, 1)},
        {"wholly before the chart", 0, 0, -500, -400, -450, -380, {}},
        {"reaching past the grid", 0, 0, 1990, 990, 2020, 1010, TilesBetween(100, 100, 83, 84)},
        {"wholly past the grid", 0, 0, 5000, 3000, 5030, 3020, {}},
        // The 64 x 48 image takes chart columns 15 to 78 and rows 7 to 54.
        {"a window beyond the image costs the image's tiles", 0, 0, 15, 7, Max, Max,
         TilesBetween(1, 4, 1, 5)},
        {"the widest window reaches the chart nowhere in the image", 0, 0, Min, Min, Max, Max, {}},
        {"rows upside down", 0, 0, 15, 27, 45, 7, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeChart::Reset();
        OpenSmallTileChart();
        // Live blocks as each tile is made: the image and that tile only.
        int mostLive = 0;
        FakeChart::SetTileEdit([&mostLive](unsigned char*, std::size_t) {
            mostLive = std::max(mostLive, FakeMemory::LiveCount());
        });
        Copy(c.originX, c.originY, c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(c.tiles, FakeChart::TileRequests());
        EXPECT_LE(mostLive, 2);
        for (const FakeChart::Call& call : FakeChart::Calls()) {
            if (call.name != "Tile") continue;
            EXPECT_EQ(1, call.args[2]) << "library flag";
            EXPECT_EQ(FakeChart::Handle(), call.args[3]) << "chart handle";
        }
        const std::vector<unsigned char> image = imagetest::BlockBytes(image_.Get());
        imagetest::ExpectPicture(
            image, Window({c.x0, c.y0, c.x1, c.y1, 2000, 1008, c.originX, c.originY}, Before));
        EXPECT_EQ(1, FakeMemory::LiveCount());
        EXPECT_TRUE(FakeLogFile::Lines().empty());
    }
}

TEST_F(ViewportMosaicTest, UndeliveredTileLeavesOnlyItsRectangle) {
    OpenSmallTileChart();
    FakeChart::SetTileFilter([](int column, int row) { return !(column == 2 && row == 1); });
    Copy(0, 0, 15, 7, 45, 27);
    EXPECT_EQ(9u, FakeChart::TileRequests().size());
    imagetest::ExpectPicture(imagetest::BlockBytes(image_.Get()),
                             Window({15, 7, 45, 27, 2000, 1008}, Before,
                                    [](std::int64_t x, std::int64_t y) {
                                        return !(x >= 20 && x < 40 && y < 12);
                                    }));
    EXPECT_EQ(1, FakeMemory::LiveCount());
    EXPECT_TRUE(FakeLogFile::Lines().empty());
}

TEST_F(ViewportMosaicTest, HostileTilesAreNeverReadPastTheirBlock) {
    struct Case {
        const char* what;
        int biHeight;
        std::size_t blockBytes;
        int rowsCopied;  // of each 12-row tile, from its top
    };
    const Case cases[] = {
        {"sound tile", 12, 40 + 230400, 12},
        {"block one byte short", 12, 40 + 230400 - 1, 0},
        {"block of a header only", 12, 40, 0},
        {"height 0", 0, 40 + 230400, 0},
        {"negative height", -12, 40 + 230400, 0},
        {"height past the pixel array", 230401, 40 + 230400, 0},
        {"huge height", 0x7FFFFFFF, 40 + 230400, 0},
        // Fewer rows than the chart's tile height: only those rows are read.
        {"five rows", 5, 40 + 230400, 5},
        // One byte a row: not a single pixel fits in it.
        {"one-byte rows", 230400, 40 + 230400, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeChart::Reset();
        OpenSmallTileChart();
        // The fake draws a tile's rows by its own height, which the edit
        // changes afterwards: the drawn rows are those of a sound tile.
        FakeChart::SetTileBlockShape(c.biHeight == 5 ? 5 : 12, c.blockBytes);
        TileHeights(c.biHeight);
        Copy(0, 0, 15, 7, 45, 27);
        EXPECT_EQ(9u, FakeChart::TileRequests().size());
        const int rowsCopied = c.rowsCopied;
        imagetest::ExpectPicture(imagetest::BlockBytes(image_.Get()),
                                 Window({15, 7, 45, 27, 2000, 1008}, Before,
                                        [rowsCopied](std::int64_t, std::int64_t y) {
                                            return y % 12 < rowsCopied;
                                        }));
        EXPECT_EQ(1, FakeMemory::LiveCount());
        EXPECT_EQ(0, FakeMemory::LockedCount());
    }
}

}  // namespace
