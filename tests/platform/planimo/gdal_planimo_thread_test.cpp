// Requests on many threads at once, each with its own handles, give exactly
// what one request at a time gives. Run under ThreadSanitizer as well.
#include "planimo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "memory_test_mode.h"
#include "test_charts.h"

namespace {

// Everything a request-like sequence gets back from the library.
struct RequestResult {
    // A positive value means the open failed. RunRequest then leaves numbers and tiles empty, so
    // two failures with the same code compare equal.
    int opened = -1;
    std::vector<double> numbers;  // ChartInfo, then every conversion's outputs
    std::vector<std::vector<unsigned char>> tiles;
};

// The sizes are compared first because memcmp reads a's length from both vectors. Comparing bytes
// lets a NaN match the same NaN, which == on doubles would not, and tells 0.0 from -0.0.
bool operator==(const RequestResult& a, const RequestResult& b) {
    // Bit for bit: the same chart converts the same way on any thread.
    return a.opened == b.opened && a.numbers.size() == b.numbers.size() &&
           std::memcmp(a.numbers.data(), b.numbers.data(), a.numbers.size() * sizeof(double)) == 0 &&
           a.tiles == b.tiles;
}

// The library calls of one tag request: set-up, open, after-open, the four
// corners, the centre there and back, the tiles of a window, close.
RequestResult RunRequest(const std::string& path) {
    RequestResult result;
    PlanimoChart chart = 0;
    ChartInfo* info = nullptr;
    PlanimoSetUp(3, 0);
    result.opened = PlanimoOpen(path.c_str(), &chart, &info, 1);
    // Only a positive result ends the request here, with nothing to close; zero and negative
    // results go on and use info.
    if (result.opened > 0) return result;
    PlanimoAfterOpen(chart, 0, 1);
    const double width = info->pixelWidth;
    const double height = info->pixelHeight;
    result.numbers = {width, height, static_cast<double>(info->tileWidth),
                      static_cast<double>(info->tileHeight)};
    const double corners[][2] = {{0, 0}, {width, 0}, {0, height}, {width, height}};
    for (const auto& corner : corners) {
        // The fields run latitude, longitude, then y before x, so the corner's two numbers go in
        // swapped.
        ChartConversion conversion{0.0, 0.0, corner[1], corner[0]};
        PlanimoPixelToGeo(&conversion, info, 1);
        result.numbers.push_back(conversion.latitude);
        result.numbers.push_back(conversion.longitude);
    }
    // On a chart of 700 x 500 this is x 349.5, y 250.25, a point off the whole pixels. The second
    // call reads the latitude and longitude the first one left in the same struct and overwrites
    // its pixel fields, so the rounding of the way there and back is compared too.
    ChartConversion centre{0.0, 0.0, height / 2 + 0.25, width / 2 - 0.5};
    PlanimoPixelToGeo(&centre, info, 1);
    PlanimoGeoToPixel(&centre, info, 1);
    for (double value : {centre.latitude, centre.longitude, centre.pixelX, centre.pixelY}) {
        result.numbers.push_back(value);
    }
    // Three columns by two rows: the whole grid of a 700 x 500 chart in tiles of 256 x 256, and
    // the upper two of three rows in tiles of 320 x 240.
    for (int row = 1; row <= 2; ++row) {
        for (int column = 1; column <= 3; ++column) {
            HGLOBAL tile = PlanimoTile(chart, column, row, 1);
            if (tile == nullptr) {
                // A refused tile keeps its place as an empty entry, so tile (column, row) stays at
                // index (row - 1) * 3 + column - 1 and a missing tile cannot pass for its
                // neighbour.
                result.tiles.emplace_back();
                continue;
            }
            const auto* bytes = static_cast<const unsigned char*>(GlobalLock(tile));
            // Copies the whole block, header and row padding included, before the block is
            // unlocked and freed.
            result.tiles.emplace_back(bytes, bytes + GlobalSize(tile));
            GlobalUnlock(tile);
            GlobalFree(tile);
        }
    }
    PlanimoClose(chart);
    return result;
}

TEST(PlanimoThreads, ConcurrentRequestsMatchSerialOnes) {
    GDALAllRegister();
    FakeMemory::Reset();
    CTempDir dir;
    const std::string paths[2] = {dir.Path("geographic.tif"), dir.Path("mercator.tif")};
    WriteChart(paths[0], ChartSpec{});
    // Differs from the first chart in projection, pixels and position, so an answer taken from the
    // wrong chart shows in the numbers as well as in the tiles.
    ChartSpec mercator;
    mercator.epsg = 3395;
    mercator.patternShift = 3;
    mercator.geoTransform = {20000.0, 1000.0, 0.0, 6000000.0, 0.0, -1000.0};
    WriteChart(paths[1], mercator);

    // The expected answers come from this thread alone, before any other starts. They must differ
    // from each other, or a mix-up of the two charts would go unnoticed.
    const RequestResult expected[2] = {RunRequest(paths[0]), RunRequest(paths[1])};
    ASSERT_EQ(0, expected[0].opened);
    ASSERT_EQ(0, expected[1].opened);
    ASSERT_FALSE(expected[0] == expected[1]);

    constexpr int ThreadCount = 8;
    constexpr int RequestsPerThread = 25;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < RequestsPerThread; ++i) {
                // Neighbouring threads start on different charts and each one alternates: thread 0
                // asks for 0, 1, 0 and thread 1 for 1, 0, 1. Both charts are thus in use at once
                // throughout.
                const int which = (t + i) % 2;
                if (!(RunRequest(paths[which]) == expected[which])) ++mismatches;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(0, mismatches.load());
    // The counts mean something only after the joins, since running requests hold live and locked
    // blocks.
    EXPECT_EQ(0, FakeMemory::LiveCount());
    EXPECT_EQ(0, FakeMemory::LockedCount());
    EXPECT_EQ(0, FakeMemory::MisuseCount());
}

}  // namespace
