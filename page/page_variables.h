// The page variables the tag sets: the panned centre as "%f" texts and the
// coefficients as "%.20f" texts, formatted here and handed to the host.
// std::to_chars with a precision writes exactly what printf writes for the
// same format in the C locale, a few times faster; a request sets fifty such
// variables.
#ifndef TESSERIN_PAGE_PAGE_VARIABLES_H
#define TESSERIN_PAGE_PAGE_VARIABLES_H

#include <cstddef>

#include "host_request.h"

// Room for the longest such text of any double: a sign, 309 integer digits,
// the point, twenty decimals and the NUL.
constexpr std::size_t FixedTextBytes = 1 + 309 + 1 + 20 + 1;

// Writes value with the given number of decimals (at most 20), as
// "%.<decimals>f" would, NUL-terminated, into text.
void FormatFixed(double value, int decimals, char (&text)[FixedTextBytes]);

// Sets the page variable name to value's text with that many decimals. The
// text lives on the stack: the host's SetVariable may raise, and nothing of
// ours is then left to release.
void SetFixedVariable(CCFXRequest& request, const char* name, double value, int decimals);

// Entries of each of the four polynomials the page receives.
constexpr int PageCoefficientCount = 12;

// The coefficients of the picture's georeference: X and Y give a position in
// the picture from longitude and latitude, LAT and LON latitude and
// longitude from a position.
struct PageCoefficients {
    double x[PageCoefficientCount];
    double y[PageCoefficientCount];
    double lat[PageCoefficientCount];
    double lon[PageCoefficientCount];
};

// The values of a request's fifty page variables. A request works them out
// first and has them set only when nothing of its own is left alive: a
// server built by another compiler raises its exceptions past our
// destructors, and SetVariable may raise.
struct PageVariables {
    double latitude;   // the panned centre
    double longitude;
    PageCoefficients coefficients;
};

// Sets the fifty variables in their order: Session.Latitude and
// Session.Longitude as "%f" texts, then X0, Y0, LAT0, LON0, X1, ..., LON11
// as "%.20f" texts. When SetVariable raises, those set before stay set.
void SetPageVariables(CCFXRequest& request, const PageVariables& values);

#endif  // TESSERIN_PAGE_PAGE_VARIABLES_H
