// The table of open handles; see chart_handle_table.h. A free slot is taken
// by flipping its claimed flag, from a cursor that moves on with every try,
// so that opens on many threads do not queue for one another.
#include "chart_handle_table.h"

#include <cstddef>
#include <new>
#include <utility>

// Frees the segments without taking a slot's lock, so no other call on the table may still be
// running. Charts still open are destroyed with their slots, and array entries never grown into
// are null, which delete[] ignores.
CChartHandleTable::~CChartHandleTable() {
    for (std::atomic<Slot*>& segment : segments_) delete[] segment.load();
}

// An empty table has capacity 0, so the first call skips the search and goes straight to Grow. The
// chart is moved only once a slot is claimed, which leaves it with the caller on failure.
PlanimoChart CChartHandleTable::Add(std::unique_ptr<CGdalChart>& chart, const ChartInfo& description,
                                    ChartInfo*& info) {
    for (;;) {
        const std::uint32_t segments = segmentCount_.load(std::memory_order_acquire);
        const std::uint32_t capacity = segments * SlotsPerSegment;
        for (std::uint32_t attempt = 0; attempt < capacity; ++attempt) {
            const std::uint32_t index = cursor_.fetch_add(1, std::memory_order_relaxed) % capacity;
            Slot& slot = segments_[index / SlotsPerSegment].load(std::memory_order_acquire)[index % SlotsPerSegment];
            bool expected = false;
            if (!slot.claimed.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) continue;
            // Claiming keeps out other Adds only. A call with a stale handle may still be looking
            // at this slot, so its fields change under its lock.
            std::lock_guard<std::mutex> lock(slot.use);
            // The generation wraps to 1, not 0, so no handle is ever 0, even in slot 0: generation
            // 1 at index 0 gives 16384.
            slot.generation = slot.generation == LargestGeneration ? 1 : slot.generation + 1;
            slot.handle = (slot.generation << IndexBits) | index;
            slot.chart = std::move(chart);
            slot.info = description;
            info = &slot.info;
            return slot.handle;
        }
        if (!Grow(segments)) return 0;
    }
}

// The chart is handed back rather than destroyed here, so closing it does not hold the slot's
// lock.
std::unique_ptr<CGdalChart> CChartHandleTable::Remove(PlanimoChart handle) {
    Slot* slot = SlotOf(handle);
    if (slot == nullptr) return nullptr;
    std::unique_ptr<CGdalChart> chart;
    {
        std::lock_guard<std::mutex> lock(slot->use);
        // A second close finds handle 0 or a newer one here. The chart test also turns away handle
        // 0, which matches an empty slot 0.
        if (slot->handle != handle || slot->chart == nullptr) return nullptr;
        chart = std::move(slot->chart);
        slot->handle = 0;
    }
    // Released last, when the slot is already empty; sooner, a new Add could claim it while the
    // old chart was still inside.
    slot->claimed.store(false, std::memory_order_release);
    return chart;
}

CChartHandleTable::Slot* CChartHandleTable::SlotOf(PlanimoChart handle) const {
    // The low 14 bits are the index: handle 49452 is generation 3, index 300, which is slot 44 of
    // segment 1. The generation is not checked here; callers compare the whole handle under the
    // slot's lock.
    const std::uint32_t index = handle & ((1u << IndexBits) - 1);
    if (index / SlotsPerSegment >= segmentCount_.load(std::memory_order_acquire)) return nullptr;
    return &segments_[index / SlotsPerSegment].load(std::memory_order_acquire)[index % SlotsPerSegment];
}

CChartHandleTable::Slot* CChartHandleTable::SlotOf(const ChartInfo* info) const {
    // The ChartInfo is a slot's own: its address says which. Addresses are
    // compared as numbers, since the pointer may be anything a caller passed.
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(info);
    const std::uint32_t segments = segmentCount_.load(std::memory_order_acquire);
    for (std::uint32_t s = 0; s < segments; ++s) {
        Slot* segment = segments_[s].load(std::memory_order_acquire);
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(segment);
        // The first test keeps the unsigned subtraction from wrapping.
        if (address < start || address - start >= SlotsPerSegment * sizeof(Slot)) continue;
        Slot* slot = segment + (address - start) / sizeof(Slot);
        // An address inside a slot but not exactly at its info is refused.
        return &slot->info == info ? slot : nullptr;
    }
    return nullptr;
}

// True means the caller should search again, whether or not this call added the segment; false
// means the table is at its limit or memory ran out.
bool CChartHandleTable::Grow(std::uint32_t seen) {
    std::lock_guard<std::mutex> lock(growth_);
    const std::uint32_t segments = segmentCount_.load(std::memory_order_acquire);
    if (segments != seen) return true;  // another open grew it meanwhile
    if (segments == SegmentCount) return false;
    Slot* segment = new (std::nothrow) Slot[SlotsPerSegment];
    if (segment == nullptr) return false;
    // The pointer is stored before the count, since readers index segments_ as soon as the count
    // admits it and do not test for null.
    segments_[segments].store(segment, std::memory_order_release);
    segmentCount_.store(segments + 1, std::memory_order_release);
    return true;
}
