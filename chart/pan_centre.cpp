// The pan step: the centre moves by 4/5 of the output size, measured in chart
// pixels whatever the zoom. The page learns where it went from the request
// driver, once the request holds nothing of its own.
#include <cstring>

#include "chart_view.h"

namespace {

bool Contains(const char* text, const char* word) {
    return std::strstr(text, word) != nullptr;
}

}  // namespace

void CChartView::PanCentre(const char* direction, double& latitude, double& longitude, int width,
                           int height) {
    double x, y;
    GeoToChartPixel(latitude, longitude, x, y);
    const int stepX = (4 * width) / 5;
    const int stepY = (4 * height) / 5;
    // Case-sensitive words anywhere in the text; North wins over South and
    // West over East, one of each pair combining into a diagonal.
    if (Contains(direction, "North")) {
        y -= stepY;
    } else if (Contains(direction, "South")) {
        y += stepY;
    }
    if (Contains(direction, "West")) {
        x -= stepX;
    } else if (Contains(direction, "East")) {
        x += stepX;
    }
    ChartPixelToGeo(x, y, latitude, longitude);
}
