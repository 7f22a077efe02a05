// How well the picture's quadratic georeference fits a real projection: on
// a synthetic ellipsoidal Mercator chart (WGS 84) centred at 47.6 N, 122.3 W,
// for several chart scales and each zoom, it builds the same nine control
// points as the export (3 x 3 grid over a 500 x 500 picture, offsets in
// output pixels from the centre), fits CGeoPolyModel with order codes 2,
// and measures both directions at 200 random points of the picture against
// the exact conversions. Prints a Markdown table of the worst errors in
// output pixels. A second table does the same on a polar stereographic chart
// at several distances from the pole, where no quadratic in latitude and
// longitude follows the chart near the pole, and on a world chart in degrees
// viewed across 180 degrees, whose control points run on from the centre's
// longitude as the export's do. The random points come from a generator with
// a fixed start whose output the C++ standard fixes, so every run prints the
// same tables.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>

#include "chart_extent.h"
#include "geo_poly_model.h"

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double SemiMajorAxis = 6378137.0;         // metres
constexpr double Eccentricity = 0.0818191908426;
constexpr double CentreLatitude = 47.6;
constexpr double CentreLongitude = -122.3;
constexpr int PictureWidth = 500;
constexpr int PictureHeight = 500;
constexpr int SampleCount = 200;
constexpr std::uint32_t RandomStart = 20261222;

double Radians(double degrees) { return degrees * Pi / 180.0; }
double Degrees(double radians) { return radians * 180.0 / Pi; }

// Ellipsoidal Mercator, metres on the ground at the equator.
double Northing(double latitude) {
    const double phi = Radians(latitude);
    const double eSinPhi = Eccentricity * std::sin(phi);
    return SemiMajorAxis * std::log(std::tan(Pi / 4 + phi / 2) *
                                    std::pow((1 - eSinPhi) / (1 + eSinPhi), Eccentricity / 2));
}

double LatitudeOfNorthing(double northing) {
    const double t = std::exp(-northing / SemiMajorAxis);
    double phi = Pi / 2 - 2 * std::atan(t);
    for (int i = 0; i < 50; ++i) {
        const double eSinPhi = Eccentricity * std::sin(phi);
        const double next =
            Pi / 2 - 2 * std::atan(t * std::pow((1 - eSinPhi) / (1 + eSinPhi), Eccentricity / 2));
        const double change = std::fabs(next - phi);
        phi = next;
        if (change < 1e-15) break;
    }
    return Degrees(phi);
}

// A north-up Mercator chart: chart pixels of a fixed size in projected
// metres, the centre of the view at a non-integral chart pixel.
class CMercatorChart {
public:
    explicit CMercatorChart(double metresPerPixel) : metresPerPixel_(metresPerPixel) {
        originEasting_ = SemiMajorAxis * Radians(CentreLongitude) - 12345.25 * metresPerPixel;
        originNorthing_ = Northing(CentreLatitude) + 6789.75 * metresPerPixel;
    }
    void GeoToPixel(double latitude, double longitude, double& x, double& y) const {
        x = (SemiMajorAxis * Radians(longitude) - originEasting_) / metresPerPixel_;
        y = (originNorthing_ - Northing(latitude)) / metresPerPixel_;
    }
    void PixelToGeo(double x, double y, double& latitude, double& longitude) const {
        longitude = Degrees((originEasting_ + x * metresPerPixel_) / SemiMajorAxis);
        latitude = LatitudeOfNorthing(originNorthing_ - y * metresPerPixel_);
    }

private:
    double metresPerPixel_;
    double originEasting_;
    double originNorthing_;
};

struct Errors {
    double geoToPixel;  // worst distance, output pixels, of X/Y's position
    double pixelToGeo;  // worst distance, output pixels, of LAT/LON's position
};

// A spherical polar stereographic chart of the north pole (true scale at
// the pole), the pole at chart pixel (0, 0) and the meridian of longitude 0
// pointing down.
class CPolarChart {
public:
    explicit CPolarChart(double metresPerPixel) : metresPerPixel_(metresPerPixel) {}
    void GeoToPixel(double latitude, double longitude, double& x, double& y) const {
        const double rho = 2 * EarthRadius * std::tan(Pi / 4 - Radians(latitude) / 2);
        x = rho * std::sin(Radians(longitude)) / metresPerPixel_;
        y = rho * std::cos(Radians(longitude)) / metresPerPixel_;
    }
    void PixelToGeo(double x, double y, double& latitude, double& longitude) const {
        const double rho = std::hypot(x, y) * metresPerPixel_;
        latitude = Degrees(Pi / 2 - 2 * std::atan(rho / (2 * EarthRadius)));
        longitude = Degrees(std::atan2(x, y));
    }
    double WrapWidth() const { return 0; }

private:
    static constexpr double EarthRadius = 6371000.0;
    double metresPerPixel_;
};

// A world chart in degrees from -180 to 180 and 90 to -90; its longitudes
// are wrapped into -180 to 180 as PROJ wraps them.
class CWorldChart {
public:
    explicit CWorldChart(double degreesPerPixel) : degreesPerPixel_(degreesPerPixel) {}
    void GeoToPixel(double latitude, double longitude, double& x, double& y) const {
        x = (std::remainder(longitude, 360.0) + 180) / degreesPerPixel_;
        y = (90 - latitude) / degreesPerPixel_;
    }
    void PixelToGeo(double x, double y, double& latitude, double& longitude) const {
        longitude = std::remainder(-180 + x * degreesPerPixel_, 360.0);
        latitude = 90 - y * degreesPerPixel_;
    }
    // A place has a column in every turn.
    double WrapWidth() const { return 360 / degreesPerPixel_; }

private:
    double degreesPerPixel_;
};

template <class Chart>
Errors MeasureOn(const Chart& chart, double centreLatitude, double centreLongitude, int zoom,
                 std::mt19937& random, double wrapWidth);

Errors Measure(double metresPerPixel, int zoom, std::mt19937& random) {
    return MeasureOn(CMercatorChart(metresPerPixel), CentreLatitude, CentreLongitude, zoom, random, 0);
}

template <class Chart>
Errors MeasureOn(const Chart& chart, double centreLatitude, double centreLongitude, int zoom,
                 std::mt19937& random, double wrapWidth) {
    double centreX, centreY;
    chart.GeoToPixel(centreLatitude, centreLongitude, centreX, centreY);

    // The export's grid: offsets in output pixels, chart pixels at
    // offset * 100 / zoom from the centre.
    const int halfWidth = PictureWidth / 2;
    const int halfHeight = PictureHeight / 2;
    ControlPoint points[9];
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            ControlPoint& point = points[row * 3 + column];
            point.x = (column - 1) * halfWidth;
            point.y = (row - 1) * halfHeight;
            chart.PixelToGeo(point.x * 100.0 / zoom + centreX, point.y * 100.0 / zoom + centreY,
                             point.latitude, point.longitude);
        }
    }
    // Longitudes across 180 degrees run on from the centre's, as the
    // export's do.
    for (ControlPoint& point : points) {
        if (std::fabs(point.longitude - points[4].longitude) > 180) {
            point.longitude = LongitudeNear(point.longitude, points[4].longitude);
        }
    }
    CGeoPolyModel model;
    model.SetPoints(points, 9);
    model.SetOrders(2, 2, 2, 2);
    model.Fit();

    Errors worst = {0.0, 0.0};
    for (int i = 0; i < SampleCount; ++i) {
        // Uniform over the picture; the division keeps the sequence the same
        // on every standard library, which uniform_real_distribution does not.
        const double x = (static_cast<double>(random()) / 4294967296.0 - 0.5) * PictureWidth;
        const double y = (static_cast<double>(random()) / 4294967296.0 - 0.5) * PictureHeight;
        double latitude, longitude;
        chart.PixelToGeo(x * 100.0 / zoom + centreX, y * 100.0 / zoom + centreY, latitude,
                         longitude);
        longitude = LongitudeNear(longitude, points[4].longitude);  // as a page takes it

        double fittedX, fittedY;
        model.GeoToPixel(latitude, longitude, fittedX, fittedY);
        worst.geoToPixel = std::fmax(worst.geoToPixel, std::hypot(fittedX - x, fittedY - y));

        double fittedLatitude, fittedLongitude;
        model.PixelToGeo(x, y, fittedLatitude, fittedLongitude);
        double chartX, chartY;
        chart.GeoToPixel(fittedLatitude, fittedLongitude, chartX, chartY);
        double offX = chartX - centreX - x * 100.0 / zoom;
        if (wrapWidth > 0) offX = std::remainder(offX, wrapWidth);
        const double backX = offX * zoom / 100.0 + x;
        const double backY = (chartY - centreY) * zoom / 100.0;
        worst.pixelToGeo = std::fmax(worst.pixelToGeo, std::hypot(backX - x, backY - y));
    }
    return worst;
}

}  // namespace

int main() {
    std::mt19937 random(RandomStart);
    std::printf("Quadratic georeference of a %d x %d picture on an ellipsoidal Mercator chart "
                "(WGS 84) centred at %.1f, %.1f; worst of %d random points (generator start %u), in output "
                "pixels.\n\n",
                PictureWidth, PictureHeight, CentreLatitude, CentreLongitude, SampleCount,
                static_cast<unsigned>(RandomStart));
    std::printf("| metres per chart pixel | zoom | picture (km) | X/Y: geo to pixel | "
                "LAT/LON: pixel to geo |\n");
    std::printf("|---:|---:|---:|---:|---:|\n");
    for (double metresPerPixel : {2.0, 20.0, 200.0}) {
        for (int zoom : {50, 100, 200}) {
            const Errors errors = Measure(metresPerPixel, zoom, random);
            const double kilometres = PictureWidth * 100.0 / zoom * metresPerPixel / 1000.0;
            std::printf("| %g | %d | %g | %.3g | %.3g |\n", metresPerPixel, zoom, kilometres,
                        errors.geoToPixel, errors.pixelToGeo);
        }
    }

    std::printf("\nThe same on a spherical polar stereographic chart of the north pole (1 km "
                "pixels) and on a world chart in degrees (0.1 degree pixels) viewed across 180 "
                "degrees. Above 2 output pixels the tag logs the worst error of its own measure.\n\n");
    std::printf("| chart | centre | zoom | X/Y: geo to pixel | LAT/LON: pixel to geo |\n");
    std::printf("|---|---|---:|---:|---:|\n");
    for (double latitude : {60.0, 75.0, 85.0, 89.0}) {
        for (int zoom : {50, 100, 200}) {
            const Errors errors = MeasureOn(CPolarChart(1000.0), latitude, 20.0, zoom, random, 0);
            std::printf("| polar | %g N 20 E | %d | %.3g | %.3g |\n", latitude, zoom, errors.geoToPixel,
                        errors.pixelToGeo);
        }
    }
    const CWorldChart world(0.1);
    for (int zoom : {50, 100, 200}) {
        const Errors errors = MeasureOn(world, 45.0, 179.9, zoom, random, world.WrapWidth());
        std::printf("| world | 45 N 179.9 E | %d | %.3g | %.3g |\n", zoom, errors.geoToPixel,
                    errors.pixelToGeo);
    }
    return 0;
}
