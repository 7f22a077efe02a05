// Tiny charts written with GDAL for the chart library's tests, in a temporary
// directory that goes away with the test program. Pixel values encode their
// own position, so a misplaced byte shows as a wrong value at a known place.
#ifndef TESSERIN_CHART_LIBRARY_TESTS_TEST_CHARTS_H
#define TESSERIN_CHART_LIBRARY_TESTS_TEST_CHARTS_H

#include <gdal.h>

#include <array>
#include <string>
#include <vector>

#include "temp_dir.h"

// What a test chart holds. Geotransform and GCPs are in the CRS of epsg
// (0: none).
struct ChartSpec {
    std::string driver = "GTiff";
    int width = 700;
    int height = 500;
    int bands = 3;
    GDALDataType type = GDT_Byte;
    bool palette = false;
    int patternShift = 0;  // shifts the pattern, to tell versions of a file apart
    int epsg = 4326;
    std::vector<double> geoTransform = {10.0, 0.001, 0.0, 50.0, 0.0, -0.001};
    std::vector<GDAL_GCP> gcps;
    bool worldFile = false;
    int blockSize = 0;  // GeoTIFF in square blocks of this size; 0: in strips
};

// Blue, green, red of an RGB test chart's pixel (x, y): red carries x, green
// y, blue their high bits.
std::array<unsigned char, 3> RgbPattern(int x, int y, int patternShift);
// The value of a one-band test chart's pixel (x, y).
unsigned char IndexPattern(int x, int y, int patternShift);
// Blue, green, red of palette entry value in the paletted test charts.
std::array<unsigned char, 3> PaletteColour(int value);

// Writes spec to path; fails the test on error.
void WriteChart(const std::string& path, const ChartSpec& spec);

// Blue, green, red of tile pixel (x, y), y counted from the tile's top row,
// in a tile block as the library delivers it.
std::array<unsigned char, 3> TilePixel(const unsigned char* block, int x, int y);

#endif  // TESSERIN_CHART_LIBRARY_TESTS_TEST_CHARTS_H
