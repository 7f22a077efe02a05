// The term list; powers come from the standard power function so that the
// fit and the page-side evaluation use the same values. Only the terms asked
// for are formed: the cubic and higher powers are the costly part of a fit.
#include "poly_terms.h"

#include <cassert>
#include <cmath>

void EvaluateTerms(double u, double v, int termCount, double* terms) {
    assert(termCount >= 0 && termCount <= MaxPolyTerms);
    double all[MaxPolyTerms];
    all[0] = 1.0;
    all[1] = u;
    all[2] = v;
    if (termCount > 3) {
        const double uSquared = std::pow(u, 2.0);
        const double vSquared = std::pow(v, 2.0);
        all[3] = uSquared;
        all[4] = u * v;
        all[5] = vSquared;
        if (termCount > 6) {
            all[6] = std::pow(u, 3.0);
            all[7] = uSquared * v;
            all[8] = u * vSquared;
            all[9] = std::pow(v, 3.0);
            if (termCount > 10) all[10] = std::pow(v, 4.0);
            if (termCount > 11) all[11] = std::pow(v, 5.0);
        }
    }
    for (int i = 0; i < termCount; ++i) terms[i] = all[i];
}
