// A chart described for a host through the seven calls: the refusal's kind
// as the open's result names it, and an opened chart's size, extent, centre
// and the points it places, worked out from its geotransform.
#include "chart_listing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "test_charts.h"

namespace {

class ChartListing : public ::testing::Test {
protected:
    void SetUp() override { GDALAllRegister(); }
    CTempDir dir_;
};

TEST_F(ChartListing, RefusalsCarryTheKindTheOpenNamed) {
    std::ofstream(dir_.Path("text.tif")) << "no chart\n";
    ChartSpec unsupported;
    unsupported.type = GDT_UInt16;
    WriteChart(dir_.Path("sixteen.tif"), unsupported);
    ChartSpec unplaced;
    unplaced.epsg = 0;
    WriteChart(dir_.Path("unplaced.tif"), unplaced);
    struct Case { const char* name; ChartStatusCode code; };
    const Case cases[] = {{"missing.tif", ChartStatusCode::NotRaster},
                          {"text.tif", ChartStatusCode::NotRaster},
                          {"sixteen.tif", ChartStatusCode::BandsUnsupported},
                          {"unplaced.tif", ChartStatusCode::NotGeoreferenced}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CListedChart chart;
        testing::internal::CaptureStderr();
        const CChartStatus status = chart.Open(dir_.Path(c.name));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.code, status.Code());
        EXPECT_FALSE(status.Reason().empty());
        EXPECT_FALSE(chart.IsOpen());
        ChartDescription description;
        EXPECT_FALSE(chart.Describe(description).IsOk());
        EXPECT_FALSE(chart.Places(50.0, 10.0));
    }
}

TEST_F(ChartListing, AnOpenedChartIsDescribedFromItsGeotransform) {
    // 700 x 500 pixels of 0.001 degrees from 10 E, 50 N.
    WriteChart(dir_.Path("chart.tif"), ChartSpec{});
    CListedChart chart;
    ASSERT_TRUE(chart.Open(dir_.Path("chart.tif")).IsOk());
    ChartDescription description;
    ASSERT_TRUE(chart.Describe(description).IsOk());
    EXPECT_EQ(700, description.pixelWidth);
    EXPECT_EQ(500, description.pixelHeight);
    // Degrees through GDAL's transformer: a micro-degree is far more than
    // its rounding and far less than a pixel.
    EXPECT_NEAR(50.0, description.north, 1e-6);
    EXPECT_NEAR(49.5, description.south, 1e-6);
    EXPECT_NEAR(10.7, description.east, 1e-6);
    EXPECT_NEAR(10.0, description.west, 1e-6);
    EXPECT_NEAR(49.75, description.centreLatitude, 1e-6);
    EXPECT_NEAR(10.35, description.centreLongitude, 1e-6);
    EXPECT_TRUE(chart.Places(49.75, 10.35));
    // Nothing places what is no number.
    EXPECT_FALSE(chart.Places(std::nan(""), 10.35));
    EXPECT_EQ(ChartStatusCode::Unavailable, chart.Open(dir_.Path("chart.tif")).Code());
}

}  // namespace
