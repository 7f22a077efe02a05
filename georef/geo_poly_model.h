// CGeoPolyModel: the four-polynomial transform between image positions and
// geographic positions. It owns a copy of its control points, the order code
// of each polynomial and, once fitted, the twelve coefficients of X, Y, LAT
// and LON. X and Y take (longitude + offset, latitude); LAT and LON take
// (x, y), and the offset is subtracted from the longitude LON gives.
//
// One caller creates, uses and destroys a model; it is never copied. It
// throws nothing: a copy of the points that cannot be allocated is reported
// as 0 by SetPoints.
#ifndef TESSERIN_GEOREF_GEO_POLY_MODEL_H
#define TESSERIN_GEOREF_GEO_POLY_MODEL_H

#include <cstdint>
#include <memory>

#include "control_point.h"
#include "poly_terms.h"

class CGeoPolyModel {
public:
    // Offset 0.0, order codes 2, 2, 2, 2, no points, all coefficients 0.0.
    CGeoPolyModel() = default;
    CGeoPolyModel(const CGeoPolyModel&) = delete;
    CGeoPolyModel& operator=(const CGeoPolyModel&) = delete;

    // Releases any points held, then copies count records. 1, or 0 when the
    // copy cannot be allocated (or count is negative): the model then holds
    // no points and a count of 0.
    int SetPoints(const ControlPoint* points, std::int32_t count);
    void SetLongitudeOffset(double offset) { longitudeOffset_ = offset; }
    void SetOrders(std::int32_t xOrder, std::int32_t yOrder, std::int32_t latOrder,
                   std::int32_t lonOrder);

    // Fits each polynomial with its own order code from the held points and
    // longitudes as stored (the offset plays no part). A polynomial that
    // cannot be fitted, for a singular system or for want of 2 to 256
    // points, is twelve 0.0.
    void Fit();

    void GetCoefficients(double* x, double* y, double* lat, double* lon) const;

    void PixelToGeo(double x, double y, double& latitude, double& longitude) const;
    void GeoToPixel(double latitude, double longitude, double& x, double& y) const;
    // Overwrite each record's latitude and longitude (respectively x and y)
    // from its other pair; a count of 0 or less does nothing.
    void PixelToGeoPoints(ControlPoint* points, std::int32_t count) const;
    void GeoToPixelPoints(ControlPoint* points, std::int32_t count) const;

    double LongitudeOffset() const { return longitudeOffset_; }
    std::int32_t XOrder() const { return xOrder_; }
    std::int32_t YOrder() const { return yOrder_; }
    std::int32_t LatOrder() const { return latOrder_; }
    std::int32_t LonOrder() const { return lonOrder_; }
    std::int32_t PointCount() const { return pointCount_; }
    const ControlPoint* Points() const { return points_.get(); }

private:
    double longitudeOffset_ = 0.0;
    std::int32_t xOrder_ = 2;
    std::int32_t yOrder_ = 2;
    std::int32_t latOrder_ = 2;
    std::int32_t lonOrder_ = 2;
    std::int32_t pointCount_ = 0;
    std::unique_ptr<ControlPoint[]> points_;
    // Zeros until a fit, so that nothing can read undefined values.
    double x_[MaxPolyTerms] = {};
    double y_[MaxPolyTerms] = {};
    double lat_[MaxPolyTerms] = {};
    double lon_[MaxPolyTerms] = {};
};

#endif  // TESSERIN_GEOREF_GEO_POLY_MODEL_H
