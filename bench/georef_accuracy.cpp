// How well the picture's quadratic georeference fits a real projection: on
// a synthetic ellipsoidal Mercator chart (WGS 84) centred at 47.6 N, 122.3 W,
// for several chart scales and each zoom, it builds the same nine control
// points as the export (3 x 3 grid over a 500 x 500 picture, offsets in
// output pixels from the centre), fits CGeoPolyModel with order codes 2,
// and measures both directions at 200 random points of the picture against
// the exact conversions. Prints a Markdown table of the worst errors in
// output pixels. The random points come from a generator with a fixed start
// whose output the C++ standard fixes, so every run prints the same table.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>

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

Errors Measure(double metresPerPixel, int zoom, std::mt19937& random) {
    const CMercatorChart chart(metresPerPixel);
    double centreX, centreY;
    chart.GeoToPixel(CentreLatitude, CentreLongitude, centreX, centreY);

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

        double fittedX, fittedY;
        model.GeoToPixel(latitude, longitude, fittedX, fittedY);
        worst.geoToPixel = std::fmax(worst.geoToPixel, std::hypot(fittedX - x, fittedY - y));

        double fittedLatitude, fittedLongitude;
        model.PixelToGeo(x, y, fittedLatitude, fittedLongitude);
        double chartX, chartY;
        chart.GeoToPixel(fittedLatitude, fittedLongitude, chartX, chartY);
        const double backX = (chartX - centreX) * zoom / 100.0;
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
    return 0;
}
