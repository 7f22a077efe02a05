// The fixture of the chart library's tests on GDAL: tiny charts of every
// kind written once per suite, helpers for the seven calls, and a check
// after each test that no block is left allocated or locked.
#ifndef TESSERIN_CHART_LIBRARY_TESTS_PLANIMO_GDAL_FIXTURE_H
#define TESSERIN_CHART_LIBRARY_TESTS_PLANIMO_GDAL_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>

#include "dib_layout.h"
#include "memory_test_mode.h"
#include "planimo.h"
#include "test_charts.h"

// A result of 0 or less means the chart opened, and the test must then close the handle. Above 0
// it was refused.
struct OpenedChart {
    int result = -99;
    PlanimoChart handle = 0;
    ChartInfo* info = nullptr;
};

// Set-up comes before the open, and the after-open call is made only for a chart that opened. The
// handle stays open for the caller.
inline OpenedChart Open(const std::string& path) {
    OpenedChart chart;
    PlanimoSetUp(3, 0);
    chart.result = PlanimoOpen(path.c_str(), &chart.handle, &chart.info, 1);
    if (chart.result <= 0) PlanimoAfterOpen(chart.handle, 0, 1);
    return chart;
}

inline ChartConversion PixelToGeo(const ChartInfo* info, double x, double y) {
    // The struct takes y before x: x 10 and y 20 are stored as {0, 0, 20, 10}.
    ChartConversion conversion{0.0, 0.0, y, x};
    PlanimoPixelToGeo(&conversion, info, 1);
    return conversion;
}

inline ChartConversion GeoToPixel(const ChartInfo* info, double latitude, double longitude) {
    ChartConversion conversion{latitude, longitude, 0.0, 0.0};
    PlanimoGeoToPixel(&conversion, info, 1);
    return conversion;
}

// Holds a tile block and its lock for a test's checks.
class CTile {
public:
    // The lock is taken once and held for the life of the object, so the pointer from Bytes()
    // stays usable until then. A refused tile leaves both members null.
    CTile(PlanimoChart chart, int column, int row) : block_(PlanimoTile(chart, column, row, 1)) {
        if (block_ != nullptr) bytes_ = static_cast<const unsigned char*>(GlobalLock(block_));
    }
    // Unlocking comes before freeing. The block is the caller's and not the chart's, so tests may
    // close the chart while a CTile still exists.
    ~CTile() {
        if (block_ == nullptr) return;
        GlobalUnlock(block_);
        GlobalFree(block_);
    }
    // A copy would unlock and free the same block a second time.
    CTile(const CTile&) = delete;
    CTile& operator=(const CTile&) = delete;
    bool Delivered() const { return bytes_ != nullptr; }
    const unsigned char* Bytes() const { return bytes_; }
    HGLOBAL Block() const { return block_; }
    // Bytes are null for a refused tile, so a test asserts Delivered() before asking for a pixel.
    std::array<unsigned char, 3> Pixel(int x, int y) const { return TilePixel(bytes_, x, y); }

private:
    HGLOBAL block_;
    const unsigned char* bytes_ = nullptr;
};

// Starts at the highest byte and shifts down to the first: 0x40 0x01 gives (0x01 << 8) | 0x40 =
// 320. At most 4 bytes fit the result.
inline std::uint32_t LittleEndian(const unsigned char* at, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | at[i];
    return value;
}

inline const std::array<unsigned char, 3> White = {255, 255, 255};

// The charts are shared by all tests of the suite, so a test that changes a file on disk writes
// one of its own.
class PlanimoGdal : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        GDALAllRegister();
        dir_ = new CTempDir;
        WriteChart(Path("rgb.tif"), ChartSpec{});

        ChartSpec paletted;
        paletted.bands = 1;
        paletted.palette = true;
        // 400 x 300 leaves 80 columns and 60 rows for tile (2, 2), whose last chart pixel is (79,
        // 59).
        paletted.width = 400;
        paletted.height = 300;
        WriteChart(Path("palette.tif"), paletted);

        ChartSpec grey;
        grey.bands = 1;
        // 333 x 250 leaves 13 columns and 10 rows for tile (2, 2), so its last chart pixel is (12,
        // 9).
        grey.width = 333;
        grey.height = 250;
        WriteChart(Path("grey.tif"), grey);
        grey.bands = 2;
        WriteChart(Path("grey-alpha.tif"), grey);

        ChartSpec rgba;
        rgba.bands = 4;
        // Tile column 2 holds only 10 chart columns, so white starts at x 10 there.
        rgba.width = 330;
        rgba.height = 250;
        WriteChart(Path("rgba.tif"), rgba);

        // World Mercator, 1 km pixels, its top-left corner at 20 km east and
        // 6000 km north.
        ChartSpec mercator;
        mercator.epsg = 3395;
        mercator.width = 400;
        mercator.height = 300;
        mercator.geoTransform = {20000.0, 1000.0, 0.0, 6000000.0, 0.0, -1000.0};
        WriteChart(Path("mercator.tif"), mercator);

        // Control points only, on the plane lon = 20 + x / 500, lat = 60 - y / 1000.
        ChartSpec controlled;
        controlled.width = 400;
        controlled.height = 300;
        controlled.geoTransform.clear();
        const double points[][2] = {{0, 0}, {400, 0}, {0, 300}, {400, 300}, {200, 150}};
        for (const auto& point : points) {
            GDAL_GCP gcp{};
            // The structs in the list hold only this pointer, and a string literal lives as long
            // as the program.
            gcp.pszId = const_cast<char*>("");
            gcp.pszInfo = const_cast<char*>("");
            gcp.dfGCPPixel = point[0];
            gcp.dfGCPLine = point[1];
            // The corner (400, 300) lands on longitude 20.8 and latitude 59.7.
            gcp.dfGCPX = 20.0 + point[0] / 500.0;
            gcp.dfGCPY = 60.0 - point[1] / 1000.0;
            controlled.gcps.push_back(gcp);
        }
        WriteChart(Path("gcps.tif"), controlled);

        ChartSpec plain;
        plain.driver = "PNG";
        plain.epsg = 0;
        plain.geoTransform.clear();
        plain.width = 64;
        plain.height = 48;
        WriteChart(Path("plain.png"), plain);

        // A geotransform in units of no known system: nothing to convert.
        ChartSpec unknownSystem;
        unknownSystem.epsg = 0;
        unknownSystem.width = 64;
        unknownSystem.height = 48;
        WriteChart(Path("no-crs.tif"), unknownSystem);

        ChartSpec deep;
        deep.type = GDT_UInt16;
        deep.width = 64;
        deep.height = 48;
        WriteChart(Path("deep.tif"), deep);

        std::ofstream(Path("notes.txt")) << "not a chart\n";
        // A directory with a chart's name exists on disk but is no regular file.
        mkdir(Path("folder.tif").c_str(), 0700);
    }

    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // Clears the counts so that TearDown judges this test alone.
    void SetUp() override { FakeMemory::Reset(); }

    // Runs after the test body's local CTile objects are gone, so a block still counted here was
    // really left behind.
    void TearDown() override {
        EXPECT_EQ(0, FakeMemory::LockedCount()) << "blocks left locked";
        EXPECT_EQ(0, FakeMemory::LiveCount()) << "blocks leaked";
        EXPECT_EQ(0, FakeMemory::MisuseCount()) << "stale or double-freed handles";
    }

    // Usable only between the suite's set-up and tear-down, since dir_ is null outside them.
    static std::string Path(const std::string& name) { return dir_->Path(name); }

    // Being inline, it is one object even when several test files of a program include this
    // header.
    inline static CTempDir* dir_ = nullptr;
};

#endif  // TESSERIN_CHART_LIBRARY_TESTS_PLANIMO_GDAL_FIXTURE_H
