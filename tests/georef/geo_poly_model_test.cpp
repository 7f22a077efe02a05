// The georeference model: its defaults, its own copy of the points (and a
// copy that cannot be had), the order code of each polynomial, the
// evaluations in both directions and the longitude offset.
#include "geo_poly_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "array_new_switch.h"

namespace {

struct Coefficients {
    double x[MaxPolyTerms];
    double y[MaxPolyTerms];
    double lat[MaxPolyTerms];
    double lon[MaxPolyTerms];
};

Coefficients CoefficientsOf(const CGeoPolyModel& model) {
    Coefficients c;
    model.GetCoefficients(c.x, c.y, c.lat, c.lon);
    return c;
}

// Nine points on the grid x in {-125, 0, 125}, y in {-90, 0, 90}; latitude
// and longitude are affine in (x, y), so x and y are affine in (longitude,
// latitude) too and every quadratic fit is exact.
std::vector<ControlPoint> AffineGrid() {
    std::vector<ControlPoint> points;
    for (double y : {-90.0, 0.0, 90.0}) {
        for (double x : {-125.0, 0.0, 125.0}) {
            points.push_back({x, y, 47.0 + 0.0002 * x - 0.001 * y, -122.0 + 0.0015 * x + 0.0003 * y});
        }
    }
    return points;
}

class GeoPolyModelTest : public ::testing::Test {
protected:
    void SetUp() override { ArrayNewSwitch::Reset(); }
    void TearDown() override { ArrayNewSwitch::Reset(); }
};

TEST_F(GeoPolyModelTest, NewModelHasTheDefaultsAndZeroCoefficients) {
    const CGeoPolyModel model;
    EXPECT_EQ(0.0, model.LongitudeOffset());
    EXPECT_EQ(2, model.XOrder());
    EXPECT_EQ(2, model.YOrder());
    EXPECT_EQ(2, model.LatOrder());
    EXPECT_EQ(2, model.LonOrder());
    EXPECT_EQ(0, model.PointCount());
    EXPECT_EQ(nullptr, model.Points());
    const Coefficients c = CoefficientsOf(model);
    for (int i = 0; i < MaxPolyTerms; ++i) {
        EXPECT_EQ(0.0, c.x[i]);
        EXPECT_EQ(0.0, c.y[i]);
        EXPECT_EQ(0.0, c.lat[i]);
        EXPECT_EQ(0.0, c.lon[i]);
    }
}

TEST_F(GeoPolyModelTest, SetPointsKeepsItsOwnCopyAndReplacesAnEarlierOne) {
    std::vector<ControlPoint> points = AffineGrid();
    {
        CGeoPolyModel model;
        ASSERT_EQ(1, model.SetPoints(points.data(), 9));
        ASSERT_EQ(1, model.SetPoints(points.data() + 2, 3));
        EXPECT_EQ(1, ArrayNewSwitch::LiveNothrowArrays()) << "the first copy was not released";
        const double held = points[2].latitude;
        points[2].latitude = 0.0;  // the caller's array changes; the copy does not
        EXPECT_EQ(3, model.PointCount());
        EXPECT_EQ(held, model.Points()[0].latitude);
        EXPECT_EQ(125.0, model.Points()[0].x);
        EXPECT_EQ(-125.0, model.Points()[1].x);
        EXPECT_EQ(0.0, model.Points()[2].y);
    }
    EXPECT_EQ(0, ArrayNewSwitch::LiveNothrowArrays());
}

TEST_F(GeoPolyModelTest, FailedCopyLeavesNoPointsAndAFitOfZeros) {
    const std::vector<ControlPoint> points = AffineGrid();
    CGeoPolyModel model;
    ASSERT_EQ(1, model.SetPoints(points.data(), 9));
    model.Fit();
    ASSERT_NE(0.0, CoefficientsOf(model).lat[0]);

    ArrayNewSwitch::FailNothrowArrays(true);
    EXPECT_EQ(0, model.SetPoints(points.data(), 9));
    EXPECT_EQ(0, model.PointCount());
    EXPECT_EQ(nullptr, model.Points());
    EXPECT_EQ(0, ArrayNewSwitch::LiveNothrowArrays());
    model.Fit();
    const Coefficients c = CoefficientsOf(model);
    for (int i = 0; i < MaxPolyTerms; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(0.0, c.x[i]);
        EXPECT_EQ(0.0, c.y[i]);
        EXPECT_EQ(0.0, c.lat[i]);
        EXPECT_EQ(0.0, c.lon[i]);
    }
}

// Counts the leading non-zero coefficients and checks that the rest are
// exactly zero.
int FittedTerms(const double* coefficients) {
    int count = 0;
    while (count < MaxPolyTerms && coefficients[count] != 0.0) ++count;
    for (int i = count; i < MaxPolyTerms; ++i) EXPECT_EQ(0.0, coefficients[i]) << i;
    return count;
}

TEST_F(GeoPolyModelTest, EachPolynomialIsFittedWithItsOwnOrderCode) {
    // Smooth but not affine, so that every fitted coefficient is non-zero.
    std::vector<ControlPoint> points;
    for (double y : {-90.0, 0.0, 90.0}) {
        for (double x : {-125.0, 0.0, 125.0}) {
            points.push_back({x, y, 47.0 + 0.0002 * x - 0.001 * y + 3e-8 * x * y + 1e-8 * x * x,
                              -122.0 + 0.0015 * x + 0.0003 * y + 2e-8 * y * y - 4e-8 * x * y});
        }
    }
    struct Case { int x, y, lat, lon; int xTerms, yTerms, latTerms, lonTerms; };
    const Case cases[] = {
        // Ten terms on nine points: the image side of Y's run is singular.
        {2, 3, 1, 2, 6, 0, 3, 6},
        {2, 2, 2, 2, 6, 6, 6, 6},
        {1, 1, 1, 1, 3, 3, 3, 3},
        // A refused code gives zeros for its polynomial only.
        {0, 2, 7, 1, 0, 6, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << c.y << c.lat << c.lon);
        CGeoPolyModel model;
        ASSERT_EQ(1, model.SetPoints(points.data(), 9));
        model.SetOrders(c.x, c.y, c.lat, c.lon);
        EXPECT_EQ(c.x, model.XOrder());
        EXPECT_EQ(c.lon, model.LonOrder());
        model.Fit();
        const Coefficients fitted = CoefficientsOf(model);
        EXPECT_EQ(c.xTerms, FittedTerms(fitted.x));
        EXPECT_EQ(c.yTerms, FittedTerms(fitted.y));
        EXPECT_EQ(c.latTerms, FittedTerms(fitted.lat));
        EXPECT_EQ(c.lonTerms, FittedTerms(fitted.lon));
    }
}

TEST_F(GeoPolyModelTest, PointsAllAtLatitudeZeroLeaveXAndYUnfitted) {
    std::vector<ControlPoint> points = AffineGrid();
    for (ControlPoint& point : points) point.latitude = 0.0;
    CGeoPolyModel model;
    ASSERT_EQ(1, model.SetPoints(points.data(), 9));
    model.Fit();
    const Coefficients c = CoefficientsOf(model);
    EXPECT_NEAR(-122.0, c.lon[0], 1e-12);
    EXPECT_NEAR(0.0015, c.lon[1], 1e-15);
    EXPECT_EQ(0, FittedTerms(c.x));
    EXPECT_EQ(0, FittedTerms(c.y));
}

TEST_F(GeoPolyModelTest, EvaluationsReproduceTheFittedMapsInBothDirections) {
    const std::vector<ControlPoint> points = AffineGrid();
    CGeoPolyModel model;
    ASSERT_EQ(1, model.SetPoints(points.data(), 9));
    model.Fit();
    struct Case { double x, y; };
    const Case cases[] = {{0, 0}, {-125, -90}, {60, -33}, {200, 150}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        const double latitude = 47.0 + 0.0002 * c.x - 0.001 * c.y;
        const double longitude = -122.0 + 0.0015 * c.x + 0.0003 * c.y;
        double fittedLatitude, fittedLongitude;
        model.PixelToGeo(c.x, c.y, fittedLatitude, fittedLongitude);
        // The image side is well conditioned: errors of a few units in the
        // last place of 122.
        EXPECT_NEAR(latitude, fittedLatitude, 1e-12);
        EXPECT_NEAR(longitude, fittedLongitude, 1e-12);
        double x, y;
        model.GeoToPixel(latitude, longitude, x, y);
        // The geographic side is not centred: longitudes near -122 that vary
        // by tenths square into a badly conditioned normal matrix, which
        // leaves errors of up to a few 1e-4 pixel here; a wrong or missing
        // term would be off by pixels.
        EXPECT_NEAR(c.x, x, 1e-3);
        EXPECT_NEAR(c.y, y, 1e-3);
    }
}

TEST_F(GeoPolyModelTest, LongitudeOffsetShiftsTheEvaluationsButNotTheFit) {
    const std::vector<ControlPoint> points = AffineGrid();
    CGeoPolyModel plain;
    ASSERT_EQ(1, plain.SetPoints(points.data(), 9));
    plain.Fit();
    const Coefficients plainCoefficients = CoefficientsOf(plain);
    for (double offset : {0.25, -360.0, 1e-3}) {
        SCOPED_TRACE(offset);
        CGeoPolyModel shifted;
        ASSERT_EQ(1, shifted.SetPoints(points.data(), 9));
        shifted.SetLongitudeOffset(offset);
        EXPECT_EQ(offset, shifted.LongitudeOffset());
        shifted.Fit();
        const Coefficients shiftedCoefficients = CoefficientsOf(shifted);
        EXPECT_EQ(0, std::memcmp(&plainCoefficients, &shiftedCoefficients,
                                 sizeof plainCoefficients));

        double x, y, plainX, plainY;
        shifted.GeoToPixel(47.01, -121.9, x, y);
        plain.GeoToPixel(47.01, -121.9 + offset, plainX, plainY);
        EXPECT_EQ(plainX, x);
        EXPECT_EQ(plainY, y);

        double latitude, longitude, plainLatitude, plainLongitude;
        shifted.PixelToGeo(40, -20, latitude, longitude);
        plain.PixelToGeo(40, -20, plainLatitude, plainLongitude);
        EXPECT_EQ(plainLatitude, latitude);
        EXPECT_EQ(plainLongitude - offset, longitude);
    }
}

TEST_F(GeoPolyModelTest, PointEvaluationsOverwriteOnlyTheOtherPair) {
    const std::vector<ControlPoint> points = AffineGrid();
    CGeoPolyModel model;
    ASSERT_EQ(1, model.SetPoints(points.data(), 9));
    model.Fit();

    ControlPoint records[2] = {{10, 20, 99, 99}, {-30, 40, 99, 99}};
    model.PixelToGeoPoints(records, 2);
    for (const ControlPoint& record : records) {
        double latitude, longitude;
        model.PixelToGeo(record.x, record.y, latitude, longitude);
        EXPECT_EQ(latitude, record.latitude);
        EXPECT_EQ(longitude, record.longitude);
    }
    EXPECT_EQ(10.0, records[0].x);
    EXPECT_EQ(40.0, records[1].y);

    ControlPoint geographic[2] = {{99, 99, 47.0, -122.0}, {99, 99, 47.1, -122.1}};
    model.GeoToPixelPoints(geographic, 2);
    for (const ControlPoint& record : geographic) {
        double x, y;
        model.GeoToPixel(record.latitude, record.longitude, x, y);
        EXPECT_EQ(x, record.x);
        EXPECT_EQ(y, record.y);
    }
    EXPECT_EQ(47.0, geographic[0].latitude);
    EXPECT_EQ(-122.1, geographic[1].longitude);

    for (int count : {0, -1}) {
        ControlPoint untouched = {1, 2, 3, 4};
        model.PixelToGeoPoints(&untouched, count);
        model.GeoToPixelPoints(&untouched, count);
        EXPECT_EQ(1.0, untouched.x);
        EXPECT_EQ(4.0, untouched.longitude);
    }
}

}  // namespace
