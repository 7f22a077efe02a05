// The fit: design rows, normal equations, Gauss-Jordan with complete
// pivoting. The order of every sum and every operation is fixed, so a fit is
// reproducible to the bit; nothing is allocated and nothing is shared.
#include "poly_fit.h"

#include <cassert>
#include <cmath>
#include <utility>

// Fits four polynomials to control points by least squares. FitPolynomials checks the input and
// clears the result, then FitFourTargets builds design rows for each side, reduces them to normal
// equations for each target and has SolveGaussJordan write the coefficients. Working arrays live
// on the stack with fixed maximum sizes, so the point count must be checked before they are
// filled.
int TermCountOfOrder(std::int32_t orderCode) {
    switch (orderCode) {
        case 1: return 3;
        case 2: return 6;
        case 3: return 10;
        case 4: return 11;
        case 5: return 12;
        default: return 0;
    }
}

PolyCoefficients& PolynomialEntry(PolyFitResult& result, FittedPolynomial polynomial) {
    switch (polynomial) {
        case FittedPolynomial::Lat: return result.lat;
        case FittedPolynomial::Lon: return result.lon;
        case FittedPolynomial::Y: return result.y;
        case FittedPolynomial::X: break;
    }
    return result.x;
}

const PolyCoefficients& PolynomialEntry(const PolyFitResult& result, FittedPolynomial polynomial) {
    // The cast only reaches the switch above, which writes nothing, and the reference is const
    // again on return.
    return PolynomialEntry(const_cast<PolyFitResult&>(result), polynomial);
}

int FitPolynomials(std::int32_t orderCode, std::int32_t pointCount, const ControlPoint* points,
                   PolyFitResult* result) {
    if (points == nullptr || result == nullptr) return 0;
    // The upper limit protects the fixed arrays in FitFourTargets. Both refusals come before the
    // first write, so the caller's result stays as it was.
    if (pointCount < MinControlPoints || pointCount > MaxControlPoints) return 0;

    // The solver writes only the first termCount entries, so the rest must be zeroed here for
    // callers that sum all of them.
    for (PolyCoefficients* entry : {&result->lat, &result->lon, &result->y, &result->x}) {
        for (double& coefficient : entry->coefficients) coefficient = 0.0;
    }
    const int termCount = TermCountOfOrder(orderCode);
    // An unknown order code skips the fit and returns 0, with zero coefficients but the requested
    // code still recorded.
    const int fitted = termCount == 0 ? 0 : FitFourTargets(pointCount, termCount, points, *result);
    for (PolyCoefficients* entry : {&result->lat, &result->lon, &result->y, &result->x}) {
        entry->orderCode = orderCode;
    }
    return fitted == 1 ? 1 : 0;
}

int FitFourTargets(std::int32_t pointCount, std::int32_t termCount, const ControlPoint* points,
                   PolyFitResult& result) {
    assert(pointCount >= 0 && pointCount <= MaxControlPoints);
    DesignRows rows;
    NormalMatrix matrix;
    NormalVector vector;
    double rightHandSide[MaxControlPoints];

    struct Target { FittedPolynomial polynomial; double ControlPoint::*value; };
    // Image side first: LAT and LON share its rows and matrix; then X and Y
    // on the geographic side.
    const Target imageTargets[] = {{FittedPolynomial::Lat, &ControlPoint::latitude},
                                   {FittedPolynomial::Lon, &ControlPoint::longitude}};
    const Target geographicTargets[] = {{FittedPolynomial::X, &ControlPoint::x},
                                        {FittedPolynomial::Y, &ControlPoint::y}};
    struct Side { TermPair pair; const Target* targets; };
    const Side sides[] = {{TermPair::Image, imageTargets},
                          {TermPair::Geographic, geographicTargets}};

    for (const Side& side : sides) {
        BuildDesignRows(side.pair, pointCount, termCount, points, rows);
        for (int t = 0; t < 2; ++t) {
            const Target& target = side.targets[t];
            for (int k = 0; k < pointCount; ++k) rightHandSide[k] = points[k].*target.value;
            // The matrix depends only on the rows, so it comes out equal for both targets of a
            // side; only the vector changes.
            FormNormalEquations(pointCount, termCount, rows, rightHandSide, matrix, vector);
            // Stopping here keeps the targets already solved: a singular geographic side leaves
            // LAT and LON filled in.
            if (SolveGaussJordan(termCount, matrix, vector, target.polynomial, result) == 0) {
                return 0;
            }
        }
    }
    return 1;
}

void BuildDesignRows(TermPair pair, std::int32_t pointCount, std::int32_t termCount,
                     const ControlPoint* points, DesignRows& rows) {
    assert(pointCount >= 0 && pointCount <= MaxControlPoints);
    for (int k = 0; k < pointCount; ++k) {
        const ControlPoint& point = points[k];
        if (pair == TermPair::Image) {
            EvaluateTerms(point.x, point.y, termCount, rows[k]);
        } else {
            // Longitude is the first variable, the same order GeoToPixel uses to evaluate X and Y.
            EvaluateTerms(point.longitude, point.latitude, termCount, rows[k]);
        }
    }
}

// Multiplies the transposed rows by the rows and by the right-hand side. Rows (1, 2) and (1, 4)
// with values 5 and 9 give the matrix 2, 6, 6, 20 and the vector 14, 46.
int FormNormalEquations(std::int32_t pointCount, std::int32_t termCount, const DesignRows& rows,
                        const double* rightHandSide, NormalMatrix& matrix, NormalVector& vector) {
    assert(termCount >= 0 && termCount <= MaxPolyTerms);
    for (int i = 0; i < termCount; ++i) {
        for (int j = 0; j < termCount; ++j) {
            double sum = 0.0;
            for (int k = 0; k < pointCount; ++k) {
                const double product = rows[k][i] * rows[k][j];
                sum += product;
            }
            matrix[i][j] = sum;
        }
        double sum = 0.0;
        for (int k = 0; k < pointCount; ++k) {
            const double product = rows[k][i] * rightHandSide[k];
            sum += product;
        }
        vector[i] = sum;
    }
    return 1;
}

int SolveGaussJordan(std::int32_t termCount, const NormalMatrix& matrix,
                     const NormalVector& vector, FittedPolynomial polynomial,
                     PolyFitResult& result) {
    assert(termCount >= 1 && termCount <= MaxPolyTerms);
    const int n = termCount;
    // Elimination runs in local copies, so the caller's matrix and vector stay unchanged.
    double a[MaxPolyTerms][MaxPolyTerms];
    double b[MaxPolyTerms];
    int columnSwap[MaxPolyTerms];
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) a[i][j] = matrix[i][j];
        b[i] = vector[i];
    }

    for (int k = 0; k < n; ++k) {
        // Row by row, column by column from (k, k); only a strictly larger
        // magnitude displaces the candidate, so ties keep the entry met first
        // and (k, k) keeps the pivot against any equal entry.
        int pivotRow = k;
        int pivotColumn = k;
        double pivot = a[k][k];
        for (int i = k; i < n; ++i) {
            for (int j = k; j < n; ++j) {
                if (std::fabs(a[i][j]) > std::fabs(pivot)) {
                    pivot = a[i][j];
                    pivotRow = i;
                    pivotColumn = j;
                }
            }
        }
        // The pivot is the largest magnitude left, so when it falls below the limit every
        // remaining entry does too, and the system counts as singular.
        if (std::fabs(pivot) < SingularPivotMagnitude) return 0;

        if (pivotRow != k) {
            for (int j = 0; j < n; ++j) std::swap(a[pivotRow][j], a[k][j]);
            std::swap(b[pivotRow], b[k]);
        }
        if (pivotColumn != k) {
            // The swap covers all rows, including those already reduced, because a column stands
            // for the same unknown in each of them.
            for (int i = 0; i < n; ++i) std::swap(a[i][pivotColumn], a[i][k]);
        }
        columnSwap[k] = pivotColumn;

        // A division, not a multiplication by the reciprocal: the two round
        // differently.
        for (int j = k + 1; j < n; ++j) a[k][j] = a[k][j] / pivot;
        b[k] = b[k] / pivot;
        a[k][k] = 1.0;

        // Rows above the pivot are cleared as well as those below, so b holds the solution at the
        // end without back substitution.
        for (int i = 0; i < n; ++i) {
            if (i == k) continue;
            // The factor is saved first because a[i][k] is overwritten with an exact zero before
            // b[i] is updated.
            const double factor = a[i][k];
            for (int j = k + 1; j < n; ++j) a[i][j] = a[i][j] - a[k][j] * factor;
            a[i][k] = 0.0;
            b[i] = b[i] - b[k] * factor;
        }
    }

    // b is in the order of the interchanged columns; undoing the column
    // interchanges in reverse puts each unknown back in its own place.
    for (int k = n - 1; k >= 0; --k) {
        // For the matrix 2, 6, 6, 20 and vector 14, 46, the first pivot is 20, so columns 0 and 1
        // trade places. Elimination ends with b = (2, 1), and this swap returns it to (1, 2),
        // which reproduces the values 5 and 9.
        if (columnSwap[k] != k) std::swap(b[k], b[columnSwap[k]]);
    }
    PolyCoefficients& entry = PolynomialEntry(result, polynomial);
    // Nothing is written to the entry until every pivot has passed, so a singular system leaves it
    // untouched.
    for (int i = 0; i < n; ++i) entry.coefficients[i] = b[i];
    return 1;
}
