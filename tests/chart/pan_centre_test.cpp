// The pan step: which words move the centre and by how much. It sets no
// page variable: the request driver sets the centre's with the others.
#include "chart_view.h"

#include <gtest/gtest.h>

#include "request_test.h"

namespace {

class PanCentreTest : public CRequestTest {
protected:
    void SetUp() override {
        CRequestTest::SetUp();
        // One degree per chart pixel, so that moves read off directly:
        // latitude = 100 - y, longitude = x.
        FakeChart::SetLinearConversions(100.0, 0.0, 1.0, 1.0);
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
        double latitude = 50.0;   // chart pixel y = 50
        double longitude = 40.0;  // chart pixel x = 40
        view_.PanCentre(c.direction, latitude, longitude, c.width, c.height);
        EXPECT_EQ(50.0 - c.dy, latitude);
        EXPECT_EQ(40.0 + c.dx, longitude);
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

}  // namespace
