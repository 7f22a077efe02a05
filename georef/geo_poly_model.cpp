// The georeference model: its point copy, its fit (one full fit per
// polynomial, each with that polynomial's order code) and its evaluations.
#include "geo_poly_model.h"

#include <new>

#include "poly_fit.h"

namespace {

// Keeps a private copy of control points and turns it into four polynomials, two for each
// direction between image and geographic positions. SetPoints and SetOrders supply the input, Fit
// stores the coefficients, and the conversions only read them. New points or orders therefore
// change no conversion until Fit runs again.
double Evaluate(const double* coefficients, double u, double v) {
    double terms[MaxPolyTerms];
    // The full set of terms is used whatever the order code, because Fit leaves zeros in the
    // entries beyond the fitted ones.
    EvaluateTerms(u, v, MaxPolyTerms, terms);
    double sum = 0.0;
    for (int i = 0; i < MaxPolyTerms; ++i) sum += coefficients[i] * terms[i];
    return sum;
}

void CopyCoefficients(const double* from, double* to) {
    for (int i = 0; i < MaxPolyTerms; ++i) to[i] = from[i];
}

}  // namespace

int CGeoPolyModel::SetPoints(const ControlPoint* points, std::int32_t count) {
    // The old block goes before the copy is made, so points must not be the array this model
    // returns from Points().
    points_.reset();
    pointCount_ = 0;
    if (count < 0) return 0;
    std::unique_ptr<ControlPoint[]> copy(new (std::nothrow) ControlPoint[count]);
    if (copy == nullptr) return 0;
    for (std::int32_t i = 0; i < count; ++i) copy[i] = points[i];
    points_ = std::move(copy);
    pointCount_ = count;
    return 1;
}

void CGeoPolyModel::SetOrders(std::int32_t xOrder, std::int32_t yOrder, std::int32_t latOrder,
                              std::int32_t lonOrder) {
    xOrder_ = xOrder;
    yOrder_ = yOrder;
    latOrder_ = latOrder;
    lonOrder_ = lonOrder;
}

void CGeoPolyModel::Fit() {
    struct Run { std::int32_t orderCode; FittedPolynomial polynomial; double* coefficients; };
    const Run runs[] = {{xOrder_, FittedPolynomial::X, x_},
                        {lonOrder_, FittedPolynomial::Lon, lon_},
                        {yOrder_, FittedPolynomial::Y, y_},
                        {latOrder_, FittedPolynomial::Lat, lat_}};
    for (const Run& run : runs) {
        // A refused run writes nothing, so the scratch starts as zeros: that
        // is what a polynomial without a fit is.
        PolyFitResult scratch{};
        // The return value is not needed: entries solved before a singular system stay in scratch.
        // With a singular geographic side, LAT and LON are still kept while X and Y stay zero.
        FitPolynomials(run.orderCode, pointCount_, points_.get(), &scratch);
        CopyCoefficients(PolynomialEntry(scratch, run.polynomial).coefficients, run.coefficients);
    }
}

void CGeoPolyModel::GetCoefficients(double* x, double* y, double* lat, double* lon) const {
    CopyCoefficients(x_, x);
    CopyCoefficients(y_, y);
    CopyCoefficients(lat_, lat);
    CopyCoefficients(lon_, lon);
}

void CGeoPolyModel::PixelToGeo(double x, double y, double& latitude, double& longitude) const {
    latitude = Evaluate(lat_, x, y);
    // This undoes the shift GeoToPixel adds. With an offset of 360, longitude -10 enters X and Y
    // as 350, and a LON value of 350 comes back as -10. Fit ignores the offset, so the control
    // points must already hold shifted longitudes.
    longitude = Evaluate(lon_, x, y) - longitudeOffset_;
}

void CGeoPolyModel::GeoToPixel(double latitude, double longitude, double& x, double& y) const {
    // The geographic polynomials take longitude first.
    const double u = longitude + longitudeOffset_;
    x = Evaluate(x_, u, latitude);
    y = Evaluate(y_, u, latitude);
}

void CGeoPolyModel::PixelToGeoPoints(ControlPoint* points, std::int32_t count) const {
    for (std::int32_t i = 0; i < count; ++i) {
        PixelToGeo(points[i].x, points[i].y, points[i].latitude, points[i].longitude);
    }
}

void CGeoPolyModel::GeoToPixelPoints(ControlPoint* points, std::int32_t count) const {
    for (std::int32_t i = 0; i < count; ++i) {
        GeoToPixel(points[i].latitude, points[i].longitude, points[i].x, points[i].y);
    }
}
