// Opening charts through the chart library on GDAL: which names and files
// are refused with which code and line, and what an opened chart reports.
#include "planimo_gdal_fixture.h"

#include <cpl_vsi.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// Counts connections to a local port, closing each at once.
class CConnectionCounter {
public:
    // Port 0, left by the zeroed address, lets the system pick a free port, and getsockname reads
    // back which one it was. The socket is already listening before the thread starts, so a
    // connection made right after construction waits in the queue instead of being refused.
    CConnectionCounter() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 8);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            for (;;) {
                const int connection = accept(listener_, nullptr, nullptr);
                // accept fails once the destructor shuts the listener down, which is how the
                // thread ends.
                if (connection < 0) return;
                // Counted before the close, so a client that sees its connection end has already
                // been counted.
                ++count_;
                close(connection);
            }
        });
    }
    // The order matters: shutdown wakes the blocked accept, join waits for the thread to leave,
    // and only then is the descriptor closed, so the thread cannot call accept on a number that
    // has been reused.
    ~CConnectionCounter() {
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    // The name only makes the URLs differ; the server never reads a request.
    std::string Url(const std::string& name) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
    }
    int Count() const { return count_; }

private:
    int listener_;
    int port_ = 0;
    // Atomic because the accepting thread raises it while the test's thread reads it.
    std::atomic<int> count_{0};
    std::thread thread_;
};

TEST_F(PlanimoGdal, OpenGivesCodeAndOneLineSayingWhy) {
    // An existing chart in GDAL's memory file system: the name alone is
    // refused, whatever it holds.
    WriteChart("/vsimem/chart.tif", ChartSpec{});
    struct Case {
        std::string path;
        int result;
        std::string reason;  // empty: no line
    };
    // The GTIFF_DIR name wraps a chart that does exist, yet expects the missing file's line: the
    // whole string, prefix included, has to name a file.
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
        // Captured afresh for each case, so the comparison covers all that one open printed, and a
        // successful open must print nothing.
        testing::internal::CaptureStderr();
        const OpenedChart chart = Open(c.path);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.result, chart.result);
        if (c.reason.empty()) {
            EXPECT_EQ("", printed);
            EXPECT_NE(nullptr, chart.info);
            EXPECT_NE(0u, chart.handle);
        } else {
            EXPECT_EQ("planimo: cannot open chart \"" + c.path + "\": " + c.reason + "\n", printed);
        }
        if (chart.result == 0) {
            EXPECT_EQ(1, PlanimoClose(chart.handle));
        }
    }
    // A file in GDAL's memory file system lasts until it is unlinked or the process ends, so it
    // would otherwise still be there for later tests.
    VSIUnlink("/vsimem/chart.tif");
}

// The newline in the name must come out as a question mark, which keeps the forged text inside the
// quotes of a single line.
TEST_F(PlanimoGdal, RefusalLineCannotBeSplitByThePath) {
    const std::string path = Path("a\nplanimo: forged.tif");
    testing::internal::CaptureStderr();
    EXPECT_EQ(1, Open(path).result);
    EXPECT_EQ("planimo: cannot open chart \"" + Path("a?planimo: forged.tif") +
                  "\": no file by that name\n",
              testing::internal::GetCapturedStderr());
}

TEST_F(PlanimoGdal, NetworkAndVrtNamesMakeNoConnection) {
    CConnectionCounter server;
    // The dataset has a coordinate system and a geotransform, so missing georeferencing, code 2,
    // cannot be the reason it is refused.
    const std::string vrt =
        "<VRTDataset rasterXSize=\"64\" rasterYSize=\"48\">\n"
        "  <SRS>EPSG:4326</SRS><GeoTransform>10, 0.001, 0, 50, 0, -0.001</GeoTransform>\n"
        "  <VRTRasterBand dataType=\"Byte\" band=\"1\"><SimpleSource>\n"
        "    <SourceFilename>/vsicurl/" + server.Url("source.tif") + "</SourceFilename>\n"
        "    <SourceBand>1</SourceBand></SimpleSource></VRTRasterBand>\n"
        "</VRTDataset>\n";
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is opened.
    std::ofstream(Path("chart.vrt")) << vrt;
    std::ofstream(Path("vrt-named.tif")) << vrt;  // GDAL goes by content, not name

    const std::string names[] = {"/vsicurl/" + server.Url("x.tif"), server.Url("x.tif"),
                                 "/VSICURL/" + server.Url("x.tif"), Path("chart.vrt"),
                                 Path("vrt-named.tif")};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // The line is captured only to keep it out of the test's output; the code and the
        // connection count are what matter here.
        testing::internal::CaptureStderr();
        EXPECT_EQ(1, Open(name).result);
        testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(0, server.Count());
}

// The size reported is the raster's own, not rounded up to whole tiles: 700 x 500 stays so, though
// three columns and three rows of tiles would cover 960 x 720.
TEST_F(PlanimoGdal, ChartInfoGivesRasterSizeAndTileSize) {
    struct Case { const char* name; int width; int height; };
    const Case cases[] = {{"rgb.tif", 700, 500}, {"grey.tif", 333, 250}, {"gcps.tif", 400, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OpenedChart chart = Open(Path(c.name));
        // Stops the test here on failure, since the lines below read through info.
        ASSERT_EQ(0, chart.result);
        EXPECT_EQ(c.width, chart.info->pixelWidth);
        EXPECT_EQ(c.height, chart.info->pixelHeight);
        EXPECT_EQ(320, chart.info->tileWidth);
        EXPECT_EQ(240, chart.info->tileHeight);
        PlanimoClose(chart.handle);
    }
}

}  // namespace
