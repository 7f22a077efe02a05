// The outcome of opening a chart, of each check on the way, or of describing
// a chart for a host that lists charts: ok, or the kind of refusal and its
// reason, together in one value. It lives inside the chart library and in
// the C++ of its callers in the same process, never at the C calls: those
// still report an open by a number (planimo.h: 0 or less opened, positive
// refused), and OpenResult gives that number for each kind.
//
// The reason is a short text for a person: it ends the library's line on
// stderr and in the diagnostic log. An ok status has no reason.
#ifndef TESSERIN_CHART_LIBRARY_CHART_STATUS_H
#define TESSERIN_CHART_LIBRARY_CHART_STATUS_H

#include <string>
#include <utility>

// The results of the library's open (PlanimoOpen), one for each kind of
// refusal it reports.
constexpr int ChartOpenedResult = 0;
constexpr int ChartNotRasterResult = 1;
constexpr int ChartNotGeoreferencedResult = 2;
constexpr int ChartBandsUnsupportedResult = 3;
constexpr int ChartFileRefusedResult = 4;
constexpr int ChartOverBudgetResult = 5;

enum class ChartStatusCode {
    // The chart opened, or the check passed.
    Ok,
    // The name was refused before GDAL saw it (no such file, not a regular
    // file, a GDAL virtual file name ...).
    NameRefused,
    NotRaster,
    NotGeoreferenced,
    BandsUnsupported,
    // A side file that is no regular file, or too large to read whole.
    FileRefused,
    // A block of the file, or the blocks of one tile, too large to decode.
    OverBudget,
    // The library could not take the chart just then: no memory, or no
    // handle left.
    Unavailable,
};

class CChartStatus {
public:
    // Ok.
    CChartStatus() = default;

    static CChartStatus Ok() { return CChartStatus(); }
    static CChartStatus NameRefused(std::string reason) {
        return CChartStatus(ChartStatusCode::NameRefused, std::move(reason));
    }
    static CChartStatus NotRaster(std::string reason) {
        return CChartStatus(ChartStatusCode::NotRaster, std::move(reason));
    }
    static CChartStatus NotGeoreferenced(std::string reason) {
        return CChartStatus(ChartStatusCode::NotGeoreferenced, std::move(reason));
    }
    static CChartStatus BandsUnsupported(std::string reason) {
        return CChartStatus(ChartStatusCode::BandsUnsupported, std::move(reason));
    }
    static CChartStatus FileRefused(std::string reason) {
        return CChartStatus(ChartStatusCode::FileRefused, std::move(reason));
    }
    static CChartStatus OverBudget(std::string reason) {
        return CChartStatus(ChartStatusCode::OverBudget, std::move(reason));
    }
    static CChartStatus Unavailable(std::string reason) {
        return CChartStatus(ChartStatusCode::Unavailable, std::move(reason));
    }

    // The status of an open that only its result is known of: that of
    // PlanimoOpen, 0 or less for an opened chart. Kinds that share a result
    // read as the first of them (a refused name as NotRaster); a result the
    // library never gives, as NotRaster too.
    static CChartStatus FromOpenResult(int result, std::string reason) {
        switch (result) {
            case ChartNotGeoreferencedResult: return NotGeoreferenced(std::move(reason));
            case ChartBandsUnsupportedResult: return BandsUnsupported(std::move(reason));
            case ChartFileRefusedResult: return FileRefused(std::move(reason));
            case ChartOverBudgetResult: return OverBudget(std::move(reason));
            default:
                return result <= ChartOpenedResult ? Ok() : NotRaster(std::move(reason));
        }
    }

    bool IsOk() const { return code_ == ChartStatusCode::Ok; }
    ChartStatusCode Code() const { return code_; }
    // Empty when ok.
    const std::string& Reason() const { return reason_; }

    // What PlanimoOpen returns for this status. A refused name and an
    // unavailable library share the result of a file that is no raster.
    int OpenResult() const {
        switch (code_) {
            case ChartStatusCode::Ok: return ChartOpenedResult;
            case ChartStatusCode::NameRefused:
            case ChartStatusCode::NotRaster:
            case ChartStatusCode::Unavailable: return ChartNotRasterResult;
            case ChartStatusCode::NotGeoreferenced: return ChartNotGeoreferencedResult;
            case ChartStatusCode::BandsUnsupported: return ChartBandsUnsupportedResult;
            case ChartStatusCode::FileRefused: return ChartFileRefusedResult;
            case ChartStatusCode::OverBudget: return ChartOverBudgetResult;
        }
        return ChartNotRasterResult;
    }

private:
    CChartStatus(ChartStatusCode code, std::string reason)
        : code_(code), reason_(std::move(reason)) {}

    ChartStatusCode code_ = ChartStatusCode::Ok;
    std::string reason_;
};

#endif  // TESSERIN_CHART_LIBRARY_CHART_STATUS_H
