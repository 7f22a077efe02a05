// The viewport mosaic: the request's image is made at the chart's own
// resolution from the chart library's tiles. RenderViewport owns nothing after
// it returns (the view owns the image); each tile block is owned here from
// the library's answer until its copy is done, one at a time.
//
// Frames: chart pixels (x east, y south, (0, 0) the chart's top-left), image
// pixels (the same orientation, (0, 0) the image's top-left) and
// latitude/longitude.
#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <limits>

#include "block_scope.h"
#include "chart_view.h"
#include "dib_layout.h"
#include "packed_dib.h"

namespace {

// A tile's pixel array is this long whatever its header says; its stride is
// derived from it and its height.
constexpr std::uint32_t TileImageBytes = PlanimoTileImageBytes;

// Rows and columns of the tile grid to fetch, both bounds included.
struct TileRange {
    std::int64_t first;
    std::int64_t last;
};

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

// The tiles from start / size to end / size (truncating, as the window's
// corners are), cut to the grid's count tiles: tiles outside the chart are
// never asked for, on either side.
TileRange GridRange(std::int64_t start, std::int64_t end, std::int64_t size, std::int64_t count) {
    TileRange range{start / size, end / size};
    if (range.first < 0) range.first = 0;
    if (range.last > count - 1) range.last = count - 1;
    return range;
}

std::int64_t Larger(std::int64_t a, std::int64_t b) { return a > b ? a : b; }
std::int64_t Smaller(std::int64_t a, std::int64_t b) { return a < b ? a : b; }

// Sanity of a tile block by its own size and height: it must hold the fixed
// pixel array, and its rows must fit in it.
bool ReadTileHeight(HGLOBAL tile, std::int32_t& height) {
    if (GlobalSize(tile) < DibHeaderBytes + TileImageBytes) return false;
    CBlockLock lock(tile);
    if (lock.Bytes() == nullptr) return false;
    DibHeader header = ReadDibHeader(lock.Bytes());
    if (header.biHeight < 1 || static_cast<std::uint32_t>(header.biHeight) > TileImageBytes) {
        return false;
    }
    // The size field of a tile is not trusted; readers after us find the
    // fixed size there.
    header.biSizeImage = TileImageBytes;
    WriteDibHeader(lock.Bytes(), header);
    height = header.biHeight;
    return true;
}

}  // namespace

int CChartView::RenderViewport(double latitude, double longitude, int width, int height) {
    // The entry renders at most 1000 chart pixels a side, so neither the
    // stride nor the block comes near 32 bits.
    const std::uint32_t stride =
        static_cast<std::uint32_t>(RowStride(static_cast<std::uint32_t>(width)));
    const std::uint32_t size = stride * static_cast<std::uint32_t>(height);
    const std::uint32_t blockBytes = size + static_cast<std::uint32_t>(DibHeaderBytes);
    image_.Reset(AllocateDib(blockBytes, "original"));
    if (!HasImage()) return 0;
    {
        CBlockLock image(image_.Get());
        WriteDibHeader(image.Bytes(), NewDibHeader(width, height, stride));
        // Pixels no tile reaches stay black: the block's old contents may be
        // anyone's memory, and they would be published in the JPEG.
        std::memset(image.Bytes() + DibHeaderBytes, 0, blockBytes - DibHeaderBytes);
    }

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
    if (!IsOpen() || count < 1 || count > MaxChartRectCopies) return;
    const std::int64_t chartWidth = chartInfo_->pixelWidth;
    const std::int64_t chartHeight = chartInfo_->pixelHeight;
    const std::int64_t tileWidth = chartInfo_->tileWidth;
    const std::int64_t tileHeight = chartInfo_->tileHeight;
    if (tileWidth < 1 || tileHeight < 1) return;
    const std::int64_t columnCount = (chartWidth + tileWidth - 1) / tileWidth;
    const std::int64_t rowCount = (chartHeight + tileHeight - 1) / tileHeight;

    // The image's size and stride; its pixels are reached through a fresh
    // lock for each tile.
    DibRows image{};
    {
        CBlockLock lock(image_.Get());
        if (!ReadDibRows(lock.Bytes(), GlobalSize(image_.Get()), image)) return;
    }

    // Each rectangle's chart pixels that land inside the image: px = X - x0
    // + originX lies in 0 to width - 1, and the same for rows. 64 bits keep
    // the sums exact. Only the tiles under the part that lands in the image
    // are fetched: near the edge of a rotated or mirrored chart the clamped
    // window can reach across the whole chart, and every tile is a read of
    // its file.
    struct Placed {
        bool used;
        std::int64_t shiftX, shiftY;
        std::int64_t left, right, top, bottom;
        TileRange rows, columns;
    };
    Placed placed[MaxChartRectCopies];
    for (int k = 0; k < count; ++k) {
        const ChartRectCopy& copy = copies[k];
        Placed& at = placed[k];
        at.used = copy.y0 / tileHeight <= copy.y1 / tileHeight;
        at.shiftX = static_cast<std::int64_t>(copy.originX) - copy.x0;
        at.shiftY = static_cast<std::int64_t>(copy.originY) - copy.y0;
        at.left = Larger(copy.x0, -at.shiftX);
        at.right = Smaller(copy.x1, image.width - at.shiftX);
        at.top = Larger(copy.y0, -at.shiftY);
        at.bottom = Smaller(copy.y1, image.height - at.shiftY);
        at.rows = GridRange(at.top, at.bottom, tileHeight, rowCount);
        at.columns = GridRange(at.left, at.right, tileWidth, columnCount);
    }
    const auto wanted = [&](std::int64_t row, std::int64_t column) {
        for (int k = 0; k < count; ++k) {
            const Placed& at = placed[k];
            if (at.used && row >= at.rows.first && row <= at.rows.last &&
                column >= at.columns.first && column <= at.columns.last) {
                return true;
            }
        }
        return false;
    };
    // Every tile that some rectangle needs, once, row by row and within a
    // row from west to east.
    std::int64_t firstRow = rowCount, lastRow = -1, firstColumn = columnCount, lastColumn = -1;
    for (int k = 0; k < count; ++k) {
        if (!placed[k].used) continue;
        firstRow = Smaller(firstRow, placed[k].rows.first);
        lastRow = Larger(lastRow, placed[k].rows.last);
        firstColumn = Smaller(firstColumn, placed[k].columns.first);
        lastColumn = Larger(lastColumn, placed[k].columns.last);
    }

    for (std::int64_t row = firstRow; row <= lastRow; ++row) {
        for (std::int64_t column = firstColumn; column <= lastColumn; ++column) {
            if (!wanted(row, column)) continue;
            // The library counts tiles from 1.
            CBlockOwner tile(PlanimoTile(chartHandle_, static_cast<int>(column + 1),
                                         static_cast<int>(row + 1), PlanimoChartFlag));
            if (tile.Get() == nullptr) continue;
            std::int32_t tileRows = 0;
            if (!ReadTileHeight(tile.Get(), tileRows)) continue;
            const std::uint32_t tileStride = TileImageBytes / static_cast<std::uint32_t>(tileRows);

            // Only the tile's rows and the columns its stride holds are read,
            // whatever the chart's tile size claims.
            const std::int64_t left = column * tileWidth;
            const std::int64_t top = row * tileHeight;
            const std::int64_t readableWidth = Smaller(tileWidth, tileStride / 3);
            const std::int64_t readableHeight = Smaller(tileHeight, tileRows);
            for (int k = 0; k < count; ++k) {
                const Placed& at = placed[k];
                if (!at.used) continue;
                const std::int64_t fromX = Larger(at.left, left);
                const std::int64_t toX = Smaller(at.right, left + readableWidth);
                const std::int64_t fromY = Larger(at.top, top);
                const std::int64_t toY = Smaller(at.bottom, top + readableHeight);
                if (fromX >= toX || fromY >= toY) continue;

                CBlockLock tilePixels(tile.Get());
                CBlockLock imagePixels(image_.Get());
                if (tilePixels.Bytes() == nullptr || imagePixels.Bytes() == nullptr) continue;
                const std::size_t spanBytes = 3 * static_cast<std::size_t>(toX - fromX);
                // Storage order: the bottom row of the span first.
                for (std::int64_t y = toY - 1; y >= fromY; --y) {
                    std::memcpy(imagePixels.Bytes() + PixelOffset(image.height, image.stride,
                                                                  fromX + at.shiftX, y + at.shiftY),
                                tilePixels.Bytes() + PixelOffset(tileRows, tileStride, fromX - left,
                                                                 y - top),
                                spanBytes);
                }
            }
        }
    }
}
