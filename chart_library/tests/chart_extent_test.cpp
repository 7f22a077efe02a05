// The extent measured along a chart's edges, on charts given by formulas:
// where the corners' envelope is right it is the same, around a pole it
// reaches the pole and spans every longitude, and across 180 degrees it runs
// on from the chart's centre.
#include "chart_extent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

typedef std::function<void(double x, double y, double& latitude, double& longitude)> ToGeo;

const double Pi = 3.14159265358979323846;

// An azimuthal chart of 1000 x 1000 pixels around the pole at (500, 500):
// latitude falls by 0.05 degree a pixel from it, longitude turns with the
// angle, 0 straight down, as on a north polar chart.
void Polar(double x, double y, double& latitude, double& longitude, double poleSign) {
    const double dx = x - 500, dy = y - 500;
    latitude = poleSign * (90 - 0.05 * std::hypot(dx, dy));
    longitude = std::atan2(dx, poleSign * dy + 0.0) * 180 / Pi;  // +0 at the pole
}

TEST(ChartExtent, EdgesGiveTheRealExtentOfEachShape) {
    struct Case {
        const char* what;
        double width, height;
        ToGeo toGeo;
        ChartExtent expected;
    };
    const Case cases[] = {
        {"north-up", 2000, 1000,
         [](double x, double y, double& la, double& lo) { la = 50 - y / 1000; lo = 10 + x / 1000; },
         {50, 49, 12, 10}},
        {"south-up, right-to-left", 2000, 1000,
         [](double x, double y, double& la, double& lo) { la = 49 + y / 1000; lo = 12 - x / 1000; },
         {50, 49, 12, 10}},
        // Longitudes as PROJ gives them, wrapped into -180 to 180.
        {"across 180 degrees", 2000, 1000,
         [](double x, double y, double& la, double& lo) {
             la = 50 - y / 1000;
             lo = std::remainder(179 + x / 1000, 360.0);
         },
         {50, 49, 181, 179}},
        {"the whole earth", 360, 180,
         [](double x, double y, double& la, double& lo) { la = 90 - y; lo = x - 180; },
         {90, -90, 180, -180}},
        {"around the north pole", 1000, 1000,
         [](double x, double y, double& la, double& lo) { Polar(x, y, la, lo, 1); },
         {90, 90 - 0.05 * std::hypot(500, 500), 180, -180}},
        {"around the south pole", 1000, 1000,
         [](double x, double y, double& la, double& lo) { Polar(x, y, la, lo, -1); },
         {-90 + 0.05 * std::hypot(500, 500), -90, 180, -180}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChartExtent extent{};
        ASSERT_EQ(1, MeasureChartExtent(c.width, c.height, c.toGeo, extent));
        EXPECT_NEAR(c.expected.north, extent.north, 1e-9);
        EXPECT_NEAR(c.expected.south, extent.south, 1e-9);
        EXPECT_NEAR(c.expected.east, extent.east, 1e-9);
        EXPECT_NEAR(c.expected.west, extent.west, 1e-9);
    }
}

TEST(ChartExtent, ChartThatDoesNotConvertLeavesTheExtentAlone) {
    ChartExtent extent{1, 2, 3, 4};
    EXPECT_EQ(0, MeasureChartExtent(100, 100,
                                    [](double, double, double& la, double& lo) { la = lo = std::nan(""); },
                                    extent));
    EXPECT_EQ(1, extent.north);
    EXPECT_EQ(4, extent.west);
}

}  // namespace
