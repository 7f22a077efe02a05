// The term list; powers come from the standard power function so that the
// fit and the page-side evaluation use the same values.
#include "poly_terms.h"

#include <cassert>
#include <cmath>

void EvaluateTerms(double u, double v, int termCount, double* terms) {
    assert(termCount >= 0 && termCount <= MaxPolyTerms);
    const double uSquared = std::pow(u, 2.0);
    const double vSquared = std::pow(v, 2.0);
    const double all[MaxPolyTerms] = {
        1.0,
        u,
        v,
        uSquared,
        u * v,
        vSquared,
        std::pow(u, 3.0),
        uSquared * v,
        u * vSquared,
        std::pow(v, 3.0),
        std::pow(v, 4.0),
        std::pow(v, 5.0),
    };
    for (int i = 0; i < termCount; ++i) terms[i] = all[i];
}
