// The control grid and the 48 coefficients of the page: where the chart
// library is asked about, the values fitted, the charts whose geographic
// side cannot be fitted and a copy of the points that cannot be had. Their
// names and texts are the page's business (tests/page/).
#include "control_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "array_new_switch.h"
#include "fake_log_file.h"
#include "request_test.h"

namespace {

class ControlGridTest : public CRequestTest {
protected:
    void SetUp() override {
        CRequestTest::SetUp();
        ArrayNewSwitch::Reset();
        // The fake's default chart: latitude = 50 - y / 1000, longitude =
        // 10 + x / 1000, so the centre (49.5, 11) is chart pixel (1000, 500).
        // The fit converts through the library's calls on it.
        ASSERT_LE(PlanimoOpen("/charts/a.tif", &chart_, &info_, PlanimoOpenMode), 0);
        callsBeforeExport_ = FakeChart::Calls().size();
    }
    void TearDown() override {
        // A case that starts from FakeChart::Reset() has forgotten it.
        if (FakeChart::OpenChartCount() > 0) PlanimoClose(chart_);
        ArrayNewSwitch::Reset();
        CRequestTest::TearDown();
    }

    static void ToGeo(void* info, double x, double y, double& latitude, double& longitude) {
        ChartConversion conversion{0.0, 0.0, y, x};
        PlanimoPixelToGeo(&conversion, static_cast<const ChartInfo*>(info), PlanimoChartFlag);
        latitude = conversion.latitude;
        longitude = conversion.longitude;
    }
    static void ToPixel(void* info, double latitude, double longitude, double& x, double& y) {
        ChartConversion conversion{latitude, longitude, 0.0, 0.0};
        PlanimoGeoToPixel(&conversion, static_cast<const ChartInfo*>(info), PlanimoChartFlag);
        x = conversion.pixelX;
        y = conversion.pixelY;
    }

    void Fit(int zoom, double latitude, double longitude, int width, int height) {
        const ChartConversions conversions{info_, ToGeo, ToPixel};
        FitControlGrid(conversions, zoom, latitude, longitude, width, height, 0.0, fit_);
    }

    std::vector<FakeChart::Call> ExportCalls() const {
        const std::vector<FakeChart::Call> calls = FakeChart::Calls();
        return std::vector<FakeChart::Call>(calls.begin() + callsBeforeExport_, calls.end());
    }

    PlanimoChart chart_ = 0;
    ChartInfo* info_ = nullptr;
    std::size_t callsBeforeExport_ = 0;
    ControlGridFit fit_{};
};

// Every entry of the four polynomials, X, Y, LAT and LON in turn.
std::vector<double> AllEntries(const ControlGridFit& c) {
    std::vector<double> entries;
    for (const double* polynomial : {c.x, c.y, c.lat, c.lon}) {
        entries.insert(entries.end(), polynomial, polynomial + GridCoefficientCount);
    }
    return entries;
}

TEST_F(ControlGridTest, ControlPointsSitAtTheZoomScaledChartPixels) {
    struct Case { int zoom; int width; int height; double dx; double dy; };
    const Case cases[] = {
        {100, 250, 250, 125, 125},  {200, 250, 250, 62.5, 62.5}, {50, 250, 250, 250, 250},
        {100, 101, 250, 50, 125},   {200, 251, 100, 62.5, 25},   {50, 500, 101, 500, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " " << c.width << "x"
                                        << c.height);
        FakeChart::Reset();
        callsBeforeExport_ = 0;
        Fit(c.zoom, 49.5, 11.0, c.width, c.height);
        // The centre and the nine points; what follows measures the fit.
        const std::vector<FakeChart::Call> calls = ExportCalls();
        ASSERT_GE(calls.size(), 10u);
        EXPECT_EQ("GeoToPixel", calls[0].name);
        EXPECT_EQ(49.5, calls[0].args[0]);
        EXPECT_EQ(11.0, calls[0].args[1]);
        // Row by row from the top left, x varying fastest.
        const double xs[3] = {1000 - c.dx, 1000, 1000 + c.dx};
        const double ys[3] = {500 - c.dy, 500, 500 + c.dy};
        for (int point = 0; point < 9; ++point) {
            SCOPED_TRACE(point);
            const FakeChart::Call& call = calls[1 + point];
            EXPECT_EQ("PixelToGeo", call.name);
            EXPECT_EQ(xs[point % 3], call.args[0]);
            EXPECT_EQ(ys[point / 3], call.args[1]);
        }
    }
}

TEST_F(ControlGridTest, QuadraticsAreFittedAndTheirHigherEntriesAreZero) {
    Fit(100, 49.5, 11.0, 250, 250);
    for (int i = 6; i < GridCoefficientCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(0.0, fit_.x[i]);
        EXPECT_EQ(0.0, fit_.y[i]);
        EXPECT_EQ(0.0, fit_.lat[i]);
        EXPECT_EQ(0.0, fit_.lon[i]);
    }
    // The image side of the default chart, exactly representable at zoom
    // 100: one output pixel is a thousandth of a degree.
    EXPECT_EQ(49.5, fit_.lat[0]);
    EXPECT_NEAR(-0.001, fit_.lat[2], 1e-18);
    EXPECT_NEAR(0.001, fit_.lon[1], 1e-18);
}

TEST_F(ControlGridTest, ChartAtLatitudeZeroGivesZerosForXAndY) {
    FakeChart::SetConversions(
        [](double x, double, double& latitude, double& longitude) {
            latitude = 0.0;
            longitude = 10 + x / 1000;
        },
        [](double, double longitude, double& x, double& y) {
            x = (longitude - 10) * 1000;
            y = 500;
        });
    Fit(100, 0.0, 11.0, 250, 250);
    for (int i = 0; i < GridCoefficientCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(0.0, fit_.x[i]);
        EXPECT_EQ(0.0, fit_.y[i]);
    }
    EXPECT_NEAR(11.0, fit_.lon[0], 1e-12);
    EXPECT_NEAR(0.001, fit_.lon[1], 1e-15);
}

TEST_F(ControlGridTest, LongitudesRunOnFromTheCentresAcross180Degrees) {
    // The chart's own longitudes wrap at 180 degrees, as PROJ's do; the
    // centre (x 1000) lies at 179.9, the grid's east column at 180.025.
    FakeChart::SetConversions(
        [](double x, double y, double& latitude, double& longitude) {
            latitude = 50 - y / 1000;
            longitude = std::remainder(178.9 + x / 1000, 360.0);
        },
        [](double latitude, double longitude, double& x, double& y) {
            x = (179.9 + std::remainder(longitude - 179.9, 360.0) - 178.9) * 1000;
            y = (50 - latitude) * 1000;
        });
    Fit(100, 49.5, 179.9, 250, 250);
    EXPECT_NEAR(179.9, fit_.lon[0], 1e-9);
    EXPECT_NEAR(0.001, fit_.lon[1], 1e-12);
    // The picture's east edge from its run-on longitude; the quadratic in
    // longitudes near 180 is fitted a little less exactly than near 0.
    const double* X = fit_.x;
    const double lat = 49.5, lon = 180.025;
    EXPECT_NEAR(125.0, X[0] + X[1] * lon + X[2] * lat + X[3] * lon * lon + X[4] * lon * lat + X[5] * lat * lat,
                0.01);
    EXPECT_LT(fit_.worstError, 0.01);
    EXPECT_TRUE(FakeLogFile::Lines().empty());
}

TEST_F(ControlGridTest, WorstErrorOfTheFitIsMeasuredAndLoggedWhenItStrays) {
    struct Case { const char* what; double bend; bool logged; };
    // A latitude that bends with the fourth power of x, which no quadratic
    // follows: by bend times 125^4 degrees at the picture's edges.
    const Case cases[] = {{"straight", 0.0, false}, {"slightly bent", 1e-12, false},
                          {"bent", 1e-9, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeLogFile::Reset();
        FakeLogFile::CreateFile();
        const double bend = c.bend;
        FakeChart::SetConversions(
            [bend](double x, double y, double& latitude, double& longitude) {
                latitude = 50 - y / 1000 + bend * std::pow(x - 1000, 4);
                longitude = 10 + x / 1000;
            },
            [](double latitude, double longitude, double& x, double& y) {
                x = (longitude - 10) * 1000;
                y = (50 - latitude) * 1000;
            });
        Fit(100, 49.5, 11.0, 250, 250);
        EXPECT_EQ(c.logged, fit_.worstError > FitErrorWarningPixels) << fit_.worstError;
        const std::vector<std::string> lines = FakeLogFile::Lines();
        ASSERT_EQ(c.logged ? 1u : 0u, lines.size());
        if (c.logged) {
            char expected[128];
            std::snprintf(expected, sizeof expected,
                          "Georeference off by up to %.1f output pixels: the quadratic cannot follow "
                          "the chart here",
                          fit_.worstError);
            EXPECT_EQ(expected, lines[0]);
        }
    }
}

TEST_F(ControlGridTest, PointCopyThatCannotBeHadGivesFortyEightZeros) {
    ArrayNewSwitch::FailNothrowArrays(true);
    for (double& entry : fit_.lat) entry = 7.0;  // not left as it was
    Fit(100, 49.5, 11.0, 250, 250);
    for (double entry : AllEntries(fit_)) EXPECT_EQ(0.0, entry);
    EXPECT_EQ(0, ArrayNewSwitch::LiveNothrowArrays());
}

}  // namespace
