// The pan step: which words move the centre and by how much. It sets no
// page variable: the request driver sets the centre's with the others.
#include "chart_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "request_test.h"

namespace {

class PanCentreTest : public CRequestTest {
protected:
    void SetUp() override {
        CRequestTest::SetUp();
        // An eighth of a degree per chart pixel, exact in binary:
        // latitude = 80 - y / 8, longitude = x / 8.
        FakeChart::SetLinearConversions(80.0, 0.0, 0.125, 0.125);
        ASSERT_EQ(1, view_.OpenChart("/charts/a.tif"));
    }

    CTestRequest request_;
    CChartView view_{&request_, "/charts/"};
};

TEST_F(PanCentreTest, WordsMoveTheCentreByFourFifthsOfTheOutputSize) {
    struct Case { const char* direction; int width; int height; double dx; double dy; };
    const Case cases[] = {
        {"North", 250, 250, 0, -200},       {"South", 250, 250, 0, 200},
        {"SouthEast", 250, 150, 200, 120},  {"NorthWest", 101, 500, -80, -400},
        {"NorthSouth", 250, 250, 0, -200},  {"WestEast", 500, 250, -400, 0},
        {"Northwest", 250, 250, 0, -200},   {"north", 250, 250, 0, 0},
        {"None", 250, 250, 0, 0},           {"", 250, 250, 0, 0},
        {"go East then South", 250, 100, 200, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        double latitude = 20.0;   // chart pixel y = 480
        double longitude = 40.0;  // chart pixel x = 320
        EXPECT_EQ(1, view_.PanCentre(c.direction, latitude, longitude, c.width, c.height));
        EXPECT_EQ(20.0 - c.dy / 8, latitude);
        EXPECT_EQ(40.0 + c.dx / 8, longitude);
    }
}

TEST_F(PanCentreTest, TheMovedCentreComesBackAndNoVariableIsSet) {
    FakeChart::SetConversions(
        [](double, double, double& latitude, double& longitude) {
            latitude = 47.5;
            longitude = -122.25;
        },
        [](double, double, double& x, double& y) { x = y = 0; });
    double latitude = 1.0, longitude = 2.0;
    view_.PanCentre("North", latitude, longitude, 250, 250);
    EXPECT_EQ(47.5, latitude);
    EXPECT_EQ(-122.25, longitude);
    EXPECT_TRUE(request_.Variables().empty());
}

TEST_F(PanCentreTest, DirectionsMeanTheCompassAndStopAtThePole) {
    // 2000 x 1000 charts at an eighth of a degree a pixel: a step of 200
    // chart pixels is 25 degrees.
    struct Chart { const char* what; double north, west, perX, perY; };
    const Chart northUp{"north-up", 80.0, 0.0, 0.125, 0.125};
    const Chart southUp{"south-up", -80.0, 0.0, 0.125, -0.125};
    const Chart rightToLeft{"right-to-left", 80.0, 250.0, -0.125, 0.125};
    struct Case {
        Chart chart;
        const char* direction;
        double latitude, longitude;  // the centre, then where it goes
        double movedLatitude, movedLongitude;
    };
    const Case cases[] = {
        {northUp, "North", 20, 40, 45, 40},      {northUp, "SouthEast", 20, 40, -5, 65},
        {southUp, "North", 20, 40, 45, 40},      {southUp, "SouthWest", 20, 40, -5, 15},
        {rightToLeft, "East", 20, 40, 20, 65},   {rightToLeft, "NorthWest", 20, 40, 45, 15},
        // Beyond the pole lies no place: the straight step along the axes ends on
        // the pole, and so does the compass's.
        {northUp, "North", 80, 40, 90, 40},      {southUp, "North", 80, 40, 90, 40},
        {southUp, "South", -70, 40, -90, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.chart.what) + " " + c.direction);
        FakeChart::Reset();
        FakeChart::SetLinearConversions(c.chart.north, c.chart.west, c.chart.perX, c.chart.perY);
        CChartView view(&request_, "/charts/");
        ASSERT_EQ(1, view.OpenChart("/charts/a.tif"));
        EXPECT_EQ(c.chart.perX > 0 && c.chart.perY > 0, view.ClampsToGeographicBounds());
        double latitude = c.latitude, longitude = c.longitude;
        ASSERT_EQ(1, view.PanCentre(c.direction, latitude, longitude, 250, 250));
        EXPECT_NEAR(c.movedLatitude, latitude, 1e-9);
        EXPECT_NEAR(c.movedLongitude, longitude, 1e-9);
        view.CloseChart();
    }
}

TEST_F(PanCentreTest, CentreThatConvertsToNoPixelIsRefusedUnmoved) {
    const double Infinity = std::numeric_limits<double>::infinity();
    for (const double value : {std::nan(""), Infinity, -Infinity}) {
        SCOPED_TRACE(value);
        FakeChart::SetConversions(
            [](double x, double y, double& latitude, double& longitude) {
                latitude = 50 - y / 1000;
                longitude = 10 + x / 1000;
            },
            [value](double, double, double& x, double& y) { x = 0; y = value; });
        double latitude = 91.0, longitude = 11.0;
        EXPECT_EQ(0, view_.PanCentre("North", latitude, longitude, 250, 250));
        EXPECT_EQ(91.0, latitude);
        EXPECT_EQ(11.0, longitude);
    }
}

TEST_F(PanCentreTest, PanThatLeavesWhatConvertsStopsOnTheWay) {
    // Beyond chart row -100 nothing converts: a pan north from row 0 by 200
    // stops just short of it.
    FakeChart::SetConversions(
        [](double x, double y, double& latitude, double& longitude) {
            const bool converts = y >= -100;
            latitude = converts ? 50 - y / 1000 : std::nan("");
            longitude = converts ? 10 + x / 1000 : std::nan("");
        },
        [](double latitude, double longitude, double& x, double& y) {
            x = (longitude - 10) * 1000;
            y = (50 - latitude) * 1000;
        });
    double latitude = 50.0, longitude = 10.5;
    ASSERT_EQ(1, view_.PanCentre("North", latitude, longitude, 250, 250));
    EXPECT_NEAR(50.1, latitude, 1e-6);
    EXPECT_NEAR(10.5, longitude, 1e-12);
}

}  // namespace
