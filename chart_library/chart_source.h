// One version of one chart file, as every handle open on it shares it: the
// file's identity and the files GDAL read with it, the chart's size, bands
// and tile shape, its coordinate transformation (built once; each handle
// gets a copy), its finished tiles and the datasets that read them. A
// request on a chart file that has a current version copies the
// transformation and nothing else: no coordinate system is built, no PROJ
// database asked, and no file opened unless a tile must be read.
//
// A dataset reads one tile at a time for whichever handle needs it; the
// version keeps as many as it has had reading at once. One opened after the
// version was made is used only when the file it opened is still the
// version's own, checked by the file's identity before and after the open.
//
// A version is current only while nothing it was made from has changed: the
// chart file itself (a replacement or rewrite), a side file GDAL read with
// it (world file, .aux.xml, overviews), or the set of files beside it that
// could be side files (one that appeared or went away). A version that is no
// longer current is never handed to a new request.
//
// All of it is fixed once made, except the tile cache, the datasets and the
// directory stamp, which guard themselves: a version is used by many handles
// on many threads at once.
#ifndef TESSERIN_CHART_LIBRARY_CHART_SOURCE_H
#define TESSERIN_CHART_LIBRARY_CHART_SOURCE_H

#include <gdal.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "chart_path_check.h"
#include "chart_transform.h"
#include "tile_cache.h"

enum class ChartPixels {
    Rgb,      // three 8-bit bands (a fourth, alpha, is ignored)
    Indexed,  // one 8-bit band looked up in a table: a palette, or grey
};

// How a chart's bands become blue, green and red.
struct ChartBands {
    ChartPixels pixels = ChartPixels::Rgb;
    // For Indexed charts: blue, green, red of each of the 256 values.
    unsigned char bgrTable[256 * 3] = {};
};

// The chart's directory as it was before the chart was opened: its status,
// and the names in it that GDAL could take for side files of the chart (the
// chart's own name up to its last dot, and the dot, followed by anything),
// sorted.
struct SideFileSnapshot {
    bool known = false;
    FileIdentity directory{};
    std::vector<std::string> names;
};

class CChartSource {
public:
    // Taken before GDAL opens gdalName, so that a side file appearing while
    // it opens shows as a change afterwards, never as part of the version.
    static SideFileSnapshot SnapshotSideFiles(const std::string& gdalName);

    // The version of the chart open in dataset, opened under gdalName from
    // the file whose identity is given, with its bands and transformation
    // already worked out. Records the files GDAL read for it, and keeps the
    // dataset for reading tiles.
    CChartSource(GDALDatasetH dataset, std::string gdalName, const FileIdentity& identity,
                 const SideFileSnapshot& sideFiles, const ChartBands& bands,
                 std::unique_ptr<CChartTransform> transform);
    ~CChartSource();
    CChartSource(const CChartSource&) = delete;
    CChartSource& operator=(const CChartSource&) = delete;

    const std::string& Name() const { return name_; }
    const FileIdentity& Identity() const { return identity_; }

    // 1 when this is still the version to serve for the chart file now found
    // with identity: see the top of this file. Reads the side files' and the
    // directory's status; lists the directory when it changed.
    int IsCurrent(const FileIdentity& identity);

    int Width() const { return width_; }
    int Height() const { return height_; }
    ChartPixels Pixels() const { return bands_.pixels; }
    const unsigned char* BgrTable() const { return bands_.bgrTable; }
    int TileWidth() const { return tileWidth_; }
    int TileHeight() const { return tileHeight_; }
    // True when each tile is made of whole blocks of the file, which no
    // other tile shares.
    bool TileCoversWholeBlocks() const { return wholeBlocks_; }

    // The transformation every handle's own is copied from.
    const CChartTransform& Transform() const { return *transform_; }

    CTileCache& Tiles() { return tiles_; }

    // A dataset of this version lent for the scope, to read tiles with. Once
    // the file has been replaced, the loan waits for one of the version's
    // own datasets to be given back; a version always keeps one.
    class CDatasetLoan {
    public:
        explicit CDatasetLoan(CChartSource& source) : source_(source), dataset_(source.Borrow()) {}
        ~CDatasetLoan() {
            if (dataset_ != nullptr) source_.GiveBack(dataset_);
        }
        CDatasetLoan(const CDatasetLoan&) = delete;
        CDatasetLoan& operator=(const CDatasetLoan&) = delete;
        GDALDatasetH Get() const { return dataset_; }

    private:
        CChartSource& source_;
        GDALDatasetH dataset_;
    };

private:
    GDALDatasetH Borrow();
    void GiveBack(GDALDatasetH dataset);

    const std::string name_;
    const FileIdentity identity_;
    const int width_;
    const int height_;
    const ChartBands bands_;
    int tileWidth_;
    int tileHeight_;
    bool wholeBlocks_;
    const std::unique_ptr<CChartTransform> transform_;
    // The files other than the chart that GDAL read for it.
    std::vector<std::pair<std::string, FileIdentity>> sideFiles_;
    // Shared to compare the directory's status, held alone to note a change
    // that left the possible side files as they were.
    std::shared_mutex directoryMutex_;
    SideFileSnapshot directory_;  // under directoryMutex_
    CTileCache tiles_;
    std::mutex datasetMutex_;
    std::condition_variable datasetReturned_;
    // Under datasetMutex_: datasets not lent, and how many are lent now and
    // have been at most.
    std::vector<GDALDatasetH> idleDatasets_;
    std::size_t lent_ = 0;
    std::size_t mostLent_ = 1;
};

#endif  // TESSERIN_CHART_LIBRARY_CHART_SOURCE_H
