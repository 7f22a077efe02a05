// The pan step: the centre moves by 4/5 of the output size, measured in chart
// pixels whatever the zoom. The page learns where it went from the request
// driver, once the request holds nothing of its own.
//
// On a chart whose top is north and whose left is west the words move along
// the chart's axes. On any other chart they mean the compass at the centre:
// North is up on a south-up chart too, and towards the pole on a polar one.
#include <cmath>
#include <cstring>

#include "chart_view.h"

namespace {

bool Contains(const char* text, const char* word) {
    return std::strstr(text, word) != nullptr;
}

bool Finite(double a, double b) { return std::isfinite(a) && std::isfinite(b); }

// Halvings of a pan whose end does not convert, in search of the farthest
// point on the way that does.
constexpr int RetreatSteps = 40;

}  // namespace

int CChartView::PanCentre(const char* direction, double& latitude, double& longitude, int width,
                          int height) {
    double x, y;
    GeoToChartPixel(latitude, longitude, x, y);
    if (!Finite(x, y)) return 0;
    const int stepX = (4 * width) / 5;
    const int stepY = (4 * height) / 5;
    // Case-sensitive words anywhere in the text; North wins over South and
    // West over East, one of each pair combining into a diagonal.
    const bool north = Contains(direction, "North");
    const bool south = !north && Contains(direction, "South");
    const bool west = Contains(direction, "West");
    const bool east = !west && Contains(direction, "East");
    const double startX = x, startY = y;
    if (geographicClamp_) {
        if (north) {
            y -= stepY;
        } else if (south) {
            y += stepY;
        }
        if (west) {
            x -= stepX;
        } else if (east) {
            x += stepX;
        }
    } else {
        PanByCompass(north, south, west, east, stepX, stepY, x, y);
    }

    double movedLatitude, movedLongitude;
    ChartPixelToGeo(x, y, movedLatitude, movedLongitude);
    if (!Finite(movedLatitude, movedLongitude)) {
        // The pan left what the chart can convert (the far side of an
        // azimuthal chart's earth, say): it stops at the last place on its
        // way that converts, or where it started.
        double reached = 0.0, missed = 1.0;
        ChartPixelToGeo(startX, startY, movedLatitude, movedLongitude);
        for (int i = 0; i < RetreatSteps; ++i) {
            const double middle = 0.5 * (reached + missed);
            double tryLatitude, tryLongitude;
            ChartPixelToGeo(startX + middle * (x - startX), startY + middle * (y - startY),
                            tryLatitude, tryLongitude);
            if (Finite(tryLatitude, tryLongitude)) {
                reached = middle;
                movedLatitude = tryLatitude;
                movedLongitude = tryLongitude;
            } else {
                missed = middle;
            }
        }
    }
    if (Finite(movedLatitude, movedLongitude)) {
        latitude = movedLatitude;
        longitude = movedLongitude;
    }
    // Past a pole lies no place on the earth: a chart in degrees converts
    // latitudes beyond 90 as readily as any other.
    if (latitude > 90.0) latitude = 90.0;
    if (latitude < -90.0) latitude = -90.0;
    return 1;
}

void CChartView::PanByCompass(bool north, bool south, bool west, bool east, double stepX,
                              double stepY, double& x, double& y) const {
    // How latitude and longitude change with each chart axis at the centre,
    // longitudes taken across 180 degrees the short way.
    double latitudeRight, longitudeRight, latitudeLeft, longitudeLeft;
    double latitudeDown, longitudeDown, latitudeUp, longitudeUp;
    ChartPixelToGeo(x + 1.0, y, latitudeRight, longitudeRight);
    ChartPixelToGeo(x - 1.0, y, latitudeLeft, longitudeLeft);
    ChartPixelToGeo(x, y + 1.0, latitudeDown, longitudeDown);
    ChartPixelToGeo(x, y - 1.0, latitudeUp, longitudeUp);
    const double latitudePerX = 0.5 * (latitudeRight - latitudeLeft);
    const double longitudePerX = 0.5 * std::remainder(longitudeRight - longitudeLeft, 360.0);
    const double latitudePerY = 0.5 * (latitudeDown - latitudeUp);
    const double longitudePerY = 0.5 * std::remainder(longitudeDown - longitudeUp, 360.0);
    const double determinant = latitudePerX * longitudePerY - latitudePerY * longitudePerX;

    // The chart pixel directions of north and east, one pixel long: the
    // inverse of those rates applied to a change of latitude alone and of
    // longitude alone. Where the rates say nothing (at a pole) the chart's
    // own axes stand in.
    double northX = 0.0, northY = -1.0, eastX = 1.0, eastY = 0.0;
    if (std::isfinite(determinant) && determinant != 0.0) {
        const double toNorthX = longitudePerY / determinant;
        const double toNorthY = -longitudePerX / determinant;
        const double toEastX = -latitudePerY / determinant;
        const double toEastY = latitudePerX / determinant;
        const double northLength = std::hypot(toNorthX, toNorthY);
        const double eastLength = std::hypot(toEastX, toEastY);
        if (northLength > 0.0 && eastLength > 0.0 && std::isfinite(northLength) &&
            std::isfinite(eastLength)) {
            northX = toNorthX / northLength;
            northY = toNorthY / northLength;
            eastX = toEastX / eastLength;
            eastY = toEastY / eastLength;
        }
    }

    // A pan that would reach a pole stops on it: beyond it the way north
    // leads south again.
    if (north || south) {
        double latitude, longitude;
        ChartPixelToGeo(x, y, latitude, longitude);
        double poleX, poleY;
        GeoToChartPixel(north ? 90.0 : -90.0, longitude, poleX, poleY);
        if (Finite(poleX, poleY) && std::hypot(poleX - x, poleY - y) <= stepY) {
            x = poleX;
            y = poleY;
            return;
        }
    }
    const double along = north ? stepY : south ? -stepY : 0.0;
    const double across = east ? stepX : west ? -stepX : 0.0;
    x += along * northX + across * eastX;
    y += along * northY + across * eastY;
}
