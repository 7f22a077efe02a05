// Requests on many threads at once, each with its own handles, give exactly
// what one request at a time gives: in steady use, in bursts of threads
// released together on one chart, and while the chart or a side file of it is
// replaced on disk, when each request gets one version whole. Run under
// ThreadSanitizer as well.
#include "planimo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "gdal_chart.h"
#include "gdal_chart_tile.h"
#include "memory_test_mode.h"
#include "start_gate.h"
#include "test_charts.h"

namespace {

// Everything a request-like sequence gets back from the library.
struct RequestResult {
    // A refused open leaves the other members empty, so two refusals with the same result compare
    // equal.
    int opened = -1;
    std::vector<double> numbers;  // ChartInfo, then every conversion's outputs
    std::vector<std::vector<unsigned char>> tiles;
};

// The sizes are compared before memcmp, so it does not read past the end of the shorter vector.
// Comparing bytes is stricter than comparing doubles: 0.0 and -0.0 differ here, while two NaNs
// with the same bits match.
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
    // A result above 0 is a refusal, so the function returns before info is read.
    if (result.opened > 0) return result;
    PlanimoAfterOpen(chart, 0, 1);
    const double width = info->pixelWidth;
    const double height = info->pixelHeight;
    // These four values start the list. The corners add eight and the centre four, so an opened
    // chart gives 16 numbers.
    result.numbers = {width, height, static_cast<double>(info->tileWidth),
                      static_cast<double>(info->tileHeight)};
    const double corners[][2] = {{0, 0}, {width, 0}, {0, height}, {width, height}};
    for (const auto& corner : corners) {
        // A corner holds x and then y, but the conversion takes y before x after its two
        // geographic values. The corner {width, 0} thus becomes {0, 0, 0, width}.
        ChartConversion conversion{0.0, 0.0, corner[1], corner[0]};
        PlanimoPixelToGeo(&conversion, info, 1);
        result.numbers.push_back(conversion.latitude);
        result.numbers.push_back(conversion.longitude);
    }
    // On a chart of 700 x 500 this is y 250.25 and x 349.5. Both calls work on the same struct, so
    // the way back starts from the latitude and longitude the first call wrote, and the pixel
    // values kept below are those the round trip left.
    ChartConversion centre{0.0, 0.0, height / 2 + 0.25, width / 2 - 0.5};
    PlanimoPixelToGeo(&centre, info, 1);
    PlanimoGeoToPixel(&centre, info, 1);
    for (double value : {centre.latitude, centre.longitude, centre.pixelX, centre.pixelY}) {
        result.numbers.push_back(value);
    }
    // Tiles count from 1. A chart of 700 x 500 in tiles of 320 x 240 has three columns, and the
    // third holds only 60 chart columns, so the window also covers tiles padded past the right
    // edge.
    for (int row = 1; row <= 2; ++row) {
        for (int column = 1; column <= 3; ++column) {
            HGLOBAL tile = PlanimoTile(chart, column, row, 1);
            if (tile == nullptr) {
                // An empty entry keeps the place of a tile that was not delivered. The later tiles
                // stay at their index, and the missing one shows up as a difference.
                result.tiles.emplace_back();
                continue;
            }
            const auto* bytes = static_cast<const unsigned char*>(GlobalLock(tile));
            // The bytes are copied while the block is locked, so the result can outlive it. The
            // block is then unlocked and freed here, which the tests' checks of live and locked
            // blocks depend on.
            result.tiles.emplace_back(bytes, bytes + GlobalSize(tile));
            GlobalUnlock(tile);
            GlobalFree(tile);
        }
    }
    // The close comes last because info and the tiles are only served while the handle is open.
    PlanimoClose(chart);
    return result;
}

// Two charts are read once each on a single thread for the expected results, then 8 threads make
// 25 requests each, 200 in all, against them.
TEST(PlanimoThreads, ConcurrentRequestsMatchSerialOnes) {
    GDALAllRegister();
    FakeMemory::Reset();
    CTempDir dir;
    const std::string paths[2] = {dir.Path("geographic.tif"), dir.Path("mercator.tif")};
    WriteChart(paths[0], ChartSpec{});
    ChartSpec mercator;
    mercator.epsg = 3395;
    mercator.patternShift = 3;
    mercator.geoTransform = {20000.0, 1000.0, 0.0, 6000000.0, 0.0, -1000.0};
    WriteChart(paths[1], mercator);

    const RequestResult expected[2] = {RunRequest(paths[0]), RunRequest(paths[1])};
    ASSERT_EQ(0, expected[0].opened);
    ASSERT_EQ(0, expected[1].opened);
    // If both charts gave the same result, a request answered with the other chart's data would go
    // unnoticed.
    ASSERT_FALSE(expected[0] == expected[1]);

    constexpr int ThreadCount = 8;
    constexpr int RequestsPerThread = 25;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < RequestsPerThread; ++i) {
                // Neighbouring threads start on different charts and each thread alternates:
                // thread 0 reads charts 0, 1, 0 while thread 1 reads 1, 0, 1. Both charts are
                // therefore in use together.
                const int which = (t + i) % 2;
                if (!(RunRequest(paths[which]) == expected[which])) ++mismatches;
            }
        });
    }
    // The block counts below mean something only after the join, since a running request may still
    // hold a tile.
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(0, mismatches.load());
    EXPECT_EQ(0, FakeMemory::LiveCount());
    EXPECT_EQ(0, FakeMemory::LockedCount());
    EXPECT_EQ(0, FakeMemory::MisuseCount());
}

// Each round starts 12 threads behind a gate and lets them go together, so their opens of the same
// chart fall as close to each other as possible. Three rounds of two requests per thread make 72
// requests.
TEST(PlanimoThreads, BurstsOnOneChartGiveEveryoneTheSerialAnswers) {
    GDALAllRegister();
    FakeMemory::Reset();
    CTempDir dir;
    const std::string path = dir.Path("burst.tif");
    ChartSpec spec;
    spec.epsg = 3395;
    spec.geoTransform = {20000.0, 1000.0, 0.0, 6000000.0, 0.0, -1000.0};
    spec.blockSize = 128;
    WriteChart(path, spec);
    // Opened once before, as a server has seen the chart before a burst.
    const RequestResult expected = RunRequest(path);
    ASSERT_EQ(0, expected.opened);

    constexpr int ThreadCount = 12;
    constexpr int Rounds = 3;
    std::atomic<int> mismatches{0};
    for (int round = 0; round < Rounds; ++round) {
        // Each round needs a gate of its own that starts closed. It is declared outside the
        // threads that refer to it, and they are joined before it goes out of scope.
        CStartGate gate;
        std::vector<std::thread> threads;
        for (int t = 0; t < ThreadCount; ++t) {
            threads.emplace_back([&] {
                gate.Wait();
                if (!(RunRequest(path) == expected)) ++mismatches;
                // The second request follows without waiting, so it can run while other threads
                // are still opening or closing the chart.
                if (!(RunRequest(path) == expected)) ++mismatches;
            });
        }
        gate.Open();
        for (std::thread& thread : threads) thread.join();
    }
    EXPECT_EQ(0, mismatches.load());
    EXPECT_EQ(0, FakeMemory::LiveCount());
    EXPECT_EQ(0, FakeMemory::LockedCount());
    EXPECT_EQ(0, FakeMemory::MisuseCount());
}

// The copies of one version's transformation, and its tiles, asked for on
// many threads at once, beyond any charts kept ready.
TEST(PlanimoThreads, ChartsOfOneVersionOpenedAtOnceConvertAndCutAlike) {
    GDALAllRegister();
    FakeMemory::Reset();
    CTempDir dir;
    const std::string path = dir.Path("version.tif");
    ChartSpec spec;
    spec.epsg = 3395;
    spec.geoTransform = {20000.0, 1000.0, 0.0, 6000000.0, 0.0, -1000.0};
    WriteChart(path, spec);
    FileIdentity identity{};
    bool isRegular = false;
    ReadFileIdentity(path.c_str(), identity, isRegular);
    std::unique_ptr<CGdalChart> first;
    ASSERT_TRUE(CGdalChart::Open(path, identity, first).IsOk());

    // Every thread converts these and cuts these tiles; a serial run says
    // what they must give.
    const double points[][2] = {{0, 0}, {700, 500}, {123.25, 45.5}};
    // Each point gives four values whatever the chart returns, so the three points make 12 doubles
    // in a fixed order. Each point goes to geographic values and back, and the way back uses the
    // result of the way there.
    const auto convert = [&](CGdalChart& chart) {
        std::vector<double> out;
        for (const auto& point : points) {
            double latitude, longitude, x, y;
            chart.PixelToGeo(point[0], point[1], latitude, longitude);
            chart.GeoToPixel(latitude, longitude, x, y);
            out.insert(out.end(), {latitude, longitude, x, y});
        }
        return out;
    };
    // The row is fixed at 2 and only the column varies. An undelivered tile comes back as an empty
    // vector.
    const auto cut = [](CGdalChart& chart, int column) {
        HGLOBAL tile = ReadChartTile(chart, column, 2);
        if (tile == nullptr) return std::vector<unsigned char>();
        const auto* bytes = static_cast<const unsigned char*>(GlobalLock(tile));
        std::vector<unsigned char> copy(bytes, bytes + GlobalSize(tile));
        GlobalUnlock(tile);
        GlobalFree(tile);
        return copy;
    };
    const std::vector<double> expected = convert(*first);
    const std::vector<unsigned char> expectedTiles[2] = {cut(*first, 1), cut(*first, 2)};
    // Without this check, a cut that fails every time would compare equal to an expected tile that
    // is itself empty.
    ASSERT_FALSE(expectedTiles[0].empty());

    constexpr int ThreadCount = 12;
    std::atomic<int> mismatches{0};
    CStartGate gate;
    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; ++t) {
        threads.emplace_back([&, t] {
            gate.Wait();
            for (int i = 0; i < 3; ++i) {
                std::unique_ptr<CGdalChart> chart;
                // All threads read the source of the first chart, which stays open until they are
                // joined. Each pass owns its own chart and drops it at the end of the pass, so up
                // to 12 exist beside the first.
                if (!CGdalChart::OpenAnother(first->Source(), chart).IsOk()) {
                    ++mismatches;
                    continue;
                }
                const std::vector<double> got = convert(*chart);
                // No size check is needed, since convert gives the same number of values for every
                // chart.
                if (std::memcmp(got.data(), expected.data(), expected.size() * sizeof(double)) != 0) {
                    ++mismatches;
                }
                // The same index picks the column and its expected tile: thread 0 on pass 1 cuts
                // column 2 and compares it with expectedTiles[1].
                if (cut(*chart, 1 + (t + i) % 2) != expectedTiles[(t + i) % 2]) ++mismatches;
            }
        });
    }
    gate.Open();
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(0, mismatches.load());
    first.reset();
    EXPECT_EQ(0, FakeMemory::LiveCount());
    EXPECT_EQ(0, FakeMemory::LockedCount());
}

// Replaces whole files by renaming a copy over them, as a chart is
// published.
void PutInPlace(const std::string& from, const std::string& to, const std::string& scratch) {
    // Overwriting is allowed because scratch may be left over from an earlier step that wrote it
    // without renaming it.
    std::filesystem::copy_file(from, scratch, std::filesystem::copy_options::overwrite_existing);
    // The rename swaps the name in one step, so an open finds the old file or the new one, not a
    // half-written copy. Both paths must be on the same file system. A failed assertion returns
    // from this helper only, and the caller carries on.
    ASSERT_EQ(0, std::rename(scratch.c_str(), to.c_str()));
}

// The results of each state of the files are taken first, while nothing changes. Then six readers
// run against one writer, and each request must match one of the two states the writer switches
// between.
TEST(PlanimoThreads, ChartReplacedWhileReadGivesEachRequestOneVersionWhole) {
    GDALAllRegister();
    FakeMemory::Reset();
    CTempDir dir;
    const std::string live = dir.Path("live.tif");
    const std::string scratch = dir.Path("scratch-copy");
    const std::string versionA = dir.Path("a.source");
    const std::string versionB = dir.Path("b.source");
    ChartSpec a;
    a.blockSize = 128;
    WriteChart(versionA, a);
    ChartSpec b = a;
    b.patternShift = 5;
    b.geoTransform = {11.0, 0.001, 0.0, 51.0, 0.0, -0.001};
    WriteChart(versionB, b);
    // A side file that moves the chart's georeferencing, for the second part.
    const std::string aux = live + ".aux.xml";
    const std::string auxText =
        "<PAMDataset><GeoTransform>30.0, 0.002, 0.0, 40.0, 0.0, -0.002</GeoTransform></PAMDataset>\n";

    PutInPlace(versionB, live, scratch);
    const RequestResult expectedB = RunRequest(live);
    // The temporary stream closes at the end of this statement, so the text is complete on disk
    // before the rename makes it visible as the side file.
    std::ofstream(scratch) << auxText;
    ASSERT_EQ(0, std::rename(scratch.c_str(), aux.c_str()));
    const RequestResult expectedBWithAux = RunRequest(live);
    std::remove(aux.c_str());
    PutInPlace(versionA, live, scratch);
    const RequestResult expectedA = RunRequest(live);
    ASSERT_EQ(0, expectedA.opened);
    // Each part of the test compares against one of these pairs, and only a pair that differs can
    // reveal a request that mixes the two.
    ASSERT_FALSE(expectedA == expectedB);
    ASSERT_FALSE(expectedB == expectedBWithAux);

    // First the chart itself is replaced, then a side file comes and goes.
    enum class Change { Chart, SideFile };
    for (Change change : {Change::Chart, Change::SideFile}) {
        SCOPED_TRACE(change == Change::Chart ? "chart replaced" : "side file appears and goes");
        // B, and what the change makes of it.
        const RequestResult& changed = change == Change::Chart ? expectedA : expectedBWithAux;
        if (change == Change::SideFile) PutInPlace(versionB, live, scratch);
        std::atomic<bool> done{false};
        std::atomic<int> mismatches{0};
        std::atomic<int> requests{0};
        // Only the writer touches scratch while it runs. The main thread uses that path before
        // starting it and after joining it.
        std::thread writer([&] {
            for (int i = 0; !done.load(); ++i) {
                if (change == Change::Chart) {
                    PutInPlace(i % 2 == 0 ? versionA : versionB, live, scratch);
                } else if (i % 2 == 0) {
                    std::ofstream(scratch) << auxText;
                    std::rename(scratch.c_str(), aux.c_str());
                } else {
                    std::remove(aux.c_str());
                }
                std::this_thread::yield();
            }
        });
        std::vector<std::thread> readers;
        for (int t = 0; t < 6; ++t) {
            readers.emplace_back([&] {
                for (int i = 0; i < 15; ++i) {
                    const RequestResult result = RunRequest(live);
                    // Numbers from one version with tiles from the other match neither result, so
                    // a mixture counts as a mismatch.
                    if (!(result == expectedB) && !(result == changed)) ++mismatches;
                    ++requests;
                }
            });
        }
        for (std::thread& reader : readers) reader.join();
        // The flag is set only after the readers have finished, so the files keep changing for as
        // long as requests are made.
        done = true;
        // The writer can stop after either kind of step, so the files are put into a known state
        // again before the last two checks.
        writer.join();
        EXPECT_EQ(0, mismatches.load());
        // Six readers with 15 requests each make 90.
        EXPECT_EQ(90, requests.load());
        // Once the files are still, a request sees them as they are.
        PutInPlace(change == Change::Chart ? versionA : versionB, live, scratch);
        std::ofstream(scratch) << auxText;
        if (change == Change::SideFile) {
            ASSERT_EQ(0, std::rename(scratch.c_str(), aux.c_str()));
        }
        EXPECT_TRUE(RunRequest(live) == changed);
        // When only the chart was replaced there is no side file to remove, and the result of this
        // call is ignored.
        std::remove(aux.c_str());
        PutInPlace(versionB, live, scratch);
        EXPECT_TRUE(RunRequest(live) == expectedB);
    }
    EXPECT_EQ(0, FakeMemory::LiveCount());
    EXPECT_EQ(0, FakeMemory::LockedCount());
    EXPECT_EQ(0, FakeMemory::MisuseCount());
}

}  // namespace
