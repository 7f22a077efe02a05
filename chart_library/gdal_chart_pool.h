// Charts kept open between requests, and the current version of each chart
// file (CChartSource) they were opened from. Opening a chart and building its
// transformation costs far more than a request's conversions, and closing it
// drops GDAL's decoded blocks, so a closed chart waits here for the next
// request on the same file; a request that finds none idle opens its own
// dataset from the file's current version and copies its transformation.
//
// Each file keeps as many idle charts as it has had charts in use at once,
// the concurrency the process has actually seen for it, or as many as were
// stocked when its version was opened afresh, within a budget of idle charts
// for the whole process; past the budget an idle chart of the
// file used longest ago is closed. At most a fixed number of files keep a
// current version; past it the file used longest ago with no chart in use is
// forgotten, and its finished tiles go with its last chart.
//
// An idle chart is handed to one caller at a time, and only while its
// version is current (see chart_source.h). Files are spread over shards with
// a lock each; a request takes its file's shard's lock briefly when it opens
// and when it closes, and nothing process-wide.
#ifndef TESSERIN_CHART_LIBRARY_GDAL_CHART_POOL_H
#define TESSERIN_CHART_LIBRARY_GDAL_CHART_POOL_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "chart_path_check.h"
#include "chart_source.h"
#include "gdal_chart.h"

class CGdalChartPool {
public:
    // Idle charts of all files together, each an open file, its dataset and
    // its transformation; and files that keep a current version.
    CGdalChartPool(std::size_t idleBudget, std::size_t fileLimit);
    CGdalChartPool(const CGdalChartPool&) = delete;
    CGdalChartPool& operator=(const CGdalChartPool&) = delete;

    // For a request opening gdalName, whose file is now identity: an idle
    // chart of the file's current version, now the caller's and counted in
    // use; or null, with source set to the current version to open a chart
    // from (null too when there is none, or it is no longer current, which
    // drops it with its idle charts).
    std::unique_ptr<CGdalChart> Take(const std::string& gdalName, const FileIdentity& identity,
                                     std::shared_ptr<CChartSource>& source);

    // A chart the caller opened itself is in use: its version becomes its
    // file's current one if it is not already.
    void Opened(const CGdalChart& chart);

    // Makes count more charts of source, the current version of its file,
    // and keeps them idle for requests that come at once. Made on the thread
    // that built the version, whose PROJ context already holds what a copy
    // of the transformation needs, they cost the requests that take them
    // nothing.
    void Stock(const std::shared_ptr<CChartSource>& source, std::size_t count);

    // Takes back a chart no longer in use: kept idle while its version is
    // current and its file has fewer idle charts than it has had in use at
    // once; closed otherwise.
    void Give(std::unique_ptr<CGdalChart> chart);

    std::size_t IdleCount() const { return idleCount_.load(); }
    std::size_t FileCount() const { return fileCount_.load(); }

private:
    struct File {
        std::shared_ptr<CChartSource> source;  // current version, or null
        std::vector<std::unique_ptr<CGdalChart>> idle;  // given back longest ago first
        std::size_t inUse = 0;
        std::size_t mostInUse = 0;
        std::size_t stocked = 0;  // for the current version
        std::int64_t lastUse = 0;
    };
    static constexpr std::size_t ShardCount = 16;
    struct alignas(64) Shard {
        std::mutex mutex;
        std::unordered_map<std::string, File> files;
    };

    Shard& ShardOf(const std::string& gdalName);
    // The shard and name of the file used longest ago among those that pass,
    // each shard locked in turn; false when none does (or the search ran out
    // of memory).
    bool FindOldestFile(bool (*passes)(const File& file), std::size_t& shard,
                        std::string& name);
    // Closes an idle chart of the file used longest ago.
    void CloseOldestIdle();
    // Forgets the file used longest ago that has no chart in use.
    void ForgetOldestFile();

    const std::size_t idleBudget_;
    const std::size_t fileLimit_;
    std::atomic<std::size_t> idleCount_{0};
    std::atomic<std::size_t> fileCount_{0};
    Shard shards_[ShardCount];
};

#endif  // TESSERIN_CHART_LIBRARY_GDAL_CHART_POOL_H
