// The view's picture of the window around the centre: where the window lies
// in the chart, and the clamp that keeps it to the chart, worked out here;
// the tiles are copied by the mosaic (viewport_mosaic.h). RenderViewport
// leaves the picture with the view.
//
// Frames: chart pixels (x east, y south, (0, 0) the chart's top-left), image
// pixels (the same orientation, (0, 0) the image's top-left) and
// latitude/longitude.
#include <cmath>
#include <cstdint>
#include <algorithm>
#include <limits>

#include "chart_view.h"
#include "viewport_mosaic.h"

namespace {

// Truncates a finite chart coordinate toward zero; values beyond the int32
// range stand at its ends, so that a far-off window stays far off.
std::int32_t SaturatedPixel(double value) {
    if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// The chart column or row that a coordinate lies in, within the int32 range.
std::int32_t PixelBelow(double value) { return SaturatedPixel(std::floor(value)); }

// Where chart pixel first lands in an image whose pixel 0 lies at chart
// coordinate corner: first - floor(corner), within the int32 range. Only a
// window that reaches before the chart gives more than 0.
std::int32_t ImageOffset(std::int32_t first, double corner) {
    const double offset = static_cast<double>(first) - std::floor(corner);
    if (offset >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (offset <= 0.0) return 0;
    return static_cast<std::int32_t>(offset);
}

// The chart library's tile of the view's chart.
HGLOBAL ChartTile(void* context, int column, int row) {
    return PlanimoTile(*static_cast<const PlanimoChart*>(context), column, row, PlanimoChartFlag);
}

}  // namespace

int CChartView::RenderViewport(double latitude, double longitude, int width, int height) {
    image_.Reset(NewMosaicImage(width, height));
    if (!HasImage()) return 0;

    double centreX, centreY;
    GeoToChartPixel(latitude, longitude, centreX, centreY);
    const double halfWidth = width / 2;
    const double halfHeight = height / 2;
    if (!geographicClamp_) {
        // The window in the chart's own pixels; the copy cuts it to the chart.
        if (!std::isfinite(centreX) || !std::isfinite(centreY)) return 1;
        const std::int32_t left = PixelBelow(centreX - halfWidth);
        const std::int32_t top = PixelBelow(centreY - halfHeight);
        const std::int32_t right = PixelBelow(centreX + halfWidth);
        const std::int32_t bottom = PixelBelow(centreY + halfHeight);
        // On a chart around the whole earth, what lies past its right edge
        // continues from its left one and the other way round: the chart is
        // placed a turn on as well, when the window is no wider than it.
        // Each tile is still fetched once.
        ChartRectCopy pieces[MaxChartRectCopies];
        int pieceCount = 0;
        const std::int64_t chartWidth = chartInfo_->pixelWidth;
        const bool wraps = wrapsAround_ && static_cast<std::int64_t>(right) - left <= chartWidth;
        for (const std::int64_t shift : {std::int64_t{0}, -chartWidth, chartWidth}) {
            if (shift != 0 && !wraps) break;
            if (WithinChart(left, top, right, bottom, shift, pieces[pieceCount])) ++pieceCount;
        }
        if (pieceCount > 0) CopyChartRects(pieces, pieceCount);
        return 1;
    }
    double latitudeNW, longitudeNW, latitudeSE, longitudeSE;
    ChartPixelToGeo(centreX - halfWidth, centreY - halfHeight, latitudeNW, longitudeNW);
    ChartPixelToGeo(centreX + halfWidth, centreY + halfHeight, latitudeSE, longitudeSE);
    CopyGeoRegion(latitudeNW, longitudeNW, latitudeSE, longitudeSE);
    return 1;
}

void CChartView::CopyGeoRegion(double latitudeNW, double longitudeNW, double latitudeSE,
                               double longitudeSE) {
    const bool clampedNW = latitudeNW > bounds_.north || longitudeNW < bounds_.west;
    // Image pixel (0, 0) lies at the window's own north-west corner, where
    // the picture's georeference puts it. When that corner is clamped to the
    // chart's north or west edge, the chart's pixels are still drawn where
    // they lie in the window, not shifted to the image's corner: the part of
    // the window beyond the chart stays without chart pixels, as it does past
    // the south and east edges.
    double windowX = 0.0, windowY = 0.0;
    if (clampedNW) GeoToChartPixel(latitudeNW, longitudeNW, windowX, windowY);

    if (latitudeNW > bounds_.north) latitudeNW = bounds_.north;
    if (longitudeNW < bounds_.west) longitudeNW = bounds_.west;
    if (latitudeSE < bounds_.south) latitudeSE = bounds_.south;
    if (longitudeSE > bounds_.east) longitudeSE = bounds_.east;

    double x0, y0, x1, y1;
    GeoToChartPixel(latitudeNW, longitudeNW, x0, y0);
    GeoToChartPixel(latitudeSE, longitudeSE, x1, y1);
    // A corner that is not a number names no chart pixel: nothing is copied.
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) {
        return;
    }
    const std::int32_t left = SaturatedPixel(x0);
    const std::int32_t top = SaturatedPixel(y0);
    // The window's corner rounds down, as an unclamped corner inside the
    // chart truncates to the chart pixel it lies in. One that cannot be
    // converted leaves the chart's edge at the image's corner.
    std::int32_t originX = 0, originY = 0;
    if (clampedNW && std::isfinite(windowX) && std::isfinite(windowY)) {
        originX = ImageOffset(left, windowX);
        originY = ImageOffset(top, windowY);
    }
    CopyChartRect(originX, originY, left, top, SaturatedPixel(x1), SaturatedPixel(y1));
}

bool CChartView::WithinChart(std::int32_t left, std::int32_t top, std::int32_t right,
                             std::int32_t bottom, std::int64_t shift, ChartRectCopy& copy) const {
    // The window [left, right) x [top, bottom) lies shift chart columns
    // further east than the chart pixels placed in it; only what lies in the
    // chart is copied, since a partial last tile holds nothing of the chart
    // beyond its edge.
    const std::int64_t chartWidth = chartInfo_->pixelWidth;
    const std::int64_t chartHeight = chartInfo_->pixelHeight;
    const std::int64_t x0 = std::max<std::int64_t>(left + shift, 0);
    const std::int64_t x1 = std::min<std::int64_t>(right + shift, chartWidth);
    const std::int64_t y0 = std::max<std::int64_t>(top, 0);
    const std::int64_t y1 = std::min<std::int64_t>(bottom, chartHeight);
    if (x0 >= x1 || y0 >= y1) return false;
    // Chart pixel (x0, y0) lands where the window holds it.
    copy = ChartRectCopy{static_cast<int>(x0 - (left + shift)), static_cast<int>(y0 - top),
                         static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1),
                         static_cast<int>(y1)};
    return true;
}

void CChartView::CopyChartRect(int originX, int originY, int x0, int y0, int x1, int y1) {
    const ChartRectCopy copy{originX, originY, x0, y0, x1, y1};
    CopyChartRects(&copy, 1);
}

void CChartView::CopyChartRects(const ChartRectCopy* copies, int count) {
    if (!IsOpen()) return;
    const TileSource tiles{chartInfo_->pixelWidth, chartInfo_->pixelHeight, chartInfo_->tileWidth,
                           chartInfo_->tileHeight, PlanimoTileImageBytes, ChartTile, &chartHandle_};
    ::CopyChartRects(image_.Get(), tiles, copies, count);
}
