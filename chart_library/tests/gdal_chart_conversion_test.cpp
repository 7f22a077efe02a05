// The chart library's conversions on GDAL between chart pixels and WGS 84
// latitude/longitude, for each way a chart can be georeferenced.
#include "planimo_gdal_fixture.h"

#include <cmath>

namespace {

TEST_F(PlanimoGdal, GeographicChartConvertsWithLongitudeAsX) {
    // rgb.tif: EPSG:4326, top-left corner at 50 N 10 E, 0.001 degree pixels.
    // Degrees to 1e-9 is far below a pixel and above rounding.
    const OpenedChart chart = Open(Path("rgb.tif"));
    ASSERT_EQ(0, chart.result);
    struct Case { double x, y, latitude, longitude; };
    const Case cases[] = {{0, 0, 50.0, 10.0},       {700, 0, 50.0, 10.7},
                          {0, 500, 49.5, 10.0},     {700, 500, 49.5, 10.7},
                          {100.75, 20.5, 49.9795, 10.10075}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        const ChartConversion geo = PixelToGeo(chart.info, c.x, c.y);
        EXPECT_NEAR(c.latitude, geo.latitude, 1e-9);
        EXPECT_NEAR(c.longitude, geo.longitude, 1e-9);
        const ChartConversion pixel = GeoToPixel(chart.info, c.latitude, c.longitude);
        EXPECT_NEAR(c.x, pixel.pixelX, 1e-6);
        EXPECT_NEAR(c.y, pixel.pixelY, 1e-6);
    }
    PlanimoClose(chart.handle);
}

TEST_F(PlanimoGdal, MercatorChartFollowsTheProjection) {
    // World Mercator on WGS 84: easting = a * lon, northing = a * ln(tan(pi/4
    // + lat/2) * ((1 - e sin lat) / (1 + e sin lat))^(e/2)). The chart's pixel
    // (x, y) lies at easting 20 km + x km, northing 6000 km - y km; the
    // results must project back there to a millimetre.
    const OpenedChart chart = Open(Path("mercator.tif"));
    ASSERT_EQ(0, chart.result);
    const double a = 6378137.0;
    const double f = 1.0 / 298.257223563;
    const double e = std::sqrt(2 * f - f * f);
    const double radians = M_PI / 180.0;
    const double spots[][2] = {{0, 0}, {400, 0}, {0, 300}, {400, 300}, {123.25, 45.5}};
    for (const auto& spot : spots) {
        SCOPED_TRACE(testing::Message() << spot[0] << "," << spot[1]);
        const ChartConversion geo = PixelToGeo(chart.info, spot[0], spot[1]);
        const double phi = geo.latitude * radians;
        const double northing =
            a * std::log(std::tan(M_PI / 4 + phi / 2) *
                         std::pow((1 - e * std::sin(phi)) / (1 + e * std::sin(phi)), e / 2));
        EXPECT_NEAR(20000.0 + 1000.0 * spot[0], a * geo.longitude * radians, 1e-3);
        EXPECT_NEAR(6000000.0 - 1000.0 * spot[1], northing, 1e-3);
        const ChartConversion back = GeoToPixel(chart.info, geo.latitude, geo.longitude);
        EXPECT_NEAR(spot[0], back.pixelX, 1e-6);
        EXPECT_NEAR(spot[1], back.pixelY, 1e-6);
    }
    PlanimoClose(chart.handle);
}

TEST_F(PlanimoGdal, ControlPointChartConvertsThroughItsPoints) {
    // The points lie on a plane, so a first-order fit gives it back exactly.
    const OpenedChart chart = Open(Path("gcps.tif"));
    ASSERT_EQ(0, chart.result);
    const double spots[][2] = {{0, 0}, {400, 300}, {37.5, 211.25}};
    for (const auto& spot : spots) {
        SCOPED_TRACE(testing::Message() << spot[0] << "," << spot[1]);
        const ChartConversion geo = PixelToGeo(chart.info, spot[0], spot[1]);
        EXPECT_NEAR(60.0 - spot[1] / 1000.0, geo.latitude, 1e-9);
        EXPECT_NEAR(20.0 + spot[0] / 500.0, geo.longitude, 1e-9);
        const ChartConversion back = GeoToPixel(chart.info, geo.latitude, geo.longitude);
        EXPECT_NEAR(spot[0], back.pixelX, 1e-6);
        EXPECT_NEAR(spot[1], back.pixelY, 1e-6);
    }
    PlanimoClose(chart.handle);
}

TEST_F(PlanimoGdal, WorldFileImageConvertsThroughItsWorldFile) {
    ChartSpec spec;
    spec.driver = "PNG";
    spec.worldFile = true;
    spec.width = 64;
    spec.height = 48;
    WriteChart(Path("world.png"), spec);
    const OpenedChart chart = Open(Path("world.png"));
    ASSERT_EQ(0, chart.result);
    const ChartConversion corner = PixelToGeo(chart.info, 64, 48);
    EXPECT_NEAR(49.952, corner.latitude, 1e-9);
    EXPECT_NEAR(10.064, corner.longitude, 1e-9);
    PlanimoClose(chart.handle);
}

}  // namespace
