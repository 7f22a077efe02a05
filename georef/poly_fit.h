// The least-squares fit of the four georeferencing polynomials over a set of
// control points: LAT and LON give latitude and longitude from an image
// position (x, y); X and Y give x and y from a geographic position taken as
// (longitude, latitude). The normal equations are formed explicitly, without
// centring or scaling, and each system is solved by Gauss-Jordan elimination
// with complete pivoting.
//
// Everything here is reentrant and allocates nothing: the working arrays are
// fixed-size locals sized for MaxControlPoints points and MaxPolyTerms terms.
#ifndef TESSERIN_GEOREF_POLY_FIT_H
#define TESSERIN_GEOREF_POLY_FIT_H

#include <cstdint>

#include "control_point.h"
#include "poly_terms.h"

constexpr int MinControlPoints = 2;
constexpr int MaxControlPoints = 256;

// A pivot whose magnitude is below this marks the system singular. It is
// compared with the raw pivot, unscaled, so in practice only exact zeros are
// refused; it is not the double epsilon (2.22e-16).
constexpr double SingularPivotMagnitude = 2.22044604925031e-52;

// Which variables a polynomial takes.
enum class TermPair { Image, Geographic };

enum class FittedPolynomial { Lat, Lon, Y, X };

// One fitted polynomial: coefficient i multiplies term i; entries from the
// order code's term count on are 0.0.
struct PolyCoefficients {
    std::int32_t orderCode;
    double coefficients[MaxPolyTerms];
};

// The four polynomials, stored in this order (not the order of fitting).
struct PolyFitResult {
    PolyCoefficients lat;
    PolyCoefficients lon;
    PolyCoefficients y;
    PolyCoefficients x;
};

typedef double DesignRows[MaxControlPoints][MaxPolyTerms];
typedef double NormalMatrix[MaxPolyTerms][MaxPolyTerms];
typedef double NormalVector[MaxPolyTerms];

// Terms for an order code: 1 linear (3), 2 quadratic (6), 3 cubic (10),
// 4 cubic plus v^4 (11), 5 cubic plus v^4 and v^5 (12); 0 for any other code.
int TermCountOfOrder(std::int32_t orderCode);

// The entry of the result that holds one polynomial.
PolyCoefficients& PolynomialEntry(PolyFitResult& result, FittedPolynomial polynomial);
const PolyCoefficients& PolynomialEntry(const PolyFitResult& result, FittedPolynomial polynomial);

// Fits all four polynomials with the terms of one order code. 1 when all four
// were fitted. 0 without touching the result when the points or the result
// are missing or the count lies outside 2 to 256. Otherwise 0 with the
// unfitted polynomials all zeros and the order code in all four entries, for
// an unknown code or a singular system.
int FitPolynomials(std::int32_t orderCode, std::int32_t pointCount, const ControlPoint* points,
                   PolyFitResult* result);

// Fits LAT, LON, X, Y in that order, stopping at the first singular system;
// the polynomials not reached keep what the result held. 1 or 0.
int FitFourTargets(std::int32_t pointCount, std::int32_t termCount, const ControlPoint* points,
                   PolyFitResult& result);

// Row k receives terms 0 to termCount - 1 of point k's pair.
void BuildDesignRows(TermPair pair, std::int32_t pointCount, std::int32_t termCount,
                     const ControlPoint* points, DesignRows& rows);

// matrix = rows^T rows (the full square) and vector = rows^T rightHandSide,
// every sum taken in point order. Always 1.
int FormNormalEquations(std::int32_t pointCount, std::int32_t termCount, const DesignRows& rows,
                        const double* rightHandSide, NormalMatrix& matrix, NormalVector& vector);

// Solves one system on copies of the matrix and vector and stores the
// solution as coefficients 0 to termCount - 1 of the named polynomial; 0,
// storing nothing, when a pivot falls below SingularPivotMagnitude.
int SolveGaussJordan(std::int32_t termCount, const NormalMatrix& matrix,
                     const NormalVector& vector, FittedPolynomial polynomial,
                     PolyFitResult& result);

#endif  // TESSERIN_GEOREF_POLY_FIT_H
