// One handle's chart: its own copy of the chart's transformation between
// pixels and WGS 84 latitude/longitude, over the version of the chart file
// (CChartSource) whose description, finished tiles and datasets it shares
// with that file's other handles. It owns its transformation; the version
// lives as long as any of its charts. A chart is used by one caller at a
// time; it may move between threads between uses.
#ifndef TESSERIN_CHART_LIBRARY_GDAL_CHART_H
#define TESSERIN_CHART_LIBRARY_GDAL_CHART_H

#include <gdal.h>

#include <limits>
#include <memory>
#include <string>

#include "chart_path_check.h"
#include "chart_source.h"
#include "chart_status.h"
#include "chart_transform.h"
#include "tile_cache.h"

// Registers GDAL's drivers of the chart formats that are accepted. Not safe
// to run on two threads at once: the library runs it once per process.
void RegisterChartDrivers();

// Opens gdalName (already screened by CheckChartPath) with the file raster
// drivers only, or gives null.
GDALDatasetH OpenChartDataset(const std::string& gdalName);

class CGdalChart {
public:
    // Opens gdalName (already screened by CheckChartPath) afresh, as a new
    // version of its file, with the file raster drivers only and every file
    // through the chart file system (chart_file_system.h); refuses it when
    // reading it would need more memory than its budgets. Ok with chart
    // set, or the refusal with its reason.
    static CChartStatus Open(const std::string& gdalName, const FileIdentity& identity,
                             std::unique_ptr<CGdalChart>& chart);

    // Opens one more chart of a version opened before, found current just
    // now: a copy of the version's transformation, with nothing worked out
    // again and no file opened. Ok with chart set, or the refusal (the
    // file is then best opened afresh).
    static CChartStatus OpenAnother(const std::shared_ptr<CChartSource>& source,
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
    // degrees and back. 1 on success; 0 leaves NaN in both outputs. The
    // longitudes run on across the chart: those given lie within 180 degrees
    // of the chart centre's, above 180 or below -180 for a chart across the
    // antimeridian; those taken may be given either way.
    int PixelToGeo(double x, double y, double& latitude, double& longitude);
    int GeoToPixel(double latitude, double longitude, double& x, double& y);

private:
    CGdalChart(std::shared_ptr<CChartSource> source, std::unique_ptr<CChartTransform> transform);

    std::shared_ptr<CChartSource> source_;
    std::unique_ptr<CChartTransform> transform_;
    // The longitude of the chart's centre, where its longitudes run on from;
    // NaN when it does not convert.
    double centreLongitude_ = std::numeric_limits<double>::quiet_NaN();
};

#endif  // TESSERIN_CHART_LIBRARY_GDAL_CHART_H
