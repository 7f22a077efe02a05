// The stand-in PLANIMO.dll's own calls; see stand_in_planimo.h. The other
// five ordinals are the double's calls themselves.
#include "stand_in_planimo.h"

#include <windows.h>

#include <set>

#include "fake_planimo.h"
#include "small_lock.h"

namespace {

constexpr int NotAReadableChart = 1;

// Every tile block handed out, by handle. A handle that the tag freed may
// come back for a later block; at a quiet moment each handle of the set is
// either free or a block that someone still holds.
struct TileRecord {
    CSmallLock lock;
    std::set<HGLOBAL> handedOut;
    std::int32_t delivered = 0;
    std::int32_t inCall = 0;
};

TileRecord& Tiles() {
    static TileRecord* record = new TileRecord;
    return *record;
}

}  // namespace

extern "C" int PLANIMO_CALL PlanimoStandInOpen(const char* path, PlanimoChart* chart,
                                               ChartInfo** info, int mode) {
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
        tiles.handedOut.insert(block);
    }
    return block;
}

extern "C" void PLANIMO_CALL PlanimoStandInGetCounts(PlanimoStandInCounts* counts) {
    TileRecord& tiles = Tiles();
    CSmallLockHolder holder(tiles.lock);
    std::int32_t unfreed = 0;
    for (HGLOBAL block : tiles.handedOut) {
        if (GlobalFlags(block) != GMEM_INVALID_HANDLE) ++unfreed;
    }
    counts->openCharts = FakeChart::OpenChartCount();
    counts->tilesDelivered = tiles.delivered;
    counts->tilesUnfreed = unfreed;
    counts->tilesUndelivered = tiles.inCall;
    counts->misuses = FakeChart::MisuseCount();
}
