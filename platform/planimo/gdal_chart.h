// One handle's chart: its own copy of the chart's transformation between
// pixels and WGS 84 latitude/longitude, over the version of the chart file
// (CChartSource) whose description, finished tiles and datasets it shares
// with that file's other handles. It owns its transformation; the version
// lives as long as any of its charts. A chart is used by one caller at a
// time; it may move between threads between uses.
#ifndef TESSERIN_PLATFORM_PLANIMO_GDAL_CHART_H
#define TESSERIN_PLATFORM_PLANIMO_GDAL_CHART_H

#include <gdal.h>

#include <memory>
#include <string>

#include "chart_path_check.h"
#include "chart_source.h"
#include "chart_transform.h"
#include "tile_cache.h"

// Open results, as the library's open reports them.
constexpr int ChartOpened = 0;
constexpr int ChartNotRaster = 1;
constexpr int ChartNotGeoreferenced = 2;
constexpr int ChartBandsUnsupported = 3;

// Registers GDAL's drivers of the chart formats that are accepted. Not safe
// to run on two threads at once: the library runs it once per process.
void RegisterChartDrivers();

// Opens gdalName (already screened by CheckChartPath) with the file raster
// drivers only, or gives null.
GDALDatasetH OpenChartDataset(const std::string& gdalName);

class CGdalChart {
public:
    // Opens gdalName (already screened by CheckChartPath) afresh, as a new
    // version of its file. Returns ChartOpened with chart set, or one of the
    // failure codes with a short reason.
    static int Open(const std::string& gdalName, const FileIdentity& identity,
                    std::unique_ptr<CGdalChart>& chart, const char*& reason);

    // Opens one more chart of a version opened before, found current just
    // now: a copy of the version's transformation, with nothing worked out
    // again and no file opened. ChartOpened with chart set, or a failure code
    // (the file is then best opened afresh).
    static int OpenAnother(const std::shared_ptr<CChartSource>& source,
                           std::unique_ptr<CGdalChart>& chart);

    CGdalChart(const CGdalChart&) = delete;
    CGdalChart& operator=(const CGdalChart&) = delete;

    int Width() const { return source_->Width(); }
    int Height() const { return source_->Height(); }
    int TileWidth() const { return source_->TileWidth(); }
    int TileHeight() const { return source_->TileHeight(); }
    bool TileCoversWholeBlocks() const { return source_->TileCoversWholeBlocks(); }
    ChartPixels Pixels() const { return source_->Pixels(); }
    // For Indexed charts: blue, green, red of each of the 256 values.
    const unsigned char* BgrTable() const { return source_->BgrTable(); }

    // Finished tiles of this chart's version, shared with its other charts.
    CTileCache& Tiles() { return source_->Tiles(); }

    // The version this chart was opened from.
    const std::shared_ptr<CChartSource>& Source() const { return source_; }

    // Chart pixels (0, 0 the top-left corner of the top-left pixel) to WGS 84
    // degrees and back. 1 on success; 0 leaves NaN in both outputs.
    int PixelToGeo(double x, double y, double& latitude, double& longitude) {
        return transform_->PixelToGeo(x, y, latitude, longitude);
    }
    int GeoToPixel(double latitude, double longitude, double& x, double& y) {
        return transform_->GeoToPixel(latitude, longitude, x, y);
    }

private:
    CGdalChart(std::shared_ptr<CChartSource> source, std::unique_ptr<CChartTransform> transform);

    std::shared_ptr<CChartSource> source_;
    std::unique_ptr<CChartTransform> transform_;
};

#endif  // TESSERIN_PLATFORM_PLANIMO_GDAL_CHART_H
