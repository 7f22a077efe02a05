// The chart library's seven calls on GDAL, for Linux (libplanimo.so). It
// copies what the tag relies on from the Windows library: open gives a handle
// and a ChartInfo of the chart's size and its tile size (320 x 240, or a
// shape that covers whole blocks of the chart's file); the conversions go
// between chart pixels and WGS 84 latitude/longitude in degrees, longitudes
// running on across a chart that crosses 180 degrees; tiles are new blocks of
// the shared memory layer; calls with different handles may run on different
// threads at once.
//
// The library keeps two things of its own across calls: the table of open
// handles, whose calls lock only the handle they are on, and the pool of
// charts kept open between requests with the current version of each chart
// file, whose calls lock only their file's shard. A handle's chart is used by
// one call at a time, so a close that races a tile read of the same handle
// waits for it.
//
// A refused open is said on stderr and in the tag's diagnostic log (when its
// file exists), since the tag itself can only say "Cannot open".
#include "planimo.h"

#include <cpl_error.h>
#include <gdal.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "chart_handle_table.h"
#include "chart_path_check.h"
#include "chart_status.h"
#include "gdal_chart.h"
#include "gdal_chart_pool.h"
#include "gdal_chart_tile.h"
#include "path_log_line.h"

namespace {

// Idle charts kept over all files, each its copy of its chart's
// transformation (about 28 KiB for a projected chart); and files whose
// current version is kept.
constexpr std::size_t IdleChartBudget = 256;
constexpr std::size_t KeptFileLimit = 64;
// Charts stocked for a version opened afresh: as many requests as the cores
// can run at once, the one that opened it aside.
constexpr unsigned LargestStock = 31;

std::size_t StockForNewVersion() {
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores <= 1) return 0;
    return cores - 1 < LargestStock ? cores - 1 : LargestStock;
}

struct Library {
    CChartHandleTable handles;
    CGdalChartPool pool{IdleChartBudget, KeptFileLimit};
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

// The diagnostic log's line of a refused open: the path and the reason, both
// escaped as every quoted text of the log is.
constexpr char RefusalLogFormat[] = "Chart refused: '%s' (%s)";

// The tag can only say "Cannot open", so the library says why: one line on
// stderr, and one in the diagnostic log. A line that cannot be had for want
// of memory is dropped, as the log drops any line it cannot write.
void ReportRefusal(const char* path, const char* reason) {
    try {
        const char* named = path == nullptr ? "" : path;
        std::string gdalMessage;
        if (CPLGetLastErrorType() >= CE_Failure && CPLGetLastErrorMsg()[0] != '\0') {
            gdalMessage = CPLGetLastErrorMsg();
        }
        std::string line = "planimo: cannot open chart \"";
        AppendPrintable(line, named);
        line += "\": ";
        line += reason;
        if (!gdalMessage.empty()) {
            line += " (GDAL: ";
            AppendPrintable(line, gdalMessage.c_str());
            line += ")";
        }
        line += "\n";
        std::fputs(line.c_str(), stderr);

        std::string logged = reason;
        if (!gdalMessage.empty()) logged += "; GDAL: " + gdalMessage;
        LogPathReasonLine(RefusalLogFormat, named, logged.c_str());
    } catch (const std::bad_alloc&) {
    }
}

// Reports a refused open; gives the open's result for it.
int Refuse(const char* path, const CChartStatus& status) {
    ReportRefusal(path, status.Reason().c_str());
    return status.OpenResult();
}

// Runs convert on the open chart that info belongs to, one call at a time
// on that chart. A ChartInfo of no open chart gives NaN in both outputs.
template <typename Convert>
int ConvertOnChart(const ChartInfo* info, double& first, double& second, Convert convert) {
    int result = 0;
    const bool open = TheLibrary().handles.With(info, [&](CGdalChart& chart) {
        CQuietGdalErrors quiet;
        result = convert(chart);
    });
    if (!open) first = second = std::numeric_limits<double>::quiet_NaN();
    return result;
}

// Opens the chart at gdalName, from an idle chart or the current version of
// its file where the pool has one, and afresh otherwise. Ok with chart set,
// or the refusal.
CChartStatus OpenChart(Library& library, const std::string& gdalName, const FileIdentity& identity,
                       std::unique_ptr<CGdalChart>& chart) {
    std::shared_ptr<CChartSource> source;
    chart = library.pool.Take(gdalName, identity, source);
    if (chart != nullptr) return CChartStatus::Ok();
    if (source != nullptr && CGdalChart::OpenAnother(source, chart).IsOk()) {
        library.pool.Opened(*chart);
        return CChartStatus::Ok();
    }
    const CChartStatus opened = CGdalChart::Open(gdalName, identity, chart);
    if (!opened.IsOk()) return opened;
    library.pool.Opened(*chart);
    // Requests that come at once after this one find charts ready.
    if (chart->Source()->Transform().CopiesCheaply()) {
        library.pool.Stock(chart->Source(), StockForNewVersion());
    }
    return opened;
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
        return ChartNotRasterResult;
    }
    *chart = 0;
    *info = nullptr;

    // Nothing may leave a C function: running out of memory is one more
    // refused open.
    try {
        std::string gdalName;
        FileIdentity identity;
        const CChartStatus named = CheckChartPath(path, gdalName, identity);
        if (!named.IsOk()) return Refuse(path, named);
        Library& library = TheLibrary();
        std::unique_ptr<CGdalChart> opened;
        const CChartStatus status = OpenChart(library, gdalName, identity, opened);
        if (!status.IsOk()) return Refuse(path, status);
        ChartInfo description{};
        description.pixelWidth = opened->Width();
        description.pixelHeight = opened->Height();
        description.tileWidth = opened->TileWidth();
        description.tileHeight = opened->TileHeight();
        ChartInfo* kept = nullptr;
        const PlanimoChart handle = library.handles.Add(opened, description, kept);
        if (handle == 0) {
            library.pool.Give(std::move(opened));
            return Refuse(path, CChartStatus::Unavailable("too many charts open at once"));
        }
        *chart = handle;
        *info = kept;
        return ChartOpenedResult;
    } catch (const std::bad_alloc&) {
        ReportRefusal(path, "not enough memory to open it");
        return ChartNotRasterResult;
    }
}

int PlanimoAfterOpen(PlanimoChart chart, int options, int flag) {
    (void)options;
    (void)flag;
    // The transformer is built at open, where a chart without usable
    // georeferencing is refused; nothing is left to prepare.
    return TheLibrary().handles.With(chart, [](CGdalChart&) {}) ? 1 : 0;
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
    HGLOBAL tile = nullptr;
    TheLibrary().handles.With(chart, [&](CGdalChart& open) {
        CQuietGdalErrors quiet;
        tile = ReadChartTile(open, column, row);
    });
    return tile;
}

int PlanimoClose(PlanimoChart chart) {
    CQuietGdalErrors quiet;
    Library& library = TheLibrary();
    // Waits for a call still running on this handle.
    std::unique_ptr<CGdalChart> closed = library.handles.Remove(chart);
    if (closed == nullptr) return 0;
    library.pool.Give(std::move(closed));
    return 1;
}

}  // extern "C"
