// The stand-in PLANIMO.dll's own calls; see stand_in_planimo.h. The other
// five ordinals are the double's calls themselves.
#include "stand_in_planimo.h"

#include <windows.h>

#include "fake_planimo.h"
#include "small_lock.h"

namespace {

constexpr int NotAReadableChart = 1;

// Every tile block handed out, by handle, each handle once. A handle that
// the tag freed may come back for a later block; at a quiet moment each
// handle of the record is either free or a block that someone still holds.
// The record is a fixed table, so that the stand-in's own bookkeeping takes
// nothing from the heaps that a host watches for leaks; handles past its
// size go unchecked.
constexpr int RecordedHandles = 4096;

struct TileRecord {
    CSmallLock lock;
    HGLOBAL handedOut[RecordedHandles] = {};
    int handleCount = 0;
    std::int32_t delivered = 0;
    std::int32_t inCall = 0;

    void Note(HGLOBAL block) {
        for (int i = 0; i < handleCount; ++i) {
            if (handedOut[i] == block) return;
        }
        if (handleCount < RecordedHandles) handedOut[handleCount++] = block;
    }
};

TileRecord& Tiles() {
    static TileRecord* record = new TileRecord;
    return *record;
}

}  // namespace

extern "C" int PLANIMO_CALL PlanimoStandInOpen(const char* path, PlanimoChart* chart,
                                               ChartInfo** info, int mode) {
    // The double's record of calls is of no use here; it would grow with
    // every request of a host that keeps the library loaded.
    FakeChart::ForgetCalls();
    const DWORD attributes = path != nullptr ? GetFileAttributesA(path) : INVALID_FILE_ATTRIBUTES;
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return NotAReadableChart;
    }
    return PlanimoOpen(path, chart, info, mode);
}

extern "C" HGLOBAL PLANIMO_CALL PlanimoStandInTile(PlanimoChart chart, int column, int row,
                                                   int flag) {
    TileRecord& tiles = Tiles();
    {
        CSmallLockHolder holder(tiles.lock);
        ++tiles.inCall;
    }
    const HGLOBAL block = PlanimoTile(chart, column, row, flag);
    CSmallLockHolder holder(tiles.lock);
    --tiles.inCall;
    if (block != nullptr) {
        ++tiles.delivered;
        tiles.Note(block);
    }
    return block;
}

extern "C" void PLANIMO_CALL PlanimoStandInGetCounts(PlanimoStandInCounts* counts) {
    // A host counts its heaps' blocks after this: the last request's record
    // of calls is not its.
    FakeChart::ForgetCalls();
    TileRecord& tiles = Tiles();
    CSmallLockHolder holder(tiles.lock);
    std::int32_t unfreed = 0;
    for (int i = 0; i < tiles.handleCount; ++i) {
        if (GlobalFlags(tiles.handedOut[i]) != GMEM_INVALID_HANDLE) ++unfreed;
    }
    counts->openCharts = FakeChart::OpenChartCount();
    counts->tilesDelivered = tiles.delivered;
    counts->tilesUnfreed = unfreed;
    counts->tilesUndelivered = tiles.inCall;
    counts->misuses = FakeChart::MisuseCount();
}
