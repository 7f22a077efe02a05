// The page variables; see page_variables.h.
#include "page_variables.h"

#include <cassert>
#include <charconv>
#include <cstdio>

void FormatFixed(double value, int decimals, char (&text)[FixedTextBytes]) {
    assert(decimals >= 0 && decimals <= 20);
    const std::to_chars_result result =
        std::to_chars(text, text + FixedTextBytes - 1, value, std::chars_format::fixed, decimals);
    // The buffer holds the longest text; a failure would mean a broken
    // library, and the page then gets an empty text rather than garbage.
    *(result.ec == std::errc() ? result.ptr : text) = '\0';
}

void SetFixedVariable(CCFXRequest& request, const char* name, double value, int decimals) {
    char text[FixedTextBytes];
    FormatFixed(value, decimals, text);
    request.SetVariable(name, text);
}

void SetPageVariables(CCFXRequest& request, const PageVariables& values) {
    // "%f" texts: six decimals.
    SetFixedVariable(request, "Session.Latitude", values.latitude, 6);
    SetFixedVariable(request, "Session.Longitude", values.longitude, 6);

    struct Polynomial { const char* nameFormat; const double* coefficients; };
    const PageCoefficients& coefficients = values.coefficients;
    const Polynomial polynomials[] = {{"X%d", coefficients.x},
                                      {"Y%d", coefficients.y},
                                      {"LAT%d", coefficients.lat},
                                      {"LON%d", coefficients.lon}};
    // "LAT11" is the longest name.
    char name[8];
    for (int i = 0; i < PageCoefficientCount; ++i) {
        for (const Polynomial& polynomial : polynomials) {
            std::snprintf(name, sizeof name, polynomial.nameFormat, i);
            // The "%.20f" text: never an exponent, always twenty decimals.
            SetFixedVariable(request, name, polynomial.coefficients[i], 20);
        }
    }
}
