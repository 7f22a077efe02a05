// The chart transformation that is built once and copied per handle: for
// every kind of georeferencing a chart may have, it and its copies give GDAL's
// own transformer's answers bit for bit, both ways, inside the chart and far
// outside it, and copy cheaply.
#include "chart_transform.h"

#include <gdal_alg.h>
#include <ogr_srs_api.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "test_charts.h"

namespace {

// GDAL's transformer as the library built it before copies existed.
class CGdalTransformer {
public:
    explicit CGdalTransformer(GDALDatasetH dataset) {
        const bool controlPoints = GDALGetSpatialRef(dataset) == nullptr;
        const char* options[] = {controlPoints ? "SRC_METHOD=GCP_POLYNOMIAL" : "SRC_METHOD=GEOTRANSFORM",
                                 "DST_SRS=EPSG:4326", nullptr};
        transformer_ = GDALCreateGenImgProjTransformer2(dataset, nullptr, const_cast<char**>(options));
    }
    ~CGdalTransformer() {
        if (transformer_ != nullptr) GDALDestroyGenImgProjTransformer(transformer_);
    }
    CGdalTransformer(const CGdalTransformer&) = delete;
    CGdalTransformer& operator=(const CGdalTransformer&) = delete;
    bool Built() const { return transformer_ != nullptr; }
    // x, y in GDAL's order; false when the point does not convert.
    bool Run(bool inverse, double& x, double& y) const {
        double z = 0;
        int success = 0;
        return GDALGenImgProjTransform(transformer_, inverse, 1, &x, &y, &z, &success) && success &&
               std::isfinite(x) && std::isfinite(y);
    }

private:
    void* transformer_ = nullptr;
};

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

GDAL_GCP ControlPoint(double pixel, double line, double x, double y) {
    GDAL_GCP gcp{};
    gcp.pszId = const_cast<char*>("");
    gcp.pszInfo = const_cast<char*>("");
    gcp.dfGCPPixel = pixel;
    gcp.dfGCPLine = line;
    gcp.dfGCPX = x;
    gcp.dfGCPY = y;
    return gcp;
}

struct Case {
    const char* name;
    ChartSpec spec;
};

std::vector<Case> Charts() {
    std::vector<Case> cases;
    ChartSpec geographic;  // WGS 84 itself: no coordinate operation at all
    cases.push_back({"geographic.tif", geographic});
    ChartSpec mercator;
    mercator.epsg = 3395;
    mercator.geoTransform = {20000.0, 1000.0, 0.0, 6000000.0, 0.0, -1000.0};
    cases.push_back({"mercator.tif", mercator});
    // Another datum, in degrees: GDAL adds the chart's centre longitude.
    ChartSpec nad27;
    nad27.epsg = 4267;
    nad27.geoTransform = {-123.0, 0.0025, 0.0, 48.0, 0.0, -0.0033};
    cases.push_back({"nad27.tif", nad27});
    ChartSpec utm;
    utm.epsg = 26910;
    utm.geoTransform = {500000.0, 100.0, 0.0, 5300000.0, 0.0, -100.0};
    cases.push_back({"utm.tif", utm});
    ChartSpec britain;  // a datum shift with an area of use
    britain.epsg = 27700;
    britain.geoTransform = {400000.0, 100.0, 0.0, 300000.0, 0.0, -100.0};
    cases.push_back({"britain.tif", britain});
    ChartSpec controlled;  // control points on another datum, not on a plane
    controlled.epsg = 4267;
    controlled.geoTransform.clear();
    controlled.gcps = {ControlPoint(0, 0, -123.0, 48.0), ControlPoint(700, 0, -122.0, 48.01),
                       ControlPoint(0, 500, -123.02, 47.0), ControlPoint(700, 500, -122.0, 47.0),
                       ControlPoint(100, 150, -122.7, 47.5)};
    cases.push_back({"control-points.tif", controlled});
    ChartSpec world;
    world.driver = "PNG";
    world.worldFile = true;
    cases.push_back({"world.png", world});
    return cases;
}

TEST(ChartTransform, CopiesGiveGdalsOwnAnswersBitForBit) {
    GDALAllRegister();
    CTempDir dir;
    for (const Case& c : Charts()) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path(c.name);
        WriteChart(path, c.spec);
        GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
        ASSERT_NE(nullptr, dataset);
        const CGdalTransformer gdal(dataset);
        ASSERT_TRUE(gdal.Built());
        std::unique_ptr<CChartTransform> built = CChartTransform::Build(dataset);
        ASSERT_NE(nullptr, built);
        EXPECT_TRUE(built->CopiesCheaply());
        std::unique_ptr<CChartTransform> copy = built->Copy(nullptr);
        ASSERT_NE(nullptr, copy);
        built.reset();  // a copy outlives what it was copied from

        // Points over the chart and far beyond its edges, fractions included.
        std::mt19937 random(7);
        const double width = c.spec.width, height = c.spec.height;
        std::uniform_real_distribution<double> alongX(-width, 2 * width), alongY(-height, 2 * height);
        int mismatches = 0, converted = 0;
        for (int i = 0; i < 3000; ++i) {
            const double x = alongX(random), y = alongY(random);
            double gdalX = x, gdalY = y;
            const bool gdalDone = gdal.Run(false, gdalX, gdalY);
            double latitude, longitude;
            const bool done = copy->PixelToGeo(x, y, latitude, longitude) == 1;
            if (done != gdalDone || (done && (!SameBits(longitude, gdalX) || !SameBits(latitude, gdalY)))) {
                ++mismatches;
                continue;
            }
            if (!done) continue;
            ++converted;
            double backX = gdalX, backY = gdalY;
            const bool gdalBack = gdal.Run(true, backX, backY);
            double pixelX, pixelY;
            const bool back = copy->GeoToPixel(latitude, longitude, pixelX, pixelY) == 1;
            if (back != gdalBack || (back && (!SameBits(pixelX, backX) || !SameBits(pixelY, backY)))) {
                ++mismatches;
            }
        }
        EXPECT_EQ(0, mismatches);
        EXPECT_GT(converted, 1000);
        GDALClose(dataset);
    }
}

TEST(ChartTransform, ChartWithoutGeoreferencingHasNone) {
    GDALAllRegister();
    CTempDir dir;
    ChartSpec plain;
    plain.epsg = 0;
    plain.geoTransform.clear();
    const std::string path = dir.Path("plain.tif");
    WriteChart(path, plain);
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    ASSERT_NE(nullptr, dataset);
    EXPECT_EQ(nullptr, CChartTransform::Build(dataset));
    GDALClose(dataset);
}


// A dataset in memory on a chart's grid, its coordinate system given as WKT.
GDALDatasetH MemoryChart(const std::string& wkt) {
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("MEM"), "", 24, 16, 1, GDT_Byte, nullptr);
    double geoTransform[6] = {10.0, 0.001, 0.0, 50.0, 0.0, -0.001};
    GDALSetGeoTransform(dataset, geoTransform);
    OGRSpatialReferenceH system = OSRNewSpatialReference(wkt.c_str());
    OSRSetAxisMappingStrategy(system, OAMS_TRADITIONAL_GIS_ORDER);
    GDALSetSpatialRef(dataset, system);
    OSRDestroySpatialReference(system);
    return dataset;
}

// Latitude and longitude on WGS 84 that name themselves by the code of
// another system. Where that code is a geocentric system's, PROJ 9.1 ends
// the process on the way to WGS 84 (a null pointer in createOperations), so
// the chart is refused before GDAL is asked; its lookup of the code forgives
// case and spaces, and so must ours. Other codes, deprecated ones among
// them, are PROJ's to weigh.
TEST(ChartTransform, CodeOfAGeocentricSystemOnLatitudeAndLongitudeIsRefused) {
    GDALAllRegister();
    const std::string wgs84 =
        "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563],"
        "AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433],"
        "AXIS[\"Latitude\",NORTH],AXIS[\"Longitude\",EAST]";
    const struct {
        const char* authority;
        bool built;
    } cases[] = {
        {"AUTHORITY[\"EPSG\",\"4356\"]", false},   // deprecated, geocentric: what fuzzing found
        {"AUTHORITY[\"EPSG\",\"4978\"]", false},   // WGS 84's own geocentric system
        {"AUTHORITY[\"epsg\",\" 4978\"]", false},  // the same, as PROJ's lookup still finds it
        {"AUTHORITY[\"IGNF\",\"AMANU49\"]", false},
        {"AUTHORITY[\"EPSG\",\"4326\"]", true},
        {"AUTHORITY[\"EPSG\",\"4126\"]", true},    // deprecated, geographic
        {"AUTHORITY[\"EPSG\",\"32610\"]", true},   // projected: PROJ takes the chart's definition
        {"AUTHORITY[\"EPSG\",\"1234567\"]", true}, // no such code
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.authority);
        GDALDatasetH dataset = MemoryChart(wgs84 + "," + c.authority + "]");
        ASSERT_NE(nullptr, GDALGetSpatialRef(dataset));
        std::unique_ptr<CChartTransform> transform = CChartTransform::Build(dataset);
        EXPECT_EQ(c.built, transform != nullptr);
        if (transform != nullptr) {
            double latitude, longitude;
            ASSERT_EQ(1, transform->PixelToGeo(12.0, 8.0, latitude, longitude));
            EXPECT_NEAR(49.992, latitude, 1e-9);
            EXPECT_NEAR(10.012, longitude, 1e-9);
        }
        GDALClose(dataset);
    }
}

}  // namespace
