// One chart opened through GDAL: the dataset, the transformer between its
// pixels and WGS 84 latitude/longitude, and how its bands map to blue, green
// and red. It owns the dataset and the transformer and releases both when
// destroyed. A chart is used by one caller at a time; it may move between
// threads between uses.
#ifndef TESSERIN_PLATFORM_PLANIMO_GDAL_CHART_H
#define TESSERIN_PLATFORM_PLANIMO_GDAL_CHART_H

#include <gdal.h>

#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chart_path_check.h"
#include "tile_cache.h"

// Open results, as the library's open reports them.
constexpr int ChartOpened = 0;
constexpr int ChartNotRaster = 1;
constexpr int ChartNotGeoreferenced = 2;
constexpr int ChartBandsUnsupported = 3;
// A side file that is no regular file, or too large to read whole.
constexpr int ChartFileRefused = 4;
// A block of the file, or the blocks of one tile, too large to decode.
constexpr int ChartOverBudget = 5;

// Registers GDAL's drivers of the chart formats that are accepted. Not safe
// to run on two threads at once: the library runs it once per process.
void RegisterChartDrivers();

enum class ChartPixels {
    Rgb,      // three 8-bit bands (a fourth, alpha, is ignored)
    Indexed,  // one 8-bit band looked up in a table: a palette, or grey
};

class CGdalChart {
public:
    // Opens gdalName (already screened by CheckChartPath) with the file
    // raster drivers only, every file through the chart file system
    // (chart_file_system.h), and refuses it when reading it would need more
    // memory than its budgets. Returns ChartOpened with chart set, or one of
    // the failure codes with a short reason.
    static int Open(const std::string& gdalName, const FileIdentity& identity,
                    std::unique_ptr<CGdalChart>& chart, std::string& reason);

    ~CGdalChart();
    CGdalChart(const CGdalChart&) = delete;
    CGdalChart& operator=(const CGdalChart&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    GDALDatasetH Dataset() const { return dataset_; }
    ChartPixels Pixels() const { return pixels_; }
    // For Indexed charts: blue, green, red of each of the 256 values.
    const unsigned char* BgrTable() const { return bgrTable_; }

    // Finished tiles of this chart, kept while it stays open.
    CTileCache& Tiles() { return tiles_; }

    const std::string& Name() const { return name_; }
    const FileIdentity& Identity() const { return identity_; }
    // 1 when every other file GDAL read for this chart (world file, .aux.xml,
    // external overviews) is still the version it read.
    int SidecarsUnchanged() const;

    // Chart pixels (0, 0 the top-left corner of the top-left pixel) to WGS 84
    // degrees and back. 1 on success; 0 leaves NaN in both outputs. The
    // longitudes run on across the chart: those given lie within 180 degrees
    // of the chart centre's, above 180 or below -180 for a chart across the
    // antimeridian; those taken may be given either way.
    int PixelToGeo(double x, double y, double& latitude, double& longitude);
    int GeoToPixel(double latitude, double longitude, double& x, double& y);

private:
    CGdalChart(GDALDatasetH dataset, std::string name, const FileIdentity& identity);
    int ClassifyBands();
    // Null when a block and the blocks of one tile fit their budgets, else
    // the reason.
    const char* CheckReadBudget() const;
    int BuildTransformer();
    void RecordSidecars();

    GDALDatasetH dataset_;
    void* transformer_ = nullptr;
    std::string name_;
    FileIdentity identity_;
    std::vector<std::pair<std::string, FileIdentity>> sidecars_;
    int width_;
    int height_;
    // The longitude of the chart's centre; NaN until the transformer is built.
    double centreLongitude_ = std::numeric_limits<double>::quiet_NaN();
    ChartPixels pixels_ = ChartPixels::Rgb;
    unsigned char bgrTable_[256 * 3] = {};
    CTileCache tiles_;
};

#endif  // TESSERIN_PLATFORM_PLANIMO_GDAL_CHART_H
