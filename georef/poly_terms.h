// The twelve terms of the bivariate polynomials, shared by the fit and the
// model's evaluations so that both form every power the same way.
//
// For a pair (u, v) the terms are, in order: 1, u, v, u^2, u*v, v^2, u^3,
// u^2*v, u*v^2, v^3, v^4, v^5. The list has no u^4, u^5 or mixed terms of
// degree four or five. Image polynomials take (x, y); geographic ones take
// (longitude, latitude), longitude first.
#ifndef TESSERIN_GEOREF_POLY_TERMS_H
#define TESSERIN_GEOREF_POLY_TERMS_H

constexpr int MaxPolyTerms = 12;

// Writes terms 0 to termCount - 1 (at most MaxPolyTerms) at (u, v).
void EvaluateTerms(double u, double v, int termCount, double* terms);

#endif  // TESSERIN_GEOREF_POLY_TERMS_H
