// The chart library on GDAL, through its seven calls, over tiny charts
// written for the test.
#include "planimo.h"

#include <gtest/gtest.h>
#include <cpl_conv.h>
#include <cpl_vsi.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>

#include "dib_layout.h"
#include "memory_test_mode.h"
#include "test_charts.h"

namespace {

// Counts connections to a local port, closing each at once.
class CConnectionCounter {
public:
    // The thread starts last because it uses listener_ at once. The socket already listens by
    // then, so a connection made right after construction is queued and not refused.
    CConnectionCounter() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        // The zeroed address leaves the port at 0, which makes bind pick a free one; getsockname
        // then reads back which it was, for Url.
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 8);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // The thread sits in accept until a connection comes. The loop has no stop flag: a failing
        // accept is its only way out, and the destructor brings that about.
        thread_ = std::thread([this] {
            for (;;) {
                const int connection = accept(listener_, nullptr, nullptr);
                if (connection < 0) return;
                ++count_;
                close(connection);
            }
        });
    }
    // The order matters: shutdown wakes the blocked accept with an error, join waits for the
    // thread to leave, and only then is the descriptor closed. Closing first could hand its number
    // to another file while the thread still uses it.
    ~CConnectionCounter() {
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    std::string Url(const std::string& name) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
    }
    int Count() const { return count_; }

private:
    int listener_;
    int port_ = 0;
    // Atomic because the accepting thread adds to it while the test thread reads it.
    std::atomic<int> count_{0};
    std::thread thread_;
};

// The starting result of -99 is none of the codes the tests expect, so a value that was never set
// cannot pass for a success or a refusal.
struct OpenedChart {
    int result = -99;
    PlanimoChart handle = 0;
    ChartInfo* info = nullptr;
};

// Goes through the calls in order: set up, open, then the after-open step, which is left out when
// the result is positive, as it is for a refused chart. The caller has to close the handle when
// the result is 0.
OpenedChart Open(const std::string& path) {
    OpenedChart chart;
    PlanimoSetUp(3, 0);
    chart.result = PlanimoOpen(path.c_str(), &chart.handle, &chart.info, 1);
    if (chart.result <= 0) PlanimoAfterOpen(chart.handle, 0, 1);
    return chart;
}

// The pixel fields stand in the order y, x, as latitude comes before longitude, so the arguments
// are swapped here. The two zeros are where the call puts its answer.
ChartConversion PixelToGeo(const ChartInfo* info, double x, double y) {
    ChartConversion conversion{0.0, 0.0, y, x};
    PlanimoPixelToGeo(&conversion, info, 1);
    return conversion;
}

// The same structure the other way round: the geographic pair goes in and the call fills the last
// two fields. Tests read those by name, so the y-before-x order stays hidden here.
ChartConversion GeoToPixel(const ChartInfo* info, double latitude, double longitude) {
    ChartConversion conversion{latitude, longitude, 0.0, 0.0};
    PlanimoGeoToPixel(&conversion, info, 1);
    return conversion;
}

// Holds a tile block and its lock for a test's checks.
class CTile {
public:
    // A refused tile leaves bytes_ null, and so does a lock that fails; Delivered reports both.
    // Check it before calling Pixel or reading Bytes.
    CTile(PlanimoChart chart, int column, int row) : block_(PlanimoTile(chart, column, row, 1)) {
        if (block_ != nullptr) bytes_ = static_cast<const unsigned char*>(GlobalLock(block_));
    }
    // Unlock comes before free, and a block that was allocated is freed even if its lock failed.
    // TearDown counts locked and live blocks, so skipping either step fails the test.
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
    std::array<unsigned char, 3> Pixel(int x, int y) const { return TilePixel(bytes_, x, y); }

private:
    HGLOBAL block_;
    const unsigned char* bytes_ = nullptr;
};

// Starts at the last byte, which is the most significant: the bytes 24, 0 give 0 first and then
// 24. Up to four bytes fit the result.
std::uint32_t LittleEndian(const unsigned char* at, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | at[i];
    return value;
}

const std::array<unsigned char, 3> White = {255, 255, 255};

class PlanimoGdal : public ::testing::Test {
protected:
    // Writes the charts once for all tests, which only read them. A test that cuts or replaces a
    // chart writes one of its own under another name.
    static void SetUpTestSuite() {
        GDALAllRegister();
        dir_ = new CTempDir;
        // The default spec carries much of the suite: 700 x 500 RGB pixels in EPSG:4326. Changing
        // it shifts the numbers expected in many tests below.
        WriteChart(Path("rgb.tif"), ChartSpec{});

        // 400 x 300 takes two tiles each way; the second ones hold 80 columns and 60 rows, so the
        // chart's last pixel is (79, 59) in tile (2, 2).
        ChartSpec paletted;
        paletted.bands = 1;
        paletted.palette = true;
        paletted.width = 400;
        paletted.height = 300;
        WriteChart(Path("palette.tif"), paletted);

        // 333 x 250 leaves 13 columns and 10 rows for tile (2, 2). Neither side is a multiple of
        // 4, so a row length mixed up with a padded one would show.
        ChartSpec grey;
        grey.bands = 1;
        grey.width = 333;
        grey.height = 250;
        WriteChart(Path("grey.tif"), grey);
        grey.bands = 2;
        WriteChart(Path("grey-alpha.tif"), grey);

        // 330 columns leave just 10 for the second tile, which puts the edge to white at its x =
        // 10.
        ChartSpec rgba;
        rgba.bands = 4;
        rgba.width = 330;
        rgba.height = 250;
        WriteChart(Path("rgba.tif"), rgba);

        // World Mercator, 1 km pixels, its top-left corner at 20 km east and
        // 6000 km north.
        ChartSpec mercator;
        mercator.epsg = 3395;
        mercator.width = 400;
        mercator.height = 300;
        // GDAL's order: x of the corner, pixel width, rotation, y of the corner, rotation, pixel
        // height. The height is negative because rows run south while northings grow north.
        mercator.geoTransform = {20000.0, 1000.0, 0.0, 6000000.0, 0.0, -1000.0};
        WriteChart(Path("mercator.tif"), mercator);

        // Control points only, on the plane lon = 20 + x / 500, lat = 60 - y / 1000.
        ChartSpec controlled;
        controlled.width = 400;
        controlled.height = 300;
        // Without a geotransform the control points are all there is to place this chart.
        controlled.geoTransform.clear();
        // The four corners and the centre. The last corner, (400, 300), gets longitude 20.8 and
        // latitude 59.7.
        const double points[][2] = {{0, 0}, {400, 0}, {0, 300}, {400, 300}, {200, 150}};
        for (const auto& point : points) {
            GDAL_GCP gcp{};
            // The text fields of GDAL_GCP are plain char pointers, so the literals need a cast.
            // Literals live as long as the program, so the copies kept in the spec stay valid.
            gcp.pszId = const_cast<char*>("");
            gcp.pszInfo = const_cast<char*>("");
            gcp.dfGCPPixel = point[0];
            gcp.dfGCPLine = point[1];
            gcp.dfGCPX = 20.0 + point[0] / 500.0;
            gcp.dfGCPY = 60.0 - point[1] / 1000.0;
            controlled.gcps.push_back(gcp);
        }
        WriteChart(Path("gcps.tif"), controlled);

        // Neither a coordinate system nor a geotransform: the file is a good image, but it gives
        // no way to latitude and longitude, so opening it returns 2.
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

        // Well georeferenced but 16 bits a sample, so the refusal can only come from the band
        // type.
        ChartSpec deep;
        deep.type = GDT_UInt16;
        deep.width = 64;
        deep.height = 48;
        WriteChart(Path("deep.tif"), deep);

        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before a test opens it.
        std::ofstream(Path("notes.txt")) << "not a chart\n";
        // A directory with a chart's extension, to show that the kind of file is looked at and not
        // just its name.
        mkdir(Path("folder.tif").c_str(), 0700);
    }

    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // The counts belong to the whole process; resetting them keeps one test's leftover blocks out
    // of the next test's result.
    void SetUp() override { FakeMemory::Reset(); }

    // Runs after the test body has returned, so the tiles declared there are already unlocked and
    // freed, and what is still counted was really left behind.
    void TearDown() override {
        EXPECT_EQ(0, FakeMemory::LockedCount()) << "blocks left locked";
        EXPECT_EQ(0, FakeMemory::LiveCount()) << "blocks leaked";
        EXPECT_EQ(0, FakeMemory::MisuseCount()) << "stale or double-freed handles";
    }

    // Valid only between the suite's set-up and tear-down, while dir_ points to the directory.
    static std::string Path(const std::string& name) { return dir_->Path(name); }

    static CTempDir* dir_;
};

CTempDir* PlanimoGdal::dir_ = nullptr;

TEST_F(PlanimoGdal, OpenGivesCodeAndOneLineSayingWhy) {
    // An existing chart in GDAL's memory file system: the name alone is
    // refused, whatever it holds.
    WriteChart("/vsimem/chart.tif", ChartSpec{});
    struct Case {
        std::string path;
        int result;
        std::string reason;  // empty: no line
    };
    const Case cases[] = {
        {Path("rgb.tif"), 0, ""},
        {Path("palette.tif"), 0, ""},
        {Path("grey-alpha.tif"), 0, ""},
        {Path("rgba.tif"), 0, ""},
        {Path("gcps.tif"), 0, ""},
        {Path("missing.tif"), 1, "no file by that name"},
        {Path("folder.tif"), 1, "not a regular file"},
        {Path("notes.txt"), 1, "not a raster file of an accepted format"},
        {"", 1, "no file name"},
        {"/vsimem/chart.tif", 1, "GDAL virtual file names are refused"},
        {"GTIFF_DIR:1:" + Path("rgb.tif"), 1, "no file by that name"},
        {Path("plain.png"), 2, "no georeferencing that converts to latitude and longitude"},
        {Path("no-crs.tif"), 2, "no georeferencing that converts to latitude and longitude"},
        {Path("deep.tif"), 3, "bands are not 8-bit RGB, RGBA, paletted or grey"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The capture spans just the open call and is ended before the checks, so a failure
        // message does not land in the captured text.
        testing::internal::CaptureStderr();
        const OpenedChart chart = Open(c.path);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.result, chart.result);
        if (c.reason.empty()) {
            EXPECT_EQ("", printed);
            EXPECT_NE(nullptr, chart.info);
            EXPECT_NE(0u, chart.handle);
        } else {
            // The whole text is compared, so a second line, or a message printed by GDAL itself,
            // fails the case too.
            EXPECT_EQ("planimo: cannot open chart \"" + c.path + "\": " + c.reason + "\n", printed);
        }
        if (chart.result == 0) {
            EXPECT_EQ(1, PlanimoClose(chart.handle));
        }
    }
    // The memory file system lasts as long as the process, so the file would still be there for
    // later tests.
    VSIUnlink("/vsimem/chart.tif");
}

// The line break in the name comes out as a question mark, which keeps the refusal to one line. No
// such file is written, so the reason is that of a missing file.
TEST_F(PlanimoGdal, RefusalLineCannotBeSplitByThePath) {
    const std::string path = Path("a\nplanimo: forged.tif");
    testing::internal::CaptureStderr();
    EXPECT_EQ(1, Open(path).result);
    EXPECT_EQ("planimo: cannot open chart \"" + Path("a?planimo: forged.tif") +
                  "\": no file by that name\n",
              testing::internal::GetCapturedStderr());
}

// Each name would lead GDAL to the local server if it were followed. The return code alone could
// not show this, since a fetch that fails also ends in a refusal; hence the connection count.
TEST_F(PlanimoGdal, NetworkAndVrtNamesMakeNoConnection) {
    CConnectionCounter server;
    // A complete VRT with size, system and geotransform, so that nothing but its kind speaks
    // against opening it. Its one band takes its pixels from the local server.
    const std::string vrt =
        "<VRTDataset rasterXSize=\"64\" rasterYSize=\"48\">\n"
        "  <SRS>EPSG:4326</SRS><GeoTransform>10, 0.001, 0, 50, 0, -0.001</GeoTransform>\n"
        "  <VRTRasterBand dataType=\"Byte\" band=\"1\"><SimpleSource>\n"
        "    <SourceFilename>/vsicurl/" + server.Url("source.tif") + "</SourceFilename>\n"
        "    <SourceBand>1</SourceBand></SimpleSource></VRTRasterBand>\n"
        "</VRTDataset>\n";
    std::ofstream(Path("chart.vrt")) << vrt;
    std::ofstream(Path("vrt-named.tif")) << vrt;  // GDAL goes by content, not name

    const std::string names[] = {"/vsicurl/" + server.Url("x.tif"), server.Url("x.tif"),
                                 "/VSICURL/" + server.Url("x.tif"), Path("chart.vrt"),
                                 Path("vrt-named.tif")};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        testing::internal::CaptureStderr();
        EXPECT_EQ(1, Open(name).result);
        // The text is thrown away, as this test is about connections, but the capture has to be
        // ended before the next round starts another.
        testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(0, server.Count());
}

// The tile size stays 320 x 240 whatever the chart measures, even for grey.tif, which is only
// slightly larger than one tile.
TEST_F(PlanimoGdal, ChartInfoGivesRasterSizeAndTileSize) {
    struct Case { const char* name; int width; int height; };
    const Case cases[] = {{"rgb.tif", 700, 500}, {"grey.tif", 333, 250}, {"gcps.tif", 400, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OpenedChart chart = Open(Path(c.name));
        ASSERT_EQ(0, chart.result);
        EXPECT_EQ(c.width, chart.info->pixelWidth);
        EXPECT_EQ(c.height, chart.info->pixelHeight);
        EXPECT_EQ(320, chart.info->tileWidth);
        EXPECT_EQ(240, chart.info->tileHeight);
        PlanimoClose(chart.handle);
    }
}

TEST_F(PlanimoGdal, TileIsABottomUpBitmapOfTheChartsPixels) {
    const OpenedChart chart = Open(Path("rgb.tif"));
    ASSERT_EQ(0, chart.result);
    const CTile tile(chart.handle, 2, 2);
    ASSERT_TRUE(tile.Delivered());
    // A 40-byte header, then 240 rows of 320 pixels at 3 bytes: 320 * 3 = 960 and 960 * 240 =
    // 230400.
    EXPECT_EQ(40u + 230400u, GlobalSize(tile.Block()));
    const unsigned char* header = tile.Bytes();
    // The fields of a BITMAPINFOHEADER in turn: its own size, width, height, planes, bits per
    // pixel, compression and image size. A positive height is what marks the rows as bottom-up.
    EXPECT_EQ(40u, LittleEndian(header + 0, 4));
    EXPECT_EQ(320u, LittleEndian(header + 4, 4));
    EXPECT_EQ(240u, LittleEndian(header + 8, 4));
    EXPECT_EQ(1u, LittleEndian(header + 12, 2));
    EXPECT_EQ(24u, LittleEndian(header + 14, 2));
    EXPECT_EQ(0u, LittleEndian(header + 16, 4));
    EXPECT_EQ(230400u, LittleEndian(header + 20, 4));
    ConstDibRows rows{};
    ASSERT_TRUE(ReadDibRows(tile.Bytes(), GlobalSize(tile.Block()), rows));
    // 960 is already a multiple of 4, so the rows need no padding.
    EXPECT_EQ(960u, rows.stride);
    // Tile (2, 2) starts at chart pixel (320, 240); the pattern's high bits
    // show in blue there.
    const int spots[][2] = {{0, 0}, {319, 0}, {0, 239}, {319, 239}, {17, 101}};
    for (const auto& spot : spots) {
        SCOPED_TRACE(testing::Message() << spot[0] << "," << spot[1]);
        // Columns and rows of tiles count from 1, so a tile starts at (column - 1) * 320 and (row
        // - 1) * 240. Spot (319, 239) is chart pixel (639, 479).
        EXPECT_EQ(RgbPattern(320 + spot[0], 240 + spot[1], 0), tile.Pixel(spot[0], spot[1]));
    }
    // The first stored row is the tile's bottom row.
    EXPECT_EQ(RgbPattern(320, 479, 0)[2], tile.Bytes()[40 + 2]);
    // The tile is still held here and is freed after the chart is closed: its block belongs to the
    // caller, not to the handle.
    PlanimoClose(chart.handle);
}

TEST_F(PlanimoGdal, PixelsPastTheChartsEdgesAreWhite) {
    // 700 x 500 in tiles of 320 x 240: the last column of tiles holds 60
    // chart columns, the last row 20 chart rows.
    const OpenedChart chart = Open(Path("rgb.tif"));
    ASSERT_EQ(0, chart.result);
    const CTile corner(chart.handle, 3, 3);
    ASSERT_TRUE(corner.Delivered());
    // Tile (3, 3) starts at chart pixel (640, 480), so the chart's last pixel, (699, 499), lies at
    // (59, 19) in it.
    EXPECT_EQ(RgbPattern(640, 480, 0), corner.Pixel(0, 0));
    EXPECT_EQ(RgbPattern(699, 499, 0), corner.Pixel(59, 19));
    EXPECT_EQ(White, corner.Pixel(60, 0));
    EXPECT_EQ(White, corner.Pixel(0, 20));
    EXPECT_EQ(White, corner.Pixel(319, 239));
    // The first row of tiles is full in height, so here only the columns run out: the bottom row
    // still has chart pixels up to x = 59.
    const CTile right(chart.handle, 3, 1);
    ASSERT_TRUE(right.Delivered());
    EXPECT_EQ(RgbPattern(699, 239, 0), right.Pixel(59, 239));
    EXPECT_EQ(White, right.Pixel(60, 239));
    PlanimoClose(chart.handle);
}

TEST_F(PlanimoGdal, OneBandChartsSpreadTheirValuesToBlueGreenRed) {
    struct Case {
        const char* name;
        bool palette;
        int column, row, x, y;  // a tile and a pixel in it
        bool last;              // the chart's last pixel: white follows
    };
    const Case cases[] = {{"palette.tif", true, 2, 2, 79, 59, true},
                          {"palette.tif", true, 1, 1, 5, 7, false},
                          {"grey.tif", false, 2, 2, 12, 9, true},
                          {"grey-alpha.tif", false, 1, 1, 100, 200, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.x << "," << c.y);
        const OpenedChart chart = Open(Path(c.name));
        ASSERT_EQ(0, chart.result);
        {
            // The inner block frees the tile before the chart is closed.
            const CTile tile(chart.handle, c.column, c.row);
            ASSERT_TRUE(tile.Delivered());
            // Turns the spot in the tile into a chart pixel: for palette.tif, tile (2, 2) and spot
            // (79, 59), that is 320 + 79 = 399 and 240 + 59 = 299, the last pixel of 400 x 300.
            const int value = IndexPattern((c.column - 1) * 320 + c.x, (c.row - 1) * 240 + c.y, 0);
            const std::array<unsigned char, 3> grey = {static_cast<unsigned char>(value),
                                                       static_cast<unsigned char>(value),
                                                       static_cast<unsigned char>(value)};
            EXPECT_EQ(c.palette ? PaletteColour(value) : grey, tile.Pixel(c.x, c.y));
            if (c.last) {
                // One step right and one step down are tried apart, since the two edges are filled
                // independently of each other's position.
                EXPECT_EQ(White, tile.Pixel(c.x + 1, c.y));
                EXPECT_EQ(White, tile.Pixel(c.x, c.y + 1));
            }
        }
        PlanimoClose(chart.handle);
    }
}

TEST_F(PlanimoGdal, RgbaTileIgnoresAlpha) {
    const OpenedChart chart = Open(Path("rgba.tif"));
    ASSERT_EQ(0, chart.result);
    const CTile tile(chart.handle, 2, 1);
    ASSERT_TRUE(tile.Delivered());
    // Tile (2, 1) starts at column 320, so x = 9 is column 329, the chart's last, and x = 10 is
    // past it.
    EXPECT_EQ(RgbPattern(329, 13, 0), tile.Pixel(9, 13));
    EXPECT_EQ(White, tile.Pixel(10, 13));
    PlanimoClose(chart.handle);
}

TEST_F(PlanimoGdal, NoTileOutsideTheGridOrForAnUnknownHandle) {
    const OpenedChart chart = Open(Path("rgb.tif"));
    ASSERT_EQ(0, chart.result);
    // 700 x 500 makes a grid of 3 x 3 tiles, counted from 1. So 0 and 4 are the nearest values
    // outside on either side, tried for columns and rows.
    const int outside[][2] = {{0, 1}, {1, 0}, {4, 1}, {1, 3 + 1}, {-1, 1}, {1, -2}, {4, 4}};
    for (const auto& tile : outside) {
        SCOPED_TRACE(testing::Message() << tile[0] << "," << tile[1]);
        EXPECT_EQ(nullptr, PlanimoTile(chart.handle, tile[0], tile[1], 1));
    }
    EXPECT_EQ(nullptr, PlanimoTile(chart.handle + 1000, 1, 1, 1));
    EXPECT_EQ(1, PlanimoClose(chart.handle));
    // Closed: the handle and its ChartInfo are refused without a crash.
    EXPECT_EQ(nullptr, PlanimoTile(chart.handle, 1, 1, 1));
    // Closing reports 1 for a live handle and 0 for one that is already closed.
    EXPECT_EQ(0, PlanimoClose(chart.handle));
    // After the close the test hands over the info pointer but does not read through it. The
    // answer for a closed chart is NaN in the result fields, not an old position or zero.
    const ChartConversion stale = PixelToGeo(chart.info, 10.0, 10.0);
    EXPECT_TRUE(std::isnan(stale.latitude));
    EXPECT_TRUE(std::isnan(stale.longitude));
    EXPECT_TRUE(std::isnan(GeoToPixel(chart.info, 49.9, 10.1).pixelX));
}

TEST_F(PlanimoGdal, FailedReadGivesNoTile) {
    // The chart is cut short after it was opened: the tiles whose strips are
    // gone cannot be read.
    ChartSpec spec;
    WriteChart(Path("cut.tif"), spec);
    const OpenedChart chart = Open(Path("cut.tif"));
    ASSERT_EQ(0, chart.result);
    // Done after the open, so the chart was accepted while whole. Tile (3, 3) needs rows 480 to
    // 499, the last in the chart. The handle stays open after the failed read and is closed as
    // usual.
    ASSERT_EQ(0, truncate(Path("cut.tif").c_str(), 100000));
    EXPECT_EQ(nullptr, PlanimoTile(chart.handle, 3, 3, 1));
    PlanimoClose(chart.handle);
}

TEST_F(PlanimoGdal, GeographicChartConvertsWithLongitudeAsX) {
    // rgb.tif: EPSG:4326, top-left corner at 50 N 10 E, 0.001 degree pixels.
    // Degrees to 1e-9 is far below a pixel and above rounding.
    const OpenedChart chart = Open(Path("rgb.tif"));
    ASSERT_EQ(0, chart.result);
    struct Case { double x, y, latitude, longitude; };
    const Case cases[] = {{0, 0, 50.0, 10.0},       {700, 0, 50.0, 10.7},
                          {0, 500, 49.5, 10.0},     {700, 500, 49.5, 10.7},
                          {100.75, 20.5, 49.9795, 10.10075}};
    // For (100.75, 20.5): longitude 10 + 0.10075 = 10.10075 and latitude 50 - 0.0205 = 49.9795.
    // Swapped axes would give about 10 for the latitude. 1e-6 pixel matches 1e-9 degree at 0.001
    // degree a pixel.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        const ChartConversion geo = PixelToGeo(chart.info, c.x, c.y);
        EXPECT_NEAR(c.latitude, geo.latitude, 1e-9);
        EXPECT_NEAR(c.longitude, geo.longitude, 1e-9);
        const ChartConversion pixel = GeoToPixel(chart.info, c.latitude, c.longitude);
        EXPECT_NEAR(c.x, pixel.pixelX, 1e-6);
        EXPECT_NEAR(c.y, pixel.pixelY, 1e-6);
    }
    PlanimoClose(chart.handle);
}

TEST_F(PlanimoGdal, MercatorChartFollowsTheProjection) {
    // World Mercator on WGS 84: easting = a * lon, northing = a * ln(tan(pi/4
    // + lat/2) * ((1 - e sin lat) / (1 + e sin lat))^(e/2)). The chart's pixel
    // (x, y) lies at easting 20 km + x km, northing 6000 km - y km; the
    // results must project back there to a millimetre.
    const OpenedChart chart = Open(Path("mercator.tif"));
    ASSERT_EQ(0, chart.result);
    const double a = 6378137.0;
    const double f = 1.0 / 298.257223563;
    // The eccentricity follows from the flattening f as e^2 = 2f - f^2.
    const double e = std::sqrt(2 * f - f * f);
    const double radians = M_PI / 180.0;
    const double spots[][2] = {{0, 0}, {400, 0}, {0, 300}, {400, 300}, {123.25, 45.5}};
    for (const auto& spot : spots) {
        SCOPED_TRACE(testing::Message() << spot[0] << "," << spot[1]);
        // The result is checked by projecting it with the formula written out here, so the test
        // does not rely on the library to confirm itself. The way back to pixels is then checked
        // against the starting spot.
        const ChartConversion geo = PixelToGeo(chart.info, spot[0], spot[1]);
        const double phi = geo.latitude * radians;
        const double northing =
            a * std::log(std::tan(M_PI / 4 + phi / 2) *
                         std::pow((1 - e * std::sin(phi)) / (1 + e * std::sin(phi)), e / 2));
        EXPECT_NEAR(20000.0 + 1000.0 * spot[0], a * geo.longitude * radians, 1e-3);
        EXPECT_NEAR(6000000.0 - 1000.0 * spot[1], northing, 1e-3);
        const ChartConversion back = GeoToPixel(chart.info, geo.latitude, geo.longitude);
        EXPECT_NEAR(spot[0], back.pixelX, 1e-6);
        EXPECT_NEAR(spot[1], back.pixelY, 1e-6);
    }
    PlanimoClose(chart.handle);
}

TEST_F(PlanimoGdal, ControlPointChartConvertsThroughItsPoints) {
    // The points lie on a plane, so a first-order fit gives it back exactly.
    const OpenedChart chart = Open(Path("gcps.tif"));
    ASSERT_EQ(0, chart.result);
    // The third spot is not a control point, so it tests the fit between them: (37.5, 211.25)
    // gives longitude 20.075 and latitude 59.78875.
    const double spots[][2] = {{0, 0}, {400, 300}, {37.5, 211.25}};
    for (const auto& spot : spots) {
        SCOPED_TRACE(testing::Message() << spot[0] << "," << spot[1]);
        const ChartConversion geo = PixelToGeo(chart.info, spot[0], spot[1]);
        EXPECT_NEAR(60.0 - spot[1] / 1000.0, geo.latitude, 1e-9);
        EXPECT_NEAR(20.0 + spot[0] / 500.0, geo.longitude, 1e-9);
        const ChartConversion back = GeoToPixel(chart.info, geo.latitude, geo.longitude);
        EXPECT_NEAR(spot[0], back.pixelX, 1e-6);
        EXPECT_NEAR(spot[1], back.pixelY, 1e-6);
    }
    PlanimoClose(chart.handle);
}

TEST_F(PlanimoGdal, WorldFileImageConvertsThroughItsWorldFile) {
    ChartSpec spec;
    spec.driver = "PNG";
    spec.worldFile = true;
    spec.width = 64;
    spec.height = 48;
    WriteChart(Path("world.png"), spec);
    const OpenedChart chart = Open(Path("world.png"));
    ASSERT_EQ(0, chart.result);
    // The outer corner, 64 and 48 pixels of 0.001 degree from 50 N 10 E. If pixel centres were
    // taken for corners, both values would be off by 0.0005.
    const ChartConversion corner = PixelToGeo(chart.info, 64, 48);
    EXPECT_NEAR(49.952, corner.latitude, 1e-9);
    EXPECT_NEAR(10.064, corner.longitude, 1e-9);
    PlanimoClose(chart.handle);
}

TEST_F(PlanimoGdal, ReplacedChartIsReadAfresh) {
    // Each way of replacing a chart between two requests; the second request
    // must see the new file. A request's tile and conversion also load the
    // kept chart's block cache, which must not leak into the next version.
    enum class Replace { Larger, SameSizeInPlace, RenamedOver, NewWorldFile };
    struct Case { const char* name; Replace how; };
    const Case cases[] = {{"larger", Replace::Larger},
                          {"same size, in place", Replace::SameSizeInPlace},
                          {"renamed over", Replace::RenamedOver},
                          {"new world file", Replace::NewWorldFile}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChartSpec spec;
        // The georeferencing has to sit in a file beside the image, so that it can change while
        // the image stays the same.
        if (c.how == Replace::NewWorldFile) {
            spec.driver = "PNG";
            spec.worldFile = true;
        }
        const std::string path = Path(c.how == Replace::NewWorldFile ? "replaced.png" : "replaced.tif");
        WriteChart(path, spec);
        // Taken before the first open, so the old times can be put on the new file later.
        struct stat before;
        ASSERT_EQ(0, stat(path.c_str(), &before));
        const OpenedChart first = Open(path);
        ASSERT_EQ(0, first.result);
        { const CTile tile(first.handle, 1, 1); }
        PixelToGeo(first.info, 0, 0);
        PlanimoClose(first.handle);

        ChartSpec next = spec;
        // The shift changes the pixel values, so a tile served from the old chart cannot match the
        // pattern checked below.
        next.patternShift = 7;
        switch (c.how) {
            case Replace::Larger:
                next.width = 800;
                WriteChart(path, next);
                break;
            case Replace::SameSizeInPlace: {
                WriteChart(path, next);
                // Back to the old modification time: the rewrite must still show.
                const timespec times[2] = {before.st_atim, before.st_mtim};
                // Size, file and modification time are now as before. What still tells the
                // versions apart is the status change time, which this call itself moves on and
                // which cannot be set back this way.
                utimensat(AT_FDCWD, path.c_str(), times, 0);
                break;
            }
            case Replace::RenamedOver: {
                WriteChart(path + ".new", next);
                const timespec times[2] = {before.st_atim, before.st_mtim};
                // The times are set before the rename, so the new file arrives under the old name
                // with the old modification time. It is a different file on disk, though, with its
                // own inode number.
                utimensat(AT_FDCWD, (path + ".new").c_str(), times, 0);
                ASSERT_EQ(0, std::rename((path + ".new").c_str(), path.c_str()));
                break;
            }
            case Replace::NewWorldFile:
                // Only the world file is rewritten; the image keeps its size, times and inode. The
                // stream closes at the end of the statement, so the second open sees the full
                // text.
                std::ofstream(Path("replaced.wld"), std::ios::trunc)
                    << "0.001\n0\n0\n-0.001\n30.0005\n39.9995\n";  // pixel centres
                break;
        }
        const OpenedChart second = Open(path);
        ASSERT_EQ(0, second.result);
        const CTile tile(second.handle, 1, 1);
        ASSERT_TRUE(tile.Delivered());
        const ChartConversion origin = PixelToGeo(second.info, 0, 0);
        // The image was not rewritten in this case, so the new position is what shows the change.
        // The file names the centre of the first pixel, and half a pixel of 0.0005 leads to the
        // corner at 40 N 30 E.
        if (c.how == Replace::NewWorldFile) {
            EXPECT_NEAR(40.0, origin.latitude, 1e-9);
            EXPECT_NEAR(30.0, origin.longitude, 1e-9);
        } else {
            EXPECT_EQ(RgbPattern(5, 3, 7), tile.Pixel(5, 3));
            // 800 for the larger chart; in the other two cases the width is unchanged and the
            // pixel check above carries the proof.
            EXPECT_EQ(next.width, second.info->pixelWidth);
        }
        PlanimoClose(second.handle);
    }
}

TEST_F(PlanimoGdal, HandlesOfOneChartAreIndependent) {
    const OpenedChart first = Open(Path("rgb.tif"));
    const OpenedChart second = Open(Path("rgb.tif"));
    ASSERT_EQ(0, first.result);
    ASSERT_EQ(0, second.result);
    EXPECT_NE(first.handle, second.handle);
    EXPECT_NE(first.info, second.info);
    // The first handle is closed before the second is used, so anything the two shared would be
    // gone for the checks that follow.
    PlanimoClose(first.handle);
    const CTile tile(second.handle, 1, 2);
    ASSERT_TRUE(tile.Delivered());
    // Tile (1, 2) starts at chart row 240, so its pixel (3, 1) is chart pixel (3, 241).
    EXPECT_EQ(RgbPattern(3, 241, 0), tile.Pixel(3, 1));
    EXPECT_NEAR(49.999, PixelToGeo(second.info, 0, 1).latitude, 1e-9);
    PlanimoClose(second.handle);
}

}  // namespace
