// One version of a chart file; see chart_source.h.
#include "chart_source.h"

#include <cpl_string.h>
#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "chart_disk.h"
#include "chart_file_system.h"
#include "gdal_chart.h"
#include "gdal_chart_tile.h"
#include "planimo.h"

namespace {

// Datasets kept for reading tiles while no tile is read, over all versions:
// each is an open file and GDAL's state for it.
constexpr std::size_t IdleDatasetBudget = 64;
std::atomic<std::size_t> idleDatasets{0};

// Owns a directory stream.
class CDirectoryReader {
public:
    explicit CDirectoryReader(const std::string& path) : stream_(opendir(path.c_str())) {}
    ~CDirectoryReader() {
        if (stream_ != nullptr) closedir(stream_);
    }
    CDirectoryReader(const CDirectoryReader&) = delete;
    CDirectoryReader& operator=(const CDirectoryReader&) = delete;
    DIR* Stream() const { return stream_; }

private:
    DIR* stream_;
};

std::size_t LastSeparator(const std::string& path) {
    for (std::size_t at = path.size(); at-- > 0;) {
        if (IsPathSeparator(path[at])) return at;
    }
    return std::string::npos;
}

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = LastSeparator(path);
    if (slash == std::string::npos) return ".";
    // The root's own separator stays: "/" and "C:\" are folders, "C:" is not.
    if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

// The chart's file name up to its last dot, and the dot: GDAL names every
// side file of "chart.tif" (chart.tfw, chart.tif.aux.xml, chart.tif.ovr,
// chart.prj) by a name that starts so.
std::string SideFileStem(const std::string& path) {
    const std::size_t slash = LastSeparator(path);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name + "." : name.substr(0, dot + 1);
}

bool ListSideFiles(const std::string& directory, const std::string& stem,
                   std::vector<std::string>& names) {
    CDirectoryReader reader(directory);
    if (reader.Stream() == nullptr) return false;
    names.clear();
    while (const dirent* entry = readdir(reader.Stream())) {
        if (std::strncmp(entry->d_name, stem.c_str(), stem.size()) == 0) names.emplace_back(entry->d_name);
    }
    std::sort(names.begin(), names.end());
    return true;
}

}  // namespace

SideFileSnapshot CChartSource::SnapshotSideFiles(const std::string& gdalName) {
    SideFileSnapshot snapshot;
    const std::string directory = DirectoryOf(gdalName);
    bool isRegular = false;
    // The status first: a change after it, even during the listing, shows
    // as a different status next time.
    if (ReadFileIdentity(directory.c_str(), snapshot.directory, isRegular) == 0) return snapshot;
    snapshot.known = ListSideFiles(directory, SideFileStem(gdalName), snapshot.names);
    return snapshot;
}

CChartSource::CChartSource(GDALDatasetH dataset, std::string gdalName, const FileIdentity& identity,
                           const SideFileSnapshot& sideFiles, const ChartBands& bands,
                           std::unique_ptr<CChartTransform> transform)
    : name_(std::move(gdalName)),
      identity_(identity),
      width_(GDALGetRasterXSize(dataset)),
      height_(GDALGetRasterYSize(dataset)),
      bands_(bands),
      transform_(std::move(transform)),
      directory_(sideFiles),
      tiles_(PlanimoTileImageBytes) {
    int blockWidth = 0, blockHeight = 0;
    GDALGetBlockSize(GDALGetRasterBand(dataset, 1), &blockWidth, &blockHeight);
    const TileShape shape = ChooseTileShape(blockWidth, blockHeight, width_);
    tileWidth_ = shape.width;
    tileHeight_ = shape.height;
    wholeBlocks_ = blockWidth > 0 && blockHeight > 0 && tileWidth_ % blockWidth == 0 &&
                   tileHeight_ % blockHeight == 0;

    char** files = GDALGetFileList(dataset);
    for (char** file = files; file != nullptr && *file != nullptr; ++file) {
        // GDAL names the files by the chart file system's names; their
        // identities are the disk's.
        const std::string path = ChartFileSystemPath(*file);
        FileIdentity sideIdentity;
        bool isRegular = false;
        if (ReadFileIdentity(path.c_str(), sideIdentity, isRegular) == 0) continue;
        if (sideIdentity.device == identity_.device && sideIdentity.inode == identity_.inode) continue;
        sideFiles_.emplace_back(path, sideIdentity);
    }
    CSLDestroy(files);
    idleDatasets_.push_back(dataset);
    ++idleDatasets;
}

CChartSource::~CChartSource() {
    // Every loan has ended: a loan's chart holds its version.
    for (GDALDatasetH dataset : idleDatasets_) GDALClose(dataset);
    idleDatasets -= idleDatasets_.size();
}

GDALDatasetH CChartSource::Borrow() {
    {
        std::lock_guard<std::mutex> lock(datasetMutex_);
        ++lent_;
        if (lent_ > mostLent_) mostLent_ = lent_;
        if (!idleDatasets_.empty()) {
            GDALDatasetH dataset = idleDatasets_.back();
            idleDatasets_.pop_back();
            --idleDatasets;
            return dataset;
        }
    }
    // A new dataset reads the file now found under the name, which is the
    // version's only if the name led to the version's file both before and
    // after the open: a replacement in between changes what it leads to.
    FileIdentity before, after;
    bool isRegular = false;
    if (ReadFileIdentity(name_.c_str(), before, isRegular) != 0 && SameFileIdentity(before, identity_)) {
        GDALDatasetH dataset = OpenChartDataset(name_);
        if (dataset != nullptr && ReadFileIdentity(name_.c_str(), after, isRegular) != 0 &&
            SameFileIdentity(after, identity_) && GDALGetRasterXSize(dataset) == width_ &&
            GDALGetRasterYSize(dataset) == height_) {
            return dataset;
        }
        if (dataset != nullptr) GDALClose(dataset);
    }
    // The file has been replaced: the version's own datasets, opened before,
    // still read it. At least one always exists; wait for it.
    std::unique_lock<std::mutex> lock(datasetMutex_);
    datasetReturned_.wait(lock, [this] { return !idleDatasets_.empty(); });
    GDALDatasetH dataset = idleDatasets_.back();
    idleDatasets_.pop_back();
    --idleDatasets;
    return dataset;
}

void CChartSource::GiveBack(GDALDatasetH dataset) {
    {
        std::lock_guard<std::mutex> lock(datasetMutex_);
        --lent_;
        // As many as have been reading at once, within the process's budget;
        // the last one whatever the budget, since a replaced file can be
        // read through no other.
        const bool last = lent_ == 0 && idleDatasets_.empty();
        if (last || (idleDatasets_.size() < mostLent_ && idleDatasets.load() < IdleDatasetBudget)) {
            try {
                idleDatasets_.push_back(dataset);
                ++idleDatasets;
                datasetReturned_.notify_one();
                return;
            } catch (const std::bad_alloc&) {
            }
        }
    }
    GDALClose(dataset);
}

int CChartSource::IsCurrent(const FileIdentity& identity) {
    if (!SameFileIdentity(identity, identity_)) return 0;
    for (const auto& sideFile : sideFiles_) {
        FileIdentity now;
        bool isRegular = false;
        if (ReadFileIdentity(sideFile.first.c_str(), now, isRegular) == 0) return 0;
        if (!SameFileIdentity(now, sideFile.second)) return 0;
    }
    const std::string directory = DirectoryOf(name_);
    FileIdentity now;
    bool isRegular = false;
    if (ReadFileIdentity(directory.c_str(), now, isRegular) == 0) return 0;
    {
        // Without a listing of the directory nothing says that no side file
        // has appeared: such a version is never current.
        std::shared_lock<std::shared_mutex> lock(directoryMutex_);
        if (!directory_.known) return 0;
        if (SameFileIdentity(now, directory_.directory)) return 1;
    }
    // Something in the directory was made, removed or renamed: only a
    // change among the possible side files makes the version stale.
    std::unique_lock<std::shared_mutex> lock(directoryMutex_);
    std::vector<std::string> names;
    if (!ListSideFiles(directory, SideFileStem(name_), names)) return 0;
    if (names != directory_.names) return 0;
    directory_.directory = now;
    return 1;
}
