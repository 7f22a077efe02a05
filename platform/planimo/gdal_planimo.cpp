// The chart library's seven calls on GDAL, for Linux (libplanimo.so). It
// copies what the tag relies on from the Windows library: open gives a handle
// and a ChartInfo of the chart's size with tiles of 320 x 240 pixels; the
// conversions go between chart pixels and WGS 84 latitude/longitude in
// degrees, longitudes running on across a chart that crosses 180 degrees;
// tiles are new blocks of the shared memory layer; calls with different
// handles may run on different threads at once.
//
// The library keeps two things of its own across calls: the table of open
// handles, and the pool of charts kept open between requests. Both are
// guarded by their own mutexes. A handle's chart is used by one call at a
// time, so a close that races a tile read of the same handle waits for it.
#include "planimo.h"

#include <cpl_error.h>
#include <gdal.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "gdal_chart.h"
#include "chart_path_check.h"
#include "gdal_chart_pool.h"
#include "gdal_chart_tile.h"

namespace {

// Idle charts kept open; each holds a file descriptor and the transformer's
// coordinate systems.
constexpr std::size_t IdleChartLimit = 8;

// One open handle. The ChartInfo handed out is this record's; the
// conversions receive only its address and find the record from it.
struct ChartRecord {
    ChartInfo info{};
    std::mutex use;                     // one call at a time on this chart
    std::unique_ptr<CGdalChart> chart;  // null once closed
};

class CHandleTable {
public:
    PlanimoChart Add(std::shared_ptr<ChartRecord> record) {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        // Handles are not reused until the counter wraps, so a stale handle
        // finds nothing rather than someone else's chart.
        while (next_ == 0 || byHandle_.count(next_) != 0) ++next_;
        const PlanimoChart handle = next_++;
        byInfo_[&record->info] = record;
        byHandle_[handle] = std::move(record);
        return handle;
    }

    std::shared_ptr<ChartRecord> Find(PlanimoChart handle) {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        auto found = byHandle_.find(handle);
        return found == byHandle_.end() ? nullptr : found->second;
    }

    std::shared_ptr<ChartRecord> Find(const ChartInfo* info) {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        auto found = byInfo_.find(info);
        return found == byInfo_.end() ? nullptr : found->second;
    }

    std::shared_ptr<ChartRecord> Remove(PlanimoChart handle) {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        auto found = byHandle_.find(handle);
        if (found == byHandle_.end()) return nullptr;
        std::shared_ptr<ChartRecord> record = std::move(found->second);
        byHandle_.erase(found);
        byInfo_.erase(&record->info);
        return record;
    }

private:
    std::shared_mutex mutex_;
    std::unordered_map<PlanimoChart, std::shared_ptr<ChartRecord>> byHandle_;
    std::unordered_map<const ChartInfo*, std::shared_ptr<ChartRecord>> byInfo_;
    PlanimoChart next_ = 1;
};

struct Library {
    CHandleTable handles;
    CGdalChartPool pool{IdleChartLimit};
};

Library& TheLibrary() {
    static Library library;
    return library;
}

void RegisterDrivers() {
    static std::once_flag registered;
    std::call_once(registered, RegisterChartDrivers);
}

// GDAL reports its errors to stderr by default; within the library's calls
// they are kept quiet (the handler stack is per thread) and the library
// writes its own line where a caller needs to know.
class CQuietGdalErrors {
public:
    CQuietGdalErrors() {
        CPLPushErrorHandler(CPLQuietErrorHandler);
        CPLErrorReset();
    }
    ~CQuietGdalErrors() { CPLPopErrorHandler(); }
    CQuietGdalErrors(const CQuietGdalErrors&) = delete;
    CQuietGdalErrors& operator=(const CQuietGdalErrors&) = delete;
};

// The path comes from a web page: control characters would let it forge
// further lines.
void AppendPrintable(std::string& line, const char* text) {
    for (const char* c = text; *c != '\0'; ++c) {
        const unsigned char byte = static_cast<unsigned char>(*c);
        line += byte < 0x20 || byte == 0x7F ? '?' : *c;
    }
}

// The tag can only say "Cannot open", so the library says why, on one line.
void ReportRefusal(const char* path, const char* reason) {
    std::string line = "planimo: cannot open chart \"";
    AppendPrintable(line, path == nullptr ? "" : path);
    line += "\": ";
    line += reason;
    if (CPLGetLastErrorType() >= CE_Failure && CPLGetLastErrorMsg()[0] != '\0') {
        line += " (GDAL: ";
        AppendPrintable(line, CPLGetLastErrorMsg());
        line += ")";
    }
    line += "\n";
    std::fputs(line.c_str(), stderr);
}

// Runs convert on the open chart that info belongs to, one call at a time
// on that chart. A ChartInfo of no open chart gives NaN in both outputs.
template <typename Convert>
int ConvertOnChart(const ChartInfo* info, double& first, double& second, Convert convert) {
    std::shared_ptr<ChartRecord> record = TheLibrary().handles.Find(info);
    if (record != nullptr) {
        std::lock_guard<std::mutex> use(record->use);
        if (record->chart != nullptr) {
            CQuietGdalErrors quiet;
            return convert(*record->chart);
        }
    }
    first = second = std::numeric_limits<double>::quiet_NaN();
    return 0;
}

}  // namespace

extern "C" {

int PlanimoSetUp(int mode, int options) {
    (void)mode;
    (void)options;
    RegisterDrivers();
    return 1;
}

int PlanimoOpen(const char* path, PlanimoChart* chart, ChartInfo** info, int mode) {
    (void)mode;
    RegisterDrivers();
    CQuietGdalErrors quiet;
    if (chart == nullptr || info == nullptr) {
        ReportRefusal(path, "no place for the handle or the chart description");
        return ChartNotRaster;
    }
    *chart = 0;
    *info = nullptr;

    std::string gdalName;
    FileIdentity identity;
    const char* reason = nullptr;
    if (CheckChartPath(path, gdalName, identity, reason) == 0) {
        ReportRefusal(path, reason);
        return ChartNotRaster;
    }
    Library& library = TheLibrary();
    auto record = std::make_shared<ChartRecord>();
    record->chart = library.pool.Take(gdalName, identity);
    if (record->chart == nullptr) {
        std::string why;
        const int result = CGdalChart::Open(gdalName, identity, record->chart, why);
        if (result != ChartOpened) {
            ReportRefusal(path, why.c_str());
            return result;
        }
    }
    record->info.pixelWidth = record->chart->Width();
    record->info.pixelHeight = record->chart->Height();
    record->info.tileWidth = ChartTileWidth;
    record->info.tileHeight = ChartTileHeight;
    ChartInfo* description = &record->info;
    *chart = library.handles.Add(std::move(record));
    *info = description;
    return ChartOpened;
}

int PlanimoAfterOpen(PlanimoChart chart, int options, int flag) {
    (void)options;
    (void)flag;
    // The transformer is built at open, where a chart without usable
    // georeferencing is refused; nothing is left to prepare.
    return TheLibrary().handles.Find(chart) != nullptr ? 1 : 0;
}

int PlanimoGeoToPixel(ChartConversion* conversion, const ChartInfo* info, int flag) {
    (void)flag;
    if (conversion == nullptr) return 0;
    return ConvertOnChart(info, conversion->pixelX, conversion->pixelY, [&](CGdalChart& chart) {
        return chart.GeoToPixel(conversion->latitude, conversion->longitude, conversion->pixelX,
                                conversion->pixelY);
    });
}

int PlanimoPixelToGeo(ChartConversion* conversion, const ChartInfo* info, int flag) {
    (void)flag;
    if (conversion == nullptr) return 0;
    return ConvertOnChart(info, conversion->latitude, conversion->longitude, [&](CGdalChart& chart) {
        return chart.PixelToGeo(conversion->pixelX, conversion->pixelY, conversion->latitude,
                                conversion->longitude);
    });
}

HGLOBAL PlanimoTile(PlanimoChart chart, int column, int row, int flag) {
    (void)flag;
    std::shared_ptr<ChartRecord> record = TheLibrary().handles.Find(chart);
    if (record == nullptr) return nullptr;
    std::lock_guard<std::mutex> use(record->use);
    if (record->chart == nullptr) return nullptr;
    CQuietGdalErrors quiet;
    return ReadChartTile(*record->chart, column, row);
}

int PlanimoClose(PlanimoChart chart) {
    CQuietGdalErrors quiet;
    Library& library = TheLibrary();
    std::shared_ptr<ChartRecord> record = library.handles.Remove(chart);
    if (record == nullptr) return 0;
    std::unique_ptr<CGdalChart> closed;
    {
        // Waits for a call still running on this handle.
        std::lock_guard<std::mutex> use(record->use);
        closed = std::move(record->chart);
    }
    library.pool.Give(std::move(closed));
    return 1;
}

}  // extern "C"
