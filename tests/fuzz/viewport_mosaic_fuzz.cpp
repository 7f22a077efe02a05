// Fuzz target of the mosaic: a request's picture cut from the chart library's
// test double, whose ChartInfo, conversions, tile blocks and failing calls
// all come from the input, then zoomed and saved as the entry does, through
// the memory layer's and the JPEG library's test doubles.
//
// Input, a record read front to back (fuzz_input.h; missing bytes read 0):
//   u8     conversion family, modulo 4:
//            0 linear: latitude = p0 - y * p3, longitude = p1 + x * p2
//            1 affine: latitude = p0 + p1 x + p2 y, longitude = p3 + p4 x + p5 y
//            2 linear as 0, longitudes wrapped into [-180, 180)
//            3 linear as 0, NaN beyond p4 chart pixels from the origin
//   u8     number modes: bit i set reads number i raw (8 bytes), else fixed
//          (an int32 in 1/65536 units, 4 bytes); numbers 0-5 are p0-p5,
//          6 and 7 the request's latitude and longitude
//   i32 x4 chart width, height, tile width, tile height
//   p0-p5, latitude, longitude
//   u16 x2 output width and height, each 100 + value % 401
//   u8     zoom: 50, 100 or 200 by value % 3
//   u8     open: 255 refused (2), 254 granted with -1, otherwise granted with 0
//   u32    tile biHeight: value % 230403 - 1, so from -1 to one past the
//          most rows a pixel array holds (0: the tile height); byte edits
//          at offsets 8 to 11 give it any other value
//   u32    tile block bytes (0: the library's 40 + 230400; else at most twice that)
//   u64    tile mask: 0 delivers every tile, else tile (c, r) when its bit
//          (131 c + 7 r) % 64 is set
//   u8     count of byte edits (modulo 9), then each: u16 offset (modulo
//          the block's size), u8 value, written into every tile
//   u16    the chart library's call to fail (0: none)
//   u16    the allocation to fail (0: none)
//
// Besides the sanitizers it checks: no block is left locked or allocated but
// the view's picture; the picture has the size asked for; the double sees no
// misuse; each tile is asked for at most once and only inside the chart's
// grid, and no more tiles than the picture can show; and every block handed
// to the JPEG library passes its reading rule.
// Inputs whose window would touch more than MaxWindowTiles tiles of the
// double's (each tile is a 230 KB block) are skipped, to keep runs fast.
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "block_scope.h"
#include "chart_view.h"
#include "dib_layout.h"
#include "fake_jpeg5.h"
#include "fake_log_file.h"
#include "fake_planimo.h"
#include "fuzz_input.h"
#include "fuzz_support.h"
#include "memory_test_mode.h"

namespace {

constexpr std::int64_t MaxWindowTiles = 64;
constexpr std::size_t LibraryTileBytes = DibHeaderBytes + PlanimoTileImageBytes;

constexpr double NotANumber = std::numeric_limits<double>::quiet_NaN();

double WrapLongitude(double longitude) {
    if (!std::isfinite(longitude)) return longitude;
    double wrapped = std::fmod(longitude + 180.0, 360.0);
    if (wrapped < 0) wrapped += 360.0;
    return wrapped - 180.0;
}

void ProgramConversions(int family, const double* p) {
    const double north = p[0], west = p[1], perX = p[2], perY = p[3], limit = p[4];
    switch (family) {
    case 0:
        FakeChart::SetLinearConversions(north, west, perX, perY);
        break;
    case 1: {
        const double a = p[0], b = p[1], c = p[2], d = p[3], e = p[4], f = p[5];
        const double determinant = b * f - c * e;
        FakeChart::SetConversions(
            [=](double x, double y, double& latitude, double& longitude) {
                latitude = a + b * x + c * y;
                longitude = d + e * x + f * y;
            },
            [=](double latitude, double longitude, double& x, double& y) {
                x = (f * (latitude - a) - c * (longitude - d)) / determinant;
                y = (b * (longitude - d) - e * (latitude - a)) / determinant;
            });
        break;
    }
    case 2:
        FakeChart::SetConversions(
            [=](double x, double y, double& latitude, double& longitude) {
                latitude = north - y * perY;
                longitude = WrapLongitude(west + x * perX);
            },
            [=](double latitude, double longitude, double& x, double& y) {
                double east = std::fmod(longitude - west, 360.0);
                if (east < 0) east += 360.0;
                x = east / perX;
                y = (north - latitude) / perY;
            });
        break;
    default:
        FakeChart::SetConversions(
            [=](double x, double y, double& latitude, double& longitude) {
                const bool outside = !(std::fabs(x) <= limit && std::fabs(y) <= limit);
                latitude = outside ? NotANumber : north - y * perY;
                longitude = outside ? NotANumber : west + x * perX;
            },
            [=](double latitude, double longitude, double& x, double& y) {
                x = (longitude - west) / perX;
                y = (north - latitude) / perY;
                if (!(std::fabs(x) <= limit && std::fabs(y) <= limit)) x = y = NotANumber;
            });
        break;
    }
}

std::int64_t GridCount(std::int64_t pixels, std::int64_t tile) {
    return tile < 1 ? 0 : (pixels + tile - 1) / tile;
}

void CheckBlocks(bool pictureHeld) {
    Require(FakeMemory::LockedCount() == 0, "a block was left locked");
    Require(FakeMemory::LiveCount() == (pictureHeld ? 1 : 0),
            "blocks other than the picture were left allocated");
    Require(FakeMemory::MisuseCount() == 0, "a stale or freed handle was used");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CFuzzInput input(data, size);
    const int family = input.Byte() % 4;
    const std::uint8_t modes = input.Byte();
    const std::int32_t chartWidth = input.Int32();
    const std::int32_t chartHeight = input.Int32();
    const std::int32_t tileWidth = input.Int32();
    const std::int32_t tileHeight = input.Int32();
    double p[6];
    for (int i = 0; i < 6; ++i) p[i] = input.Number((modes & (1u << i)) == 0);
    const double latitude = input.Number((modes & 0x40u) == 0);
    const double longitude = input.Number((modes & 0x80u) == 0);
    const int outputWidth = 100 + input.Uint16() % 401;
    const int outputHeight = 100 + input.Uint16() % 401;
    const int zooms[] = {50, 100, 200};
    const int zoom = zooms[input.Byte() % 3];
    const std::uint8_t open = input.Byte();
    // The double fills every row its header claims, so a wild height costs
    // its time, not the mosaic's.
    const std::int32_t tileBiHeight =
        static_cast<std::int32_t>(input.Uint32() % (PlanimoTileImageBytes + 3)) - 1;
    const std::uint32_t blockChoice = input.Uint32();
    const std::size_t blockBytes =
        blockChoice == 0 ? LibraryTileBytes : blockChoice % (2 * LibraryTileBytes + 1);
    const std::uint64_t tileMask = input.Uint64();
    std::vector<std::pair<std::size_t, std::uint8_t>> edits(input.Byte() % 9);
    for (auto& edit : edits) {
        edit.first = input.Uint16();
        edit.second = input.Byte();
    }
    const int failChartCall = input.Uint16();
    const int failAllocation = input.Uint16();

    // The picture's share of the chart is the render size in chart pixels;
    // its tiles are that over the tile size, plus the partial ones at
    // either end.
    const std::int64_t renderWidth = outputWidth * 100 / zoom;
    const std::int64_t renderHeight = outputHeight * 100 / zoom;
    const std::int64_t windowTiles =
        tileWidth >= 1 && tileHeight >= 1
            ? (renderWidth / tileWidth + 2) * (renderHeight / tileHeight + 2)
            : 0;
    if (windowTiles > MaxWindowTiles) return 0;

    FakeMemory::Reset();
    FakeChart::Reset();
    FakeLogFile::Reset();
    FakeLogFile::CreateFile();
    FakeJpeg::Reset();
    FakeChart::SetChartSize(chartWidth, chartHeight);
    FakeChart::SetTileSize(tileWidth, tileHeight);
    FakeChart::SetOpenResult(open == 255 ? 2 : open == 254 ? -1 : 0);
    ProgramConversions(family, p);
    // Left at 0 the double takes the tile height, which may be any int32.
    const bool tallTiles = tileHeight > static_cast<std::int32_t>(PlanimoTileImageBytes);
    FakeChart::SetTileBlockShape(
        tileBiHeight == 0 && tallTiles ? static_cast<std::int32_t>(PlanimoTileImageBytes) + 1 : tileBiHeight,
        blockBytes);
    // The picture spans renderWidth chart columns, which touch at most
    // renderWidth / tileWidth + 2 tile columns (the one that starts at the
    // window's exclusive end included), and so for rows. Checked as each
    // tile is asked for, so that a runaway walk fails at once.
    std::int64_t tilesAsked = 0;
    FakeChart::SetTileFilter([tileMask, windowTiles, &tilesAsked](int column, int row) {
        Require(++tilesAsked <= windowTiles, "more tiles asked for than the picture can show");
        if (tileMask == 0) return true;
        const std::int64_t bit = (131 * std::int64_t{column} + 7 * std::int64_t{row}) % 64;
        return ((tileMask >> (bit < 0 ? bit + 64 : bit)) & 1u) != 0;
    });
    if (!edits.empty()) {
        FakeChart::SetTileEdit([edits](unsigned char* block, std::size_t bytes) {
            if (bytes == 0) return;
            for (const auto& edit : edits) block[edit.first % bytes] = edit.second;
        });
    }
    if (failChartCall != 0) FakeChart::FailCallNumber(failChartCall);
    if (failAllocation != 0) FakeMemory::FailAllocationNumber(failAllocation);

    const std::string jpegPath = ScratchDirectory() + "view.jpg";
    {
        CChartView view(nullptr, ScratchDirectory().c_str());
        if (view.OpenChart("chart.kap") == 1) {
            const int rendered = view.RenderViewport(latitude, longitude,
                                                     static_cast<int>(renderWidth),
                                                     static_cast<int>(renderHeight));
            Require(rendered == (view.HasImage() ? 1 : 0), "the render's result and its picture disagree");
            CheckBlocks(view.HasImage());

            // Each tile once at most, and none outside the chart's grid.
            const std::int64_t columns = GridCount(chartWidth, tileWidth);
            const std::int64_t rows = GridCount(chartHeight, tileHeight);
            std::set<std::pair<int, int>> asked;
            for (const auto& tile : FakeChart::TileRequests()) {
                Require(tile.first >= 1 && tile.first <= columns && tile.second >= 1 &&
                            tile.second <= rows,
                        "a tile outside the chart's grid was asked for");
                Require(asked.insert(tile).second, "a tile was asked for twice");
            }

            if (rendered == 1) {
                if (zoom == 50) view.HalveImage();
                if (zoom == 200) view.DoubleImage();
                CheckBlocks(true);
                view.SaveJpeg(jpegPath.c_str());
                CheckBlocks(false);
                // The picture the save hands on has the size asked for, or,
                // when the zoom's copy could not be had, the render's.
                const std::int64_t zoomedWidth =
                    zoom == 50 ? renderWidth / 2 : zoom == 200 ? renderWidth * 2 : renderWidth;
                const std::int64_t zoomedHeight =
                    zoom == 50 ? renderHeight / 2 : zoom == 200 ? renderHeight * 2 : renderHeight;
                for (const FakeJpeg::SaveCall& save : FakeJpeg::Saves()) {
                    Require(save.readable, "the JPEG library was given a block it cannot read");
                    const DibHeader header = ReadDibHeader(save.block.data());
                    Require((header.biWidth == renderWidth && header.biHeight == renderHeight) ||
                                (header.biWidth == zoomedWidth && header.biHeight == zoomedHeight),
                            "the picture is not the size asked for");
                }
            }
            view.CloseChart();
        }
    }
    CheckBlocks(false);
    Require(FakeChart::OpenChartCount() == 0, "a chart was left open");
    Require(FakeChart::MisuseCount() == 0, "the chart library's double saw misuse");
    return 0;
}
