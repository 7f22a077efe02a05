// Opening a chart on GDAL: charts whose reading would need more memory than
// a request may take (tiny GeoTIFFs that claim a block, or blocks under one
// tile, far larger than their files) are refused at open, before a pixel is
// read, with a line that says so; and the longitudes of a chart across the
// antimeridian run on across it.
#include "planimo.h"

#include <gtest/gtest.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_charts.h"

namespace {

// An RGB GeoTIFF of width x height in strips of stripRows rows, no pixel of
// it written: the file holds its header only, whatever its size.
void WriteSparseTiff(const std::string& path, int width, int height, int stripRows) {
    char** options = nullptr;
    options = CSLSetNameValue(options, "SPARSE_OK", "TRUE");
    options = CSLSetNameValue(options, "COMPRESS", "DEFLATE");
    options = CSLSetNameValue(options, "BLOCKYSIZE", std::to_string(stripRows).c_str());
    GDALDatasetH dataset =
        GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), width, height, 3, GDT_Byte, options);
    CSLDestroy(options);
    ASSERT_NE(nullptr, dataset) << path;
    double transform[6] = {10.0, 1e-7, 0.0, 50.0, 0.0, -1e-7};
    GDALSetGeoTransform(dataset, transform);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 4326);
    GDALSetSpatialRef(dataset, srs);
    OSRDestroySpatialReference(srs);
    GDALClose(dataset);
}

// Writes the TIFF tag of the first directory as a LONG of value: the way a
// tiny hostile file claims a size its strip never had.
void PatchTiffTag(const std::string& path, std::uint16_t tag, std::uint32_t value) {
    std::vector<unsigned char> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GE(bytes.size(), 8u);
    ASSERT_EQ('I', bytes[0]) << "a little-endian TIFF";
    const auto read = [&](std::size_t at, int count) {
        std::uint32_t v = 0;
        for (int i = count - 1; i >= 0; --i) v = (v << 8) | bytes.at(at + static_cast<std::size_t>(i));
        return v;
    };
    const auto write = [&](std::size_t at, std::uint32_t v, int count) {
        for (int i = 0; i < count; ++i) bytes.at(at + static_cast<std::size_t>(i)) = static_cast<unsigned char>(v >> (8 * i));
    };
    const std::size_t directory = read(4, 4);
    const std::uint32_t entries = read(directory, 2);
    bool found = false;
    for (std::uint32_t e = 0; e < entries; ++e) {
        const std::size_t entry = directory + 2 + 12 * e;
        if (read(entry, 2) != tag) continue;
        write(entry + 2, 4, 2);  // LONG
        write(entry + 4, 1, 4);
        write(entry + 8, value, 4);
        found = true;
    }
    ASSERT_TRUE(found) << "tag " << tag;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A GeoTIFF of one real DEFLATE strip of one row, then claiming width x
// height in that one strip: a file of a few hundred bytes, as small as the
// hostile ones that made a request take gigabytes.
void WriteClaimingTiff(const std::string& path, std::uint32_t width, std::uint32_t height) {
    WriteSparseTiff(path, 64, 1, 1);
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_Update);
    ASSERT_NE(nullptr, dataset);
    std::vector<unsigned char> row(64 * 3, 7);
    ASSERT_EQ(CE_None, GDALDatasetRasterIO(dataset, GF_Write, 0, 0, 64, 1, row.data(), 64, 1,
                                           GDT_Byte, 3, nullptr, 3, 0, 1));
    GDALClose(dataset);
    PatchTiffTag(path, 256, width);   // ImageWidth
    PatchTiffTag(path, 257, height);  // ImageLength
    PatchTiffTag(path, 278, height);  // RowsPerStrip
}

TEST(GdalChartBudget, ChartsOverTheirReadBudgetAreRefusedAtOpen) {
    GDALAllRegister();
    CTempDir dir;
    const std::string blockLine = "one block of its file needs more than the 64 MiB a block may take";
    const std::string tileLine = "one tile needs more than the 128 MiB of blocks a tile may take";
    struct Case {
        const char* name;
        bool oneStrip;  // one strip claiming the whole size, else sparse rows
        int width, height;
        std::string reason;  // empty: opens
    };
    const Case cases[] = {
        // One strip of a chart two billion pixels wide: 6 GB to decode. (GDAL
        // reads a strip of many rows a row at a time; one row is its block.)
        {"two-billion-wide.tif", true, 2147483000, 1, blockLine},
        // A row of 22369621 x 3 bytes fits 64 MiB; a pixel more does not.
        {"widest-row-in-budget.tif", true, 22369621, 1, ""},
        {"row-over-budget.tif", true, 22369622, 1, blockLine},
        // Strips of one row, 600 000 bytes each: the 240 under a tile exceed
        // 128 MiB, though each is small.
        {"wide-rows.tif", false, 200000, 480, tileLine},
        {"narrower-rows.tif", false, 150000, 480, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.oneStrip) {
            WriteClaimingTiff(dir.Path(c.name), static_cast<std::uint32_t>(c.width),
                              static_cast<std::uint32_t>(c.height));
        } else {
            WriteSparseTiff(dir.Path(c.name), c.width, c.height, 1);
        }
        PlanimoSetUp(3, 0);
        PlanimoChart chart = 0;
        ChartInfo* info = nullptr;
        testing::internal::CaptureStderr();
        const int result = PlanimoOpen(dir.Path(c.name).c_str(), &chart, &info, 1);
        const std::string printed = testing::internal::GetCapturedStderr();
        if (c.reason.empty()) {
            EXPECT_EQ(0, result) << printed;
            PlanimoClose(chart);
        } else {
            EXPECT_EQ(5, result);
            EXPECT_EQ("planimo: cannot open chart \"" + dir.Path(c.name) + "\": " + c.reason + "\n",
                      printed);
        }
    }
}

struct Opened {
    PlanimoChart chart = 0;
    ChartInfo* info = nullptr;
};

ChartConversion ToGeo(const Opened& opened, double x, double y) {
    ChartConversion conversion{0.0, 0.0, y, x};
    PlanimoPixelToGeo(&conversion, opened.info, 1);
    return conversion;
}

ChartConversion ToPixel(const Opened& opened, double latitude, double longitude) {
    ChartConversion conversion{latitude, longitude, 0.0, 0.0};
    PlanimoGeoToPixel(&conversion, opened.info, 1);
    return conversion;
}

TEST(GdalChartLongitudes, ChartAcrossTheAntimeridianRunsOnAcrossIt) {
    GDALAllRegister();
    CTempDir dir;
    // Longitudes run on from the centre's, in the form the centre has: a
    // Mercator chart about 150 E (EPSG:3832), 4 km pixels, 1000 wide from x
    // 2000 km, spans 167.97 E to 156.10 W around 174.07 W, so -192.03 to
    // -156.10; one in degrees stored as 170 to 190 keeps that form.
    struct Case {
        const char* name;
        int epsg;
        std::vector<double> transform;
        double west, east;  // longitudes of the left and right edges
        double x177West;    // chart x of 177 W
        double at177West;   // the longitude the chart gives there
    };
    const Case cases[] = {
        {"mercator.tif", 3832, {2000000.0, 4000.0, 0.0, 7600000.0, 0.0, -4000.0}, -192.0337,
         -156.1011, 418.3848, -177.0},
        {"degrees.tif", 4326, {170.0, 0.02, 0.0, 55.0, 0.0, -0.02}, 170.0, 190.0, 650.0, 183.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChartSpec spec;
        spec.width = 1000;
        spec.height = 600;
        spec.epsg = c.epsg;
        spec.geoTransform = c.transform;
        WriteChart(dir.Path(c.name), spec);
        Opened opened;
        PlanimoSetUp(3, 0);
        ASSERT_EQ(0, PlanimoOpen(dir.Path(c.name).c_str(), &opened.chart, &opened.info, 1));
        // 1e-4 degrees: the Mercator expectations are rounded to that.
        EXPECT_NEAR(c.west, ToGeo(opened, 0.0, 300.0).longitude, 1e-4);
        EXPECT_NEAR(c.east, ToGeo(opened, 1000.0, 300.0).longitude, 1e-4);
        EXPECT_NEAR(c.at177West, ToGeo(opened, c.x177West, 300.0).longitude, 1e-4);
        // Both forms of 177 W are the same place.
        for (const double longitude : {183.0, -177.0}) {
            SCOPED_TRACE(longitude);
            EXPECT_NEAR(c.x177West, ToPixel(opened, 49.65, longitude).pixelX, 1e-3);
        }
        PlanimoClose(opened.chart);
    }
}

}  // namespace
