// Charts kept open between requests. Opening a chart and building its
// transformer costs far more than a request's conversions (PROJ builds the
// coordinate systems afresh each time), and closing it drops GDAL's decoded
// blocks, so a closed chart waits here for the next request on the same file.
//
// An idle chart is handed to one caller at a time, and only while its file
// (and every sidecar GDAL read with it) is the version it was opened from. At
// most a fixed number wait; past that the longest idle is closed.
#ifndef TESSERIN_PLATFORM_PLANIMO_GDAL_CHART_POOL_H
#define TESSERIN_PLATFORM_PLANIMO_GDAL_CHART_POOL_H

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "gdal_chart.h"
#include "chart_path_check.h"

class CGdalChartPool {
public:
    explicit CGdalChartPool(std::size_t idleLimit) : idleLimit_(idleLimit) {}
    CGdalChartPool(const CGdalChartPool&) = delete;
    CGdalChartPool& operator=(const CGdalChartPool&) = delete;

    // An idle chart opened under gdalName from the file version identity, now
    // the caller's; null when there is none. Idle charts of an older version
    // of that file are closed on the way.
    std::unique_ptr<CGdalChart> Take(const std::string& gdalName, const FileIdentity& identity);

    // Keeps chart for a later Take, closing the longest idle past the limit.
    void Give(std::unique_ptr<CGdalChart> chart);

    std::size_t IdleCount();

private:
    const std::size_t idleLimit_;
    std::mutex mutex_;
    std::list<std::unique_ptr<CGdalChart>> idle_;  // most recently given first
};

#endif  // TESSERIN_PLATFORM_PLANIMO_GDAL_CHART_POOL_H
