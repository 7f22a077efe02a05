// The library's open handles. A handle, or the ChartInfo handed out with it,
// leads straight to its slot: no lock over the whole table is taken by any
// call, so calls on different handles never wait for each other. Each slot
// has its own lock, held while a call uses its chart, so that a close waits
// for a call still running on the same handle.
//
// A handle carries its slot's number and a generation that changes each time
// the slot is used again, so a stale handle finds nothing rather than someone
// else's chart (until one slot has been used 2^18 times). Slots are made in
// segments as more are needed at once and kept while the library is loaded:
// a ChartInfo pointer still names readable memory after its chart is closed.
#ifndef TESSERIN_CHART_LIBRARY_CHART_HANDLE_TABLE_H
#define TESSERIN_CHART_LIBRARY_CHART_HANDLE_TABLE_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "gdal_chart.h"
#include "planimo.h"

class CChartHandleTable {
public:
    CChartHandleTable() = default;
    ~CChartHandleTable();
    CChartHandleTable(const CChartHandleTable&) = delete;
    CChartHandleTable& operator=(const CChartHandleTable&) = delete;

    // Keeps chart under a new handle, with description copied to the slot's
    // own ChartInfo, whose address goes to info. 0 when every slot is in use;
    // chart is then left with the caller.
    PlanimoChart Add(std::unique_ptr<CGdalChart>& chart, const ChartInfo& description,
                     ChartInfo*& info);

    // Runs use(chart) on the handle's chart, holding the handle's lock;
    // false when the handle is not open.
    template <typename Use>
    bool With(PlanimoChart handle, Use use);
    // The same for the chart whose ChartInfo is info.
    template <typename Use>
    bool With(const ChartInfo* info, Use use);

    // The chart of an open handle, which is closed by this; null for any
    // other handle. Waits for a call still running on it.
    std::unique_ptr<CGdalChart> Remove(PlanimoChart handle);

private:
    static constexpr int IndexBits = 14;
    static constexpr std::uint32_t SlotsPerSegment = 256;
    static constexpr std::uint32_t SegmentCount = (1u << IndexBits) / SlotsPerSegment;
    static constexpr std::uint32_t LargestGeneration = (1u << (32 - IndexBits)) - 1;

    struct Slot {
        std::atomic<bool> claimed{false};  // set by the Add that takes the slot
        std::mutex use;
        // Under use: the open handle (0 when none) and its chart.
        PlanimoChart handle = 0;
        std::uint32_t generation = 0;
        std::unique_ptr<CGdalChart> chart;
        ChartInfo info{};
    };

    Slot* SlotOf(PlanimoChart handle) const;
    Slot* SlotOf(const ChartInfo* info) const;
    bool Grow(std::uint32_t seen);

    std::atomic<Slot*> segments_[SegmentCount] = {};
    std::atomic<std::uint32_t> segmentCount_{0};
    std::atomic<std::uint32_t> cursor_{0};
    std::mutex growth_;  // only while a segment is added
};

template <typename Use>
bool CChartHandleTable::With(PlanimoChart handle, Use use) {
    Slot* slot = SlotOf(handle);
    if (slot == nullptr) return false;
    std::lock_guard<std::mutex> lock(slot->use);
    if (slot->handle != handle || slot->chart == nullptr) return false;
    use(*slot->chart);
    return true;
}

template <typename Use>
bool CChartHandleTable::With(const ChartInfo* info, Use use) {
    Slot* slot = SlotOf(info);
    if (slot == nullptr) return false;
    std::lock_guard<std::mutex> lock(slot->use);
    if (slot->handle == 0 || slot->chart == nullptr) return false;
    use(*slot->chart);
    return true;
}

#endif  // TESSERIN_CHART_LIBRARY_CHART_HANDLE_TABLE_H
