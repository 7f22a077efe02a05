// The stand-in PLANIMO.dll of the Windows tests: the test chart library of
// fake_planimo.h, in its default state (the synthetic 2000 x 1000 chart whose
// pixels tell where they lie), built as a DLL that exports the seven chart
// calls by their ordinals and nothing by name, so that a request gives the
// same page variables and picture as the Linux tests' requests over the same
// double.
//
// It differs from the double in two ways that a host needs:
//  - the open refuses, with code 1 (not a readable chart), a path that names
//    no existing file, as the real libraries do; every existing file opens
//    as the synthetic chart;
//  - ordinal 100 gives the counts below, so that a host can check after its
//    requests that every chart was closed and every tile freed;
//  - it keeps no record of the calls of earlier requests, nor of the last
//    one once its counts are read.
#ifndef TESSERIN_CHART_LIBRARY_WIN32_STAND_IN_PLANIMO_H
#define TESSERIN_CHART_LIBRARY_WIN32_STAND_IN_PLANIMO_H

#include <cstdint>

#include "planimo.h"

constexpr int PlanimoStandInCountsOrdinal = 100;

struct PlanimoStandInCounts {
    std::int32_t openCharts;       // opened and not closed
    std::int32_t tilesDelivered;   // tile blocks handed out, in all
    std::int32_t tilesUnfreed;     // of those, blocks that are still allocated
    std::int32_t tilesUndelivered; // tile calls entered that have not returned
    std::int32_t misuses;          // the double's misuse count (fake_planimo.h)
};

extern "C" void PLANIMO_CALL PlanimoStandInGetCounts(PlanimoStandInCounts* counts);

#endif  // TESSERIN_CHART_LIBRARY_WIN32_STAND_IN_PLANIMO_H
