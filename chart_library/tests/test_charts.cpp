// Writing the tests' charts; see test_charts.h.
#include "test_charts.h"

#include <gtest/gtest.h>
#include <cpl_string.h>
#include <ogr_srs_api.h>

#include <cstdlib>
#include <filesystem>

#include "dib_layout.h"

// The bytes come blue first. Blue packs bits 8 to 11 of x into its low half and of y into its high
// half: x = 300, y = 260 with no shift gives blue 17, green 4, red 44. patternShift moves red
// alone.
std::array<unsigned char, 3> RgbPattern(int x, int y, int patternShift) {
    return {static_cast<unsigned char>(((x >> 8) & 0x0F) | ((y >> 8) << 4)),
            static_cast<unsigned char>(y & 0xFF), static_cast<unsigned char>((x + patternShift) & 0xFF)};
}

// Each row starts 3 higher than the one above, so a tile read one row off differs; (3, 0) and (0,
// 1) both give 3.
unsigned char IndexPattern(int x, int y, int patternShift) {
    return static_cast<unsigned char>((x + 3 * y + patternShift) & 0xFF);
}

// value runs from 0 to 255. Green falls while red rises, so swapped channels show: 200 gives blue
// 100, green 55, red 200.
std::array<unsigned char, 3> PaletteColour(int value) {
    return {static_cast<unsigned char>(value / 2), static_cast<unsigned char>(255 - value),
            static_cast<unsigned char>(value)};
}

// The fatal assertions leave only this function, which must therefore return void; the calling
// test runs on.
void WriteChart(const std::string& path, const ChartSpec& spec) {
    // Drivers without Create (PNG) get a copy of an in-memory dataset.
    GDALDriverH memory = GDALGetDriverByName("MEM");
    GDALDatasetH dataset =
        GDALCreate(memory, "", spec.width, spec.height, spec.bands, spec.type, nullptr);
    ASSERT_NE(nullptr, dataset);
    // One 16-bit buffer serves whichever band type the spec asks for, since GDALRasterIO converts
    // from GDT_UInt16 as it writes.
    std::vector<std::uint16_t> row(static_cast<std::size_t>(spec.width));
    for (int band = 1; band <= spec.bands; ++band) {
        GDALRasterBandH target = GDALGetRasterBand(dataset, band);
        for (int y = 0; y < spec.height; ++y) {
            for (int x = 0; x < spec.width; ++x) {
                // GDAL's bands run red, green, blue but the pattern is blue first: band 1 takes
                // element 2, band 3 element 0.
                if (spec.bands >= 3 && band <= 3) {
                    row[static_cast<std::size_t>(x)] = RgbPattern(x, y, spec.patternShift)[3 - band];
                } else if (band == 1) {
                    row[static_cast<std::size_t>(x)] = IndexPattern(x, y, spec.patternShift);
                } else {
                    row[static_cast<std::size_t>(x)] = 255;  // alpha
                }
            }
            ASSERT_EQ(CE_None, GDALRasterIO(target, GF_Write, 0, y, spec.width, 1, row.data(),
                                            spec.width, 1, GDT_UInt16, 0, 0));
        }
    }
    if (spec.bands == 2 || spec.bands == 4) {
        GDALSetRasterColorInterpretation(GDALGetRasterBand(dataset, spec.bands), GCI_AlphaBand);
    }
    if (spec.palette) {
        GDALColorTableH table = GDALCreateColorTable(GPI_RGB);
        for (int value = 0; value < 256; ++value) {
            const auto bgr = PaletteColour(value);
            // GDALColorEntry holds red, green, blue, alpha, the reverse of PaletteColour's order.
            const GDALColorEntry entry{bgr[2], bgr[1], bgr[0], 255};
            GDALSetColorEntry(table, value, &entry);
        }
        GDALSetRasterColorTable(GDALGetRasterBand(dataset, 1), table);
        // The band keeps its own copy of the table, so this one is freed here.
        GDALDestroyColorTable(table);
    }
    OGRSpatialReferenceH srs = nullptr;
    if (spec.epsg != 0) {
        srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, spec.epsg);
        // Geotransforms and control points give x first, as files store them.
        OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
    }
    // Control points win over the geotransform, which a spec holds by default; with neither, the
    // CRS is not written at all.
    if (!spec.gcps.empty()) {
        GDALSetGCPs2(dataset, static_cast<int>(spec.gcps.size()), spec.gcps.data(), srs);
    } else if (!spec.geoTransform.empty()) {
        std::vector<double> transform = spec.geoTransform;
        GDALSetGeoTransform(dataset, transform.data());
        if (srs != nullptr) GDALSetSpatialRef(dataset, srs);
    }
    if (srs != nullptr) OSRDestroySpatialReference(srs);

    char** options = nullptr;
    // CSLSetNameValue may move the list, so its result has to be stored each time; it starts a new
    // list from null.
    if (spec.worldFile) options = CSLSetNameValue(options, "WORLDFILE", "YES");
    if (spec.blockSize > 0) {
        const std::string side = std::to_string(spec.blockSize);
        options = CSLSetNameValue(options, "TILED", "YES");
        options = CSLSetNameValue(options, "BLOCKXSIZE", side.c_str());
        options = CSLSetNameValue(options, "BLOCKYSIZE", side.c_str());
    }
    GDALDatasetH copy = GDALCreateCopy(GDALGetDriverByName(spec.driver.c_str()), path.c_str(),
                                       dataset, FALSE, options, nullptr, nullptr);
    CSLDestroy(options);
    GDALClose(dataset);
    ASSERT_NE(nullptr, copy) << path;
    // Closing flushes the file, so a test can read the chart only after this.
    GDALClose(copy);
}

std::array<unsigned char, 3> TilePixel(const unsigned char* block, int x, int y) {
    // The library's tiles: 240 rows of 320 pixels, 960 bytes each.
    const unsigned char* pixel = block + PixelOffset(240, 960, x, y);
    return {pixel[0], pixel[1], pixel[2]};
}
