// The least-squares fit: which inputs it refuses and how it leaves the result
// then, the singular systems, exact recovery of polynomials of every order,
// the term list, and the pivoting of the solver.
#include "poly_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

const FittedPolynomial AllPolynomials[] = {FittedPolynomial::Lat, FittedPolynomial::Lon,
                                           FittedPolynomial::Y, FittedPolynomial::X};

// A result whose every byte is 0xA5, so that anything written shows.
PolyFitResult FilledResult() {
    PolyFitResult result;
    std::memset(&result, 0xA5, sizeof result);
    return result;
}

// Image positions on a square grid of side count, spacing step, centred on 0;
// latitude and longitude vary smoothly and independently over it.
std::vector<ControlPoint> SmoothGrid(int side, double step) {
    std::vector<ControlPoint> points;
    for (int row = 0; row < side; ++row) {
        for (int column = 0; column < side; ++column) {
            const double x = (column - (side - 1) / 2.0) * step;
            const double y = (row - (side - 1) / 2.0) * step;
            points.push_back({x, y, 47.0 - 0.0001 * y + 1e-8 * x * x,
                              -122.0 + 0.0002 * x + 2e-8 * x * y});
        }
    }
    return points;
}

void ExpectAllZero(const PolyCoefficients& entry) {
    for (int i = 0; i < MaxPolyTerms; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(0.0, entry.coefficients[i]);
    }
}

TEST(FitPolynomials, RefusesBadInputsWithoutTouchingTheResult) {
    const std::vector<ControlPoint> points = SmoothGrid(17, 1.0);  // 289 points
    struct Case { int pointCount; bool passPoints; };
    const Case cases[] = {{1, true}, {0, true}, {-1, true}, {257, true}, {289, true},
                          {9, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pointCount);
        PolyFitResult result = FilledResult();
        const PolyFitResult before = result;
        EXPECT_EQ(0, FitPolynomials(2, c.pointCount, c.passPoints ? points.data() : nullptr,
                                    &result));
        EXPECT_EQ(0, std::memcmp(&before, &result, sizeof result));
    }
    EXPECT_EQ(0, FitPolynomials(2, 9, points.data(), nullptr));
}

TEST(FitPolynomials, AcceptsTwoHundredFiftySixPoints) {
    const std::vector<ControlPoint> points = SmoothGrid(16, 10.0);
    PolyFitResult result = FilledResult();
    ASSERT_EQ(1, FitPolynomials(2, 256, points.data(), &result));
    // latitude = 47 - 0.0001 y + 1e-8 x^2 exactly. With offsets up to 75
    // the normal matrix holds x^4 sums near 1e9 beside a 256 for the
    // constant, so the x^2 coefficient keeps about seven digits.
    EXPECT_NEAR(47.0, result.lat.coefficients[0], 1e-12);
    EXPECT_NEAR(-0.0001, result.lat.coefficients[2], 1e-15);
    EXPECT_NEAR(1e-8, result.lat.coefficients[3], 1e-15);
}

TEST(FitPolynomials, UnknownOrderCodesGiveZerosUnderTheGivenCode) {
    const std::vector<ControlPoint> points = SmoothGrid(3, 100.0);
    for (int orderCode : {0, 6, -1}) {
        SCOPED_TRACE(orderCode);
        PolyFitResult result = FilledResult();
        EXPECT_EQ(0, FitPolynomials(orderCode, 9, points.data(), &result));
        for (FittedPolynomial polynomial : AllPolynomials) {
            EXPECT_EQ(orderCode, PolynomialEntry(result, polynomial).orderCode);
            ExpectAllZero(PolynomialEntry(result, polynomial));
        }
    }
}

TEST(FitPolynomials, TwoPointsOnADiagonalAreSingular) {
    const ControlPoint points[] = {{0, 0, 40, 10}, {1, 1, 41, 11}};
    PolyFitResult result = FilledResult();
    EXPECT_EQ(0, FitPolynomials(1, 2, points, &result));
    for (FittedPolynomial polynomial : AllPolynomials) {
        EXPECT_EQ(1, PolynomialEntry(result, polynomial).orderCode);
        ExpectAllZero(PolynomialEntry(result, polynomial));
    }
}

// Every geographic term that holds latitude is zero at every point, so that
// side is refused while LAT and LON, fitted first, stand.
TEST(FitPolynomials, PointsAllAtLatitudeZeroFitOnlyTheImageSide) {
    std::vector<ControlPoint> points;
    for (double y : {-125.0, 0.0, 125.0}) {
        for (double x : {-125.0, 0.0, 125.0}) {
            points.push_back({x, y, 0.0, 10 + 0.001 * x + 0.0001 * y});
        }
    }
    for (int orderCode : {1, 2}) {
        SCOPED_TRACE(orderCode);
        PolyFitResult result = FilledResult();
        EXPECT_EQ(0, FitPolynomials(orderCode, 9, points.data(), &result));
        ExpectAllZero(result.lat);
        ExpectAllZero(result.x);
        ExpectAllZero(result.y);
        // Offsets of 125 and values near 10: rounding leaves errors of a
        // few units of the last place of 10 in the constant term.
        const double expected[MaxPolyTerms] = {10, 0.001, 0.0001};
        for (int i = 0; i < MaxPolyTerms; ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(expected[i], result.lon.coefficients[i], 1e-13);
        }
    }
}

// Value of the polynomial with these coefficients (terms beyond termCount
// count as zero) at (u, v), written out from the term list.
double Polynomial(const double* c, int termCount, double u, double v) {
    const double terms[MaxPolyTerms] = {1, u, v, u * u, u * v, v * v, u * u * u, u * u * v,
                                        u * v * v, v * v * v, v * v * v * v, v * v * v * v * v};
    double sum = 0;
    for (int i = 0; i < termCount; ++i) sum += c[i] * terms[i];
    return sum;
}

TEST(FitPolynomials, RecoversPolynomialsOfEveryOrder) {
    // Every coefficient non-zero, so a term dropped or misplaced shows.
    const double first[MaxPolyTerms] = {40, 0.5, -0.25, 0.01, 0.02, -0.03,
                                        0.001, -0.002, 0.003, 0.004, 0.0005, -0.0001};
    const double second[MaxPolyTerms] = {-120, -0.3, 0.6, -0.02, 0.015, 0.01,
                                         -0.003, 0.001, 0.002, -0.001, 0.0002, 0.0003};
    struct Case { int orderCode; int termCount; double tolerance; };
    // The grid's spacing of 1 up to 3 keeps the normal matrices' entries
    // below 3^10 times the point count; the tolerance grows with the highest
    // power, well above what rounding leaves and well below any coefficient.
    const Case cases[] = {{1, 3, 1e-12}, {2, 6, 1e-11}, {3, 10, 1e-9}, {4, 11, 1e-9},
                          {5, 12, 1e-9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orderCode);
        // Image grid: latitude and longitude are the polynomials of (x, y).
        std::vector<ControlPoint> imageSide;
        // Geographic grid: x and y are the polynomials of (longitude, latitude).
        std::vector<ControlPoint> geographicSide;
        for (int a = -3; a <= 3; ++a) {
            for (int b = -3; b <= 3; ++b) {
                imageSide.push_back({double(a), double(b), Polynomial(first, c.termCount, a, b),
                                     Polynomial(second, c.termCount, a, b)});
                geographicSide.push_back({Polynomial(first, c.termCount, a, b),
                                          Polynomial(second, c.termCount, a, b), double(b),
                                          double(a)});
            }
        }
        PolyFitResult image = FilledResult();
        PolyFitResult geographic = FilledResult();
        EXPECT_EQ(1, FitPolynomials(c.orderCode, 49, imageSide.data(), &image));
        EXPECT_EQ(1, FitPolynomials(c.orderCode, 49, geographicSide.data(), &geographic));
        for (int i = 0; i < MaxPolyTerms; ++i) {
            SCOPED_TRACE(i);
            const double expectedFirst = i < c.termCount ? first[i] : 0.0;
            const double expectedSecond = i < c.termCount ? second[i] : 0.0;
            if (i < c.termCount) {
                EXPECT_NEAR(expectedFirst, image.lat.coefficients[i], c.tolerance);
                EXPECT_NEAR(expectedSecond, image.lon.coefficients[i], c.tolerance);
                EXPECT_NEAR(expectedFirst, geographic.x.coefficients[i], c.tolerance);
                EXPECT_NEAR(expectedSecond, geographic.y.coefficients[i], c.tolerance);
            } else {
                EXPECT_EQ(0.0, image.lat.coefficients[i]);
                EXPECT_EQ(0.0, image.lon.coefficients[i]);
                EXPECT_EQ(0.0, geographic.x.coefficients[i]);
                EXPECT_EQ(0.0, geographic.y.coefficients[i]);
            }
        }
        for (FittedPolynomial polynomial : AllPolynomials) {
            EXPECT_EQ(c.orderCode, PolynomialEntry(image, polynomial).orderCode);
        }
    }
}

TEST(BuildDesignRows, ImagePairTakesXYAndGeographicPairLongitudeLatitude) {
    // x = 2, y = 3 and longitude = 2, latitude = 3: both rows read the same,
    // and a swapped pair would read 1, 3, 2, ...
    const ControlPoint points[] = {{2, 3, 30, 20}, {20, 30, 3, 2}};
    const double expected[MaxPolyTerms] = {1, 2, 3, 4, 6, 9, 8, 12, 18, 27, 81, 243};
    DesignRows image, geographic;
    BuildDesignRows(TermPair::Image, 1, 12, &points[0], image);
    BuildDesignRows(TermPair::Geographic, 2, 12, points, geographic);
    for (int i = 0; i < MaxPolyTerms; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i], image[0][i]);
        EXPECT_EQ(expected[i], geographic[1][i]);
    }
}

// A 3 x 3 system and its exact solution.
struct SolveCase {
    const char* name;
    double matrix[3][3];
    double solution[3];
};

TEST(SolveGaussJordan, SolvesThroughRowAndColumnInterchanges) {
    const SolveCase cases[] = {
        {"diagonal dominant", {{4, 1, 0}, {1, 5, 1}, {0, 1, 6}}, {1, 2, 3}},
        // Largest entry at (0, 2): a column interchange on the first step.
        {"largest in the first row", {{1, 2, 9}, {2, 1, 1}, {1, 3, 2}}, {1, -2, 3}},
        // Largest at (2, 1): both interchanges, then more on later steps.
        {"largest in the last row", {{1, 0, 2}, {3, 1, 1}, {2, 8, 1}}, {-1, 0.5, 2}},
        {"zero diagonal", {{0, 1, 2}, {1, 0, 3}, {4, 5, 0}}, {2, -1, 1}},
    };
    for (const SolveCase& c : cases) {
        SCOPED_TRACE(c.name);
        NormalMatrix matrix{};
        NormalVector vector{};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                matrix[i][j] = c.matrix[i][j];
                vector[i] += c.matrix[i][j] * c.solution[j];
            }
        }
        PolyFitResult result = FilledResult();
        const PolyFitResult before = result;
        ASSERT_EQ(1, SolveGaussJordan(3, matrix, vector, FittedPolynomial::Y, result));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(c.solution[i], result.y.coefficients[i], 1e-14);
        // Only coefficients 0 to 2 of Y are written.
        EXPECT_EQ(0, std::memcmp(&before.y.coefficients[3], &result.y.coefficients[3],
                                 9 * sizeof(double)));
        EXPECT_EQ(0, std::memcmp(&before.lat, &result.lat, sizeof result.lat));
        EXPECT_EQ(0, std::memcmp(&before.lon, &result.lon, sizeof result.lon));
        EXPECT_EQ(0, std::memcmp(&before.x, &result.x, sizeof result.x));
    }
}

// 3x + 3y = 1, 3x + y = 0. The magnitude 3 sits at (0, 0), (0, 1) and
// (1, 0). Pivoting on (0, 0): y = 0.5 and x = fl(1/3) - 0.5, which is exact.
// Pivoting on (1, 0) instead gives x = -fl(1/3) / 2, one unit of the last
// place away, so the bits tell which pivot was taken.
TEST(SolveGaussJordan, TiedMagnitudesKeepThePivotOnTheDiagonal) {
    NormalMatrix matrix{};
    NormalVector vector{};
    matrix[0][0] = 3;
    matrix[0][1] = 3;
    matrix[1][0] = 3;
    matrix[1][1] = 1;
    vector[0] = 1;
    vector[1] = 0;
    PolyFitResult result{};
    ASSERT_EQ(1, SolveGaussJordan(2, matrix, vector, FittedPolynomial::Lat, result));
    const double third = 1.0 / 3.0;
    EXPECT_EQ(third - 0.5, result.lat.coefficients[0]);
    EXPECT_NE(-third / 2, result.lat.coefficients[0]);
    EXPECT_EQ(0.5, result.lat.coefficients[1]);
}

TEST(SolveGaussJordan, RefusesOnlyPivotsBelowTheRawThreshold) {
    struct Case { double pivot; int solved; };
    const Case cases[] = {{0.0, 0}, {1e-53, 0}, {-2.2e-52, 0}, {2.3e-52, 1}, {-1e-40, 1},
                          {1.0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pivot);
        NormalMatrix matrix{};
        NormalVector vector{};
        matrix[0][0] = c.pivot;
        vector[0] = c.pivot * 2;
        PolyFitResult result = FilledResult();
        const PolyFitResult before = result;
        EXPECT_EQ(c.solved, SolveGaussJordan(1, matrix, vector, FittedPolynomial::X, result));
        if (c.solved == 1) {
            EXPECT_EQ(2.0, result.x.coefficients[0]);
        } else {
            EXPECT_EQ(0, std::memcmp(&before, &result, sizeof result));
        }
    }
}

// A singular second step: the matrix is refused although its first pivot is
// large.
TEST(SolveGaussJordan, RefusesAZeroPivotOnALaterStep) {
    NormalMatrix matrix{};
    NormalVector vector{};
    const double rows[3][3] = {{1, 2, 3}, {2, 4, 6}, {1, 1, 1}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) matrix[i][j] = rows[i][j];
    }
    PolyFitResult result{};
    EXPECT_EQ(0, SolveGaussJordan(3, matrix, vector, FittedPolynomial::Lon, result));
}

}  // namespace
