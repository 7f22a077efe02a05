// The chart view's open: the bounds from the four corners (with their NaN
// behaviour), the open results, conversions passed through unrounded, and
// the image the view owns.
#include "chart_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "fake_log_file.h"
#include "request_test.h"
#include "temp_dir.h"
#include "view_test_support.h"

namespace {

using imagetest::Pixel;

class ChartViewTest : public CRequestTest {
protected:
    CTestRequest request_;
    CTempDir directory_;
};

// The index counts across first and then down, the same order in which the open asks for the
// corners.
struct Corners {
    double lat[4];  // (0,0), (W,0), (0,H), (W,H)
    double lon[4];
};

// Conversions that give fixed values at the four corners of a 2000 x 1000 chart.
void UseCorners(const Corners& corners) {
    // The corners are captured by value because the fake calls the function after UseCorners has
    // returned. The bounds need nothing from the reverse conversion, so it gives zeros.
    FakeChart::SetConversions(
        [corners](double x, double y, double& latitude, double& longitude) {
            // The right edge adds 1 and the bottom edge 2: (2000, 0) gives 1, (0, 1000) gives 2
            // and (2000, 1000) gives 3.
            const int index = (x > 0 ? 1 : 0) + (y > 0 ? 2 : 0);
            latitude = corners.lat[index];
            longitude = corners.lon[index];
        },
        [](double, double, double& x, double& y) { x = y = 0; });
}

TEST_F(ChartViewTest, BoundsAreTheEnvelopeOfTheCornersEdgeByEdge) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        Corners corners;
        double north, south, east, west;
    };
    // In the first turned case each extreme lies at another corner: north 50.2 top right, south
    // 49.1 bottom left, east 12.0 bottom right, west 10.0 top left. No expected value is NaN,
    // since EXPECT_EQ would then fail whatever the view gave.
    const Case cases[] = {
        {"straight", {{50, 50, 49, 49}, {10, 12, 10, 12}}, 50, 49, 12, 10},
        {"turned", {{50.0, 50.2, 49.1, 49.3}, {10.0, 11.9, 10.1, 12.0}}, 50.2, 49.1, 12.0, 10.0},
        {"turned the other way", {{50.2, 50.0, 49.3, 49.1}, {10.1, 12.0, 10.0, 11.9}},
         50.2, 49.1, 12.0, 10.0},
        // A NaN corner loses every comparison: north takes lat(0,0), south
        // lat(W,H), east lon(W,H), west lon(0,0).
        {"NaN top right", {{50, nan, 49, 48}, {10, nan, 11, 12}}, 50, 48, 12, 10},
        {"NaN bottom left", {{50, 51, nan, 48}, {10, 13, nan, 12}}, 51, 48, 13, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeChart::Reset();
        UseCorners(c.corners);
        CChartView view(&request_, "/charts/");
        ASSERT_EQ(1, view.OpenChart("/charts/a.tif"));
        const ChartBounds bounds = view.Bounds();
        EXPECT_EQ(c.north, bounds.north);
        EXPECT_EQ(c.south, bounds.south);
        EXPECT_EQ(c.east, bounds.east);
        EXPECT_EQ(c.west, bounds.west);
    }
}

TEST_F(ChartViewTest, ChartsTheCornersDoNotBoundAreCutInTheirOwnPixels) {
    const double Pi = 3.14159265358979323846;
    struct Case {
        const char* what;
        FakeChart::ToGeo toGeo;
        bool geographic;
        bool wraps;
        ChartBounds bounds;
    };
    const Case cases[] = {
        {"north-up", [](double x, double y, double& la, double& lo) { la = 50 - y / 1000; lo = 10 + x / 1000; },
         true, false, {50, 49, 12, 10}},
        {"turned a little",
         [](double x, double y, double& la, double& lo) {
             la = 50 - y / 1000 + x / 10000;
             lo = 10 + x / 1000 + y / 10000;
         },
         true, false, {50.2, 49.0, 12.1, 10.0}},
        {"south-up", [](double x, double y, double& la, double& lo) { la = 49 + y / 1000; lo = 10 + x / 1000; },
         false, false, {50, 49, 12, 10}},
        {"right-to-left",
         [](double x, double y, double& la, double& lo) { la = 50 - y / 1000; lo = 12 - x / 1000; }, false,
         false, {50, 49, 12, 10}},
        // 0.18 degree a pixel across 2000 pixels: the right edge is the left
        // one, a turn on, and PROJ wraps its longitude back.
        {"the whole earth",
         [](double x, double y, double& la, double& lo) {
             la = 90 - y * 0.18;
             lo = std::remainder(-180 + x * 0.18, 360.0);
         },
         false, true, {90, -90, 180, -180}},
        // Parallels that bow: the top edge's middle lies a degree north of
        // its corners.
        {"curved",
         [](double x, double y, double& la, double& lo) {
             la = 50 - y / 1000 + 1.0 - (x - 1000) * (x - 1000) / 1e6;
             lo = 10 + x / 1000;
         },
         false, false, {51, 49, 12, 10}},
        {"around the pole",
         [Pi](double x, double y, double& la, double& lo) {
             la = 90 - std::hypot(x - 1000, y - 500) / 100;
             lo = std::atan2(x - 1000, y - 500 + 0.0) * 180 / Pi;
         },
         false, false, {90, 90 - std::hypot(1000, 500) / 100, 180, -180}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeChart::Reset();
        // Only the pole's place matters to the view: inside the chart for
        // the polar case alone.
        const bool polar = std::string(c.what) == "around the pole";
        FakeChart::SetConversions(c.toGeo, [polar](double latitude, double, double& x, double& y) {
            x = polar && latitude == 90 ? 1000 : -1;
            y = polar && latitude == 90 ? 500 : -1;
        });
        CChartView view(&request_, "/charts/");
        ASSERT_EQ(1, view.OpenChart("/charts/a.tif"));
        EXPECT_EQ(c.geographic, view.ClampsToGeographicBounds());
        EXPECT_EQ(c.wraps, view.WrapsAround());
        const ChartBounds bounds = view.Bounds();
        EXPECT_NEAR(c.bounds.north, bounds.north, 1e-6);
        EXPECT_NEAR(c.bounds.south, bounds.south, 1e-6);
        EXPECT_NEAR(c.bounds.east, bounds.east, 1e-6);
        EXPECT_NEAR(c.bounds.west, bounds.west, 1e-6);
        view.CloseChart();
    }
}

TEST_F(ChartViewTest, OpenConvertsTheOuterCornersInOrder) {
    CChartView view(&request_, "/charts/");
    ASSERT_EQ(1, view.OpenChart("/charts/a.tif"));
    EXPECT_TRUE(view.IsOpen());
    const ChartBounds bounds = view.Bounds();
    EXPECT_EQ(50.0, bounds.north);
    EXPECT_EQ(49.0, bounds.south);
    EXPECT_EQ(12.0, bounds.east);
    EXPECT_EQ(10.0, bounds.west);
    // The corners, then the middles of the edges and where the poles lie,
    // which tell whether the corners bound the chart.
    const std::vector<FakeChart::Call> calls = FakeChart::Calls();
    ASSERT_EQ(13u, calls.size());
    EXPECT_EQ((std::vector<double>{static_cast<double>(FakeChart::Handle()), 0, 1}), calls[2].args);
    const std::vector<std::string> names = FakeChart::CallNames();
    EXPECT_EQ((std::vector<std::string>{"PixelToGeo", "PixelToGeo", "PixelToGeo", "PixelToGeo",
                                        "GeoToPixel", "GeoToPixel"}),
              std::vector<std::string>(names.begin() + 7, names.end()));
    const double expected[4][2] = {{0, 0}, {2000, 0}, {0, 1000}, {2000, 1000}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ("PixelToGeo", calls[3 + i].name);
        EXPECT_EQ(expected[i][0], calls[3 + i].args[0]);
        EXPECT_EQ(expected[i][1], calls[3 + i].args[1]);
        EXPECT_EQ(1.0, calls[3 + i].args[2]);  // the library flag
    }
    // The handle the library gave is the one closed, and only once.
    view.CloseChart();
    EXPECT_FALSE(view.IsOpen());
    EXPECT_EQ(14u, FakeChart::Calls().size());
    EXPECT_EQ("Close", FakeChart::Calls().back().name);
    EXPECT_EQ((std::vector<double>{static_cast<double>(FakeChart::Handle())}),
              FakeChart::Calls().back().args);
}

TEST_F(ChartViewTest, RefusedOpenLogsOneLineWithoutThePath) {
    FakeChart::SetOpenResult(2);
    CChartView view(&request_, "/charts/");
    EXPECT_EQ(0, view.OpenChart("/charts/a.tif"));
    EXPECT_FALSE(view.IsOpen());
    // Neither a conversion nor a Close follows the refused Open.
    EXPECT_EQ((std::vector<std::string>{"SetUp", "Open"}), FakeChart::CallNames());
    EXPECT_EQ((std::vector<std::string>{"Cannot open file"}), FakeLogFile::Lines());
}

TEST_F(ChartViewTest, ConversionsAreNotRounded) {
    FakeChart::SetConversions(
        [](double x, double y, double& latitude, double& longitude) {
            latitude = y;
            longitude = x;
        },
        [](double, double, double& x, double& y) {
            // The negative y shows that a point off the chart is not clamped to its edge.
            x = 100.75;
            y = -3.25;
        });
    CChartView view(&request_, "/charts/");
    ASSERT_EQ(1, view.OpenChart("/charts/a.tif"));
    double x = 0, y = 0;
    view.GeoToChartPixel(1.0, 2.0, x, y);
    EXPECT_EQ(100.75, x);
    EXPECT_EQ(-3.25, y);
    double latitude = 0, longitude = 0;
    view.ChartPixelToGeo(0.125, 7.5, latitude, longitude);
    EXPECT_EQ(7.5, latitude);
    EXPECT_EQ(0.125, longitude);
    view.CloseChart();
    EXPECT_EQ("Close", FakeChart::CallNames().back());
}

TEST_F(ChartViewTest, PathTooLongForItsBufferIsLoggedWithTheDirectoryTheViewKept) {
    // The view keeps up to 255 characters of the directory; with mark.bmp
    // the path no longer fits in 256 bytes, and the line still holds it. The
    // line comes before the picture is looked at: the view needs none.
    struct Case { std::size_t directoryLength; std::size_t keptLength; };
    const Case cases[] = {{250, 250}, {255, 255}, {256, 255}, {400, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directoryLength);
        FakeLogFile::Reset();
        FakeLogFile::CreateFile();
        const std::string directory =
            directory_.Path() + std::string(c.directoryLength - directory_.Path().size(), 'd');
        CChartView view(nullptr, directory.c_str());
        view.ApplyWatermark();
        EXPECT_EQ(std::vector<std::string>{"Error on open of watermark '" +
                                           directory.substr(0, c.keptLength) + "mark.bmp'"},
                  FakeLogFile::Lines());
    }
}

TEST_F(ChartViewTest, ViewFreesAnImageThatNoSaveReleased) {
    // An unexpected failure between the render and the save leaves the image
    // with the view, at whatever step it had reached.
    struct Case { const char* what; void (CChartView::*step)(); };
    const Case cases[] = {{"rendered only", nullptr},
                          {"halved", &CChartView::HalveImage},
                          {"doubled", &CChartView::DoubleImage},
                          {"watermarked", &CChartView::ApplyWatermark}};
    imagetest::WriteFile(directory_.Path() + "mark.bmp",
                         imagetest::Bmp24(2, 2, [](int, int) { return Pixel{0, 0, 0}; }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            CChartView view(nullptr, directory_.Path().c_str());
            imagetest::ExactConversions();
            ASSERT_EQ(1, view.OpenChart("chart.kap"));
            ASSERT_EQ(1, view.RenderViewport(49.5, 11.0, 40, 30));
            if (c.step != nullptr) (view.*c.step)();
            EXPECT_EQ(1, FakeMemory::LiveCount());
            view.CloseChart();
        }
        EXPECT_EQ(0, FakeMemory::LiveCount());
        EXPECT_EQ(0, FakeMemory::MisuseCount());
    }
}

}  // namespace
