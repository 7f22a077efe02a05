// The view's picture of the window around the centre over the fake chart
// library, whose tiles carry PatternPixel values that name their own chart
// position: a misplaced copy shows as a wrong value at a known place. The
// picture is looked at as the view's save hands it on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "chart_view.h"
#include "fake_log_file.h"
#include "fake_planimo.h"
#include "view_test_support.h"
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

class RenderViewportTest : public CRequestTest {
protected:
    // A 2000 x 1000 chart whose conversions are exact.
    void OpenView(CChartView& view) {
        imagetest::ExactConversions();
        ASSERT_EQ(1, view.OpenChart("chart.kap"));
    }
};

TEST_F(RenderViewportTest, WindowAroundTheCentreIsCopiedOneToOne) {
    struct Case {
        const char* what;
        double centreX, centreY;
        int width, height;
        unsigned stride;  // 3 bytes a pixel, padded to 4
        int x0, y0, x1, y1;
        int originX, originY;  // the image pixel of chart pixel (x0, y0)
    };
    const Case cases[] = {
        {"inside the chart", 200.25, 100.75, 250, 150, 752, 75, 25, 325, 175, 0, 0},
        // halfW = 125: the last column and row get no chart pixel.
        {"odd size", 200.25, 100.75, 251, 151, 756, 75, 25, 325, 175, 0, 0},
        // The window starts at chart (-75, -35): the chart's corner pixel is
        // image (75, 35), where the georeference puts it, and the strips
        // above and left of the chart stay black, as past the other edges.
        {"past the north-west corner", 50, 40, 250, 150, 752, 0, 0, 175, 115, 75, 35},
        // A corner between pixels rounds down: chart x -74.5 lies in the
        // column before the chart's first.
        {"past the north-west corner between pixels", 50.5, 40.5, 250, 150, 752, 0, 0, 175, 115,
         75, 35},
        {"past the north edge", 500.25, 40, 250, 150, 752, 375, 0, 625, 115, 0, 35},
        {"past the west edge", 50, 500.75, 250, 150, 752, 0, 425, 175, 575, 75, 0},
        {"past the south-east corner", 1950, 980, 250, 150, 752, 1825, 905, 2000, 1000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeChart::Reset();
        CChartView view(nullptr, "");
        OpenView(view);
        ASSERT_EQ(1, view.RenderViewport(imagetest::LatitudeOf(c.centreY),
                                         imagetest::LongitudeOf(c.centreX), c.width, c.height));
        ASSERT_TRUE(view.HasImage());
        const std::vector<unsigned char> image = imagetest::SavedPicture(view);
        EXPECT_EQ(40 + c.stride * c.height, image.size());
        EXPECT_EQ(c.width, imagetest::Width(image.data()));
        EXPECT_EQ(c.height, imagetest::Height(image.data()));
        EXPECT_EQ(c.stride * c.height, imagetest::SizeImage(image.data()));
        imagetest::ExpectPicture(
            image, Window({c.x0, c.y0, c.x1, c.y1, 2000, 1000, c.originX, c.originY}));
        EXPECT_EQ(0, FakeMemory::LockedCount());
        EXPECT_EQ(0, FakeMemory::LiveCount());  // every tile was freed, and the save freed the image
    }
}

TEST_F(RenderViewportTest, ChartsTheCornersDoNotBoundAreCutInTheirOwnPixels) {
    // Conversions exact in binary: 1/1024 degree a pixel, and for the whole
    // earth 2048 pixels to the turn, longitudes wrapped as PROJ wraps them.
    typedef std::function<void(double x, double y, double& latitude, double& longitude)> ToGeo;
    typedef std::function<void(double latitude, double longitude, double& x, double& y)> ToPixel;
    struct Case {
        const char* what;
        int chartWidth;
        ToGeo toGeo;
        ToPixel toPixel;
        double centreX, centreY;
        bool wraps;
    };
    const double Turn = 45.0 / 256;  // degrees a pixel of the earth chart
    const ToGeo southUp = [](double x, double y, double& la, double& lo) {
        la = 49 + y / 1024;
        lo = 10 + x / 1024;
    };
    const ToPixel southUpBack = [](double la, double lo, double& x, double& y) {
        x = (lo - 10) * 1024;
        y = (la - 49) * 1024;
    };
    const ToGeo earth = [Turn](double x, double y, double& la, double& lo) {
        la = 90 - y * Turn;
        lo = std::remainder(-180 + x * Turn, 360.0);
    };
    const ToPixel earthBack = [Turn](double la, double lo, double& x, double& y) {
        x = (lo + 180) / Turn;
        y = (90 - la) / Turn;
    };
    // 288 pixels to the turn: the one tile column holds both sides of the
    // window.
    const double NarrowTurn = 1.25;
    const ToGeo narrowEarth = [NarrowTurn](double x, double y, double& la, double& lo) {
        la = 90 - y * NarrowTurn / 8;
        lo = std::remainder(-180 + x * NarrowTurn, 360.0);
    };
    const ToPixel narrowEarthBack = [NarrowTurn](double la, double lo, double& x, double& y) {
        x = (lo + 180) / NarrowTurn;
        y = (90 - la) * 8 / NarrowTurn;
    };
    const Case cases[] = {
        {"south-up", 2000, southUp, southUpBack, 200.25, 100.75, false},
        {"south-up past its top-left corner", 2000, southUp, southUpBack, 50.5, 40.5, false},
        {"right-to-left past its bottom-right corner", 2000,
         [](double x, double y, double& la, double& lo) { la = 50 - y / 1024; lo = 12 - x / 1024; },
         [](double la, double lo, double& x, double& y) { x = (12 - lo) * 1024; y = (50 - la) * 1024; },
         1950.25, 980.75, false},
        {"the earth across its right edge", 2048, earth, earthBack, 2000.25, 500.75, true},
        {"the earth across its left edge", 2048, earth, earthBack, 60.25, 500.75, true},
        {"a narrow earth in one tile column", 288, narrowEarth, narrowEarthBack, 270.25, 500.75, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeChart::Reset();
        FakeChart::SetChartSize(c.chartWidth, 1000);
        FakeChart::SetConversions(c.toGeo, c.toPixel);
        CChartView view(nullptr, "");
        ASSERT_EQ(1, view.OpenChart("chart.kap"));
        EXPECT_FALSE(view.ClampsToGeographicBounds());
        EXPECT_EQ(c.wraps, view.WrapsAround());
        double latitude, longitude;
        c.toGeo(c.centreX, c.centreY, latitude, longitude);
        ASSERT_EQ(1, view.RenderViewport(latitude, longitude, 250, 150));
        // Image pixel (0, 0) is chart pixel (centre - 125, centre - 75),
        // rounded down; what lies beyond the chart is black, or on the
        // earth the chart's other side.
        const std::int64_t left = static_cast<std::int64_t>(std::floor(c.centreX - 125));
        const std::int64_t top = static_cast<std::int64_t>(std::floor(c.centreY - 75));
        const int width = c.chartWidth;
        const bool wraps = c.wraps;
        imagetest::ExpectPicture(imagetest::SavedPicture(view), [=](int px, int py) {
            std::int64_t x = left + px;
            const std::int64_t y = top + py;
            if (wraps) x = (x % width + width) % width;
            const bool inside = x >= 0 && x < width && y >= 0 && y < 1000;
            return inside ? FakeChart::PatternPixel(static_cast<int>(x), static_cast<int>(y)) : Black;
        });
        EXPECT_EQ(0, FakeMemory::LiveCount());  // the save freed the picture
        // Each tile once, though both sides of the window need it.
        TileList tiles = FakeChart::TileRequests();
        std::sort(tiles.begin(), tiles.end());
        EXPECT_EQ(tiles.end(), std::adjacent_find(tiles.begin(), tiles.end()));
        EXPECT_FALSE(tiles.empty());
    }
}

TEST_F(RenderViewportTest, RenderReplacesAnImageTheViewHeld) {
    CChartView view(nullptr, "");
    OpenView(view);
    ASSERT_EQ(1, view.RenderViewport(imagetest::LatitudeOf(100.75), imagetest::LongitudeOf(200.25),
                                     64, 48));
    ASSERT_EQ(1, view.RenderViewport(imagetest::LatitudeOf(100.75), imagetest::LongitudeOf(200.25),
                                     250, 150));
    EXPECT_EQ(1, FakeMemory::LiveCount());
    EXPECT_EQ(250, imagetest::Width(imagetest::SavedPicture(view).data()));
}

TEST_F(RenderViewportTest, CornersThatAreNoPixelRequestNoTile) {
    const double Infinity = std::numeric_limits<double>::infinity();
    const double values[] = {std::nan(""), Infinity, -Infinity, 1e300, -1e300};
    for (const double value : values) {
        SCOPED_TRACE(value);
        FakeChart::Reset();
        CChartView view(nullptr, "");
        OpenView(view);
        FakeChart::SetConversions(
            [](double, double, double& latitude, double& longitude) {
                latitude = 49.9;
                longitude = 10.1;
            },
            [value](double, double, double& x, double& y) { x = y = value; });
        ASSERT_EQ(1, view.RenderViewport(49.9, 10.1, 250, 150));
        EXPECT_TRUE(FakeChart::TileRequests().empty());
        imagetest::ExpectPicture(imagetest::SavedPicture(view),
                                 [](int, int) { return Black; });
    }
}

TEST_F(RenderViewportTest, EveryAllocationFailureLeavesTheViewConsistent) {
    for (int failAt = 1;; ++failAt) {
        SCOPED_TRACE(failAt);
        FakeMemory::Reset();
        FakeChart::Reset();
        FakeLogFile::Reset();
        FakeLogFile::CreateFile();
        {
            CChartView view(nullptr, "");
            OpenView(view);
            FakeMemory::FailAllocationNumber(failAt);
            const int rendered = view.RenderViewport(imagetest::LatitudeOf(100.75),
                                                     imagetest::LongitudeOf(200.25), 250, 150);
            EXPECT_EQ(0, FakeMemory::LockedCount());
            EXPECT_EQ(rendered, FakeMemory::LiveCount());
            EXPECT_EQ(rendered == 1, view.HasImage());
            if (failAt == 1) {
                EXPECT_EQ(0, rendered);
                EXPECT_EQ(std::vector<std::string>{"Error on alloc of original DIB (112840 bytes)"},
                          FakeLogFile::Lines());
                EXPECT_TRUE(FakeChart::TileRequests().empty());
            } else {
                // A tile the library could not make is only a missing tile.
                EXPECT_EQ(1, rendered);
                EXPECT_TRUE(FakeLogFile::Lines().empty());
            }
            if (FakeMemory::InjectedCount() == 0) break;
        }
        EXPECT_EQ(0, FakeMemory::LiveCount());
    }
}

}  // namespace
