// The chart-imaging library: opens a chart, describes it in a ChartInfo,
// delivers it as tiles of 24-bit pixels and converts between chart pixels and
// latitude/longitude. The Windows library exports these by ordinal (given
// with each); on Linux they are the C functions of libplanimo.so.
//
// What the callers rely on:
//  - PlanimoOpen returns 0 or less on success, with both outputs set, and a
//    positive code on failure;
//  - the two conversions are inverse to each other; chart pixel x grows east
//    and y south, the chart spanning 0 to width by 0 to height, its top edge
//    its north edge; a conversion always fills its outputs, with NaN in both
//    when the point cannot be converted, and its result is not relied on;
//  - PlanimoTile gives a new block (see global_memory.h) holding a packed DIB
//    (see dib_layout.h): a 40-byte bitmap header and the tile's rows
//    bottom-up, 3 bytes a pixel (blue, green, red), in a pixel array of
//    PlanimoTileImageBytes bytes, or null;
//    the block becomes the caller's, who frees it with GlobalFree;
//  - calls with different handles may run on different threads at once.
#ifndef TESSERIN_CHART_LIBRARY_PLANIMO_H
#define TESSERIN_CHART_LIBRARY_PLANIMO_H

#include <cstddef>
#include <cstdint>

#include "global_memory.h"

// On Windows the library's exports are its ordinals, given by a .def file
// (chart_library/win32/), and the tag links an import library made from
// one; nothing is marked for export by name.
#if defined(TESSERIN_BUILDING_PLANIMO) && !defined(_WIN32)
#define TESSERIN_PLANIMO_API __attribute__((visibility("default")))
#else
#define TESSERIN_PLANIMO_API
#endif

// The calling convention of the seven calls. The Windows library does not
// publish its own; we call it with __stdcall, the convention of the Windows
// API that DLLs called by ordinal from other languages use, and our stand-in
// of it is built the same way. Elsewhere the C default.
#if defined(_WIN32)
#define PLANIMO_CALL __stdcall
#else
#define PLANIMO_CALL
#endif

// The library's description of an open chart. It belongs to the library: a
// caller keeps the pointer from open to close and never writes or frees it.
struct ChartInfo {
    std::int32_t reserved[2];
    std::int32_t pixelWidth;
    std::int32_t pixelHeight;
    std::int32_t tileWidth;
    std::int32_t tileHeight;
};
static_assert(offsetof(ChartInfo, pixelWidth) == 8, "ChartInfo layout");
static_assert(offsetof(ChartInfo, pixelHeight) == 12, "ChartInfo layout");
static_assert(offsetof(ChartInfo, tileWidth) == 16, "ChartInfo layout");
static_assert(offsetof(ChartInfo, tileHeight) == 20, "ChartInfo layout");
static_assert(sizeof(ChartInfo) == 24, "ChartInfo layout");

// One conversion, filled by the caller on one side and by the library on the
// other. Pixel y stands before pixel x.
struct ChartConversion {
    double latitude;
    double longitude;
    double pixelY;
    double pixelX;
};
static_assert(offsetof(ChartConversion, latitude) == 0, "ChartConversion layout");
static_assert(offsetof(ChartConversion, longitude) == 8, "ChartConversion layout");
static_assert(offsetof(ChartConversion, pixelY) == 16, "ChartConversion layout");
static_assert(offsetof(ChartConversion, pixelX) == 24, "ChartConversion layout");
static_assert(sizeof(ChartConversion) == 32, "ChartConversion layout");

// Opaque 32-bit chart handle.
typedef std::uint32_t PlanimoChart;

// Size of a tile block's pixel array, whatever its header says.
constexpr std::uint32_t PlanimoTileImageBytes = 230400;

// The settings the tag passes to the library. They are the values the
// Windows library is called with; nothing in our tree depends on what they
// select inside it, and the Linux library accepts any value and ignores it.
//
// Set-up before every open: this mode, and no options set.
constexpr int PlanimoSetUpMode = 3;
constexpr int PlanimoSetUpNoOptions = 0;
// The mode of every open.
constexpr int PlanimoOpenMode = 1;
// After a successful open: no options set.
constexpr int PlanimoAfterOpenNoOptions = 0;
// The flag of every call on an open chart: after-open, both conversions and
// the tiles all take the same value.
constexpr int PlanimoChartFlag = 1;

extern "C" {
// Ordinal 13: set-up, called before every open with (PlanimoSetUpMode,
// PlanimoSetUpNoOptions). Result ignored.
TESSERIN_PLANIMO_API int PLANIMO_CALL PlanimoSetUp(int mode, int options);
// Ordinal 3: open the chart file at path, with PlanimoOpenMode.
TESSERIN_PLANIMO_API int PLANIMO_CALL PlanimoOpen(const char* path, PlanimoChart* chart, ChartInfo** info,
                                     int mode);
// Ordinal 6: after a successful open, with (chart, PlanimoAfterOpenNoOptions,
// PlanimoChartFlag). Result ignored.
TESSERIN_PLANIMO_API int PLANIMO_CALL PlanimoAfterOpen(PlanimoChart chart, int options, int flag);
// Ordinal 9: fills pixelX and pixelY from latitude and longitude.
TESSERIN_PLANIMO_API int PLANIMO_CALL PlanimoGeoToPixel(ChartConversion* conversion, const ChartInfo* info,
                                           int flag);
// Ordinal 8: fills latitude and longitude from pixelX and pixelY.
TESSERIN_PLANIMO_API int PLANIMO_CALL PlanimoPixelToGeo(ChartConversion* conversion, const ChartInfo* info,
                                           int flag);
// Ordinal 7: the tile at column and row, both counted from 1, or null.
TESSERIN_PLANIMO_API HGLOBAL PLANIMO_CALL PlanimoTile(PlanimoChart chart, int column, int row, int flag);
// Ordinal 4: close. Result ignored.
TESSERIN_PLANIMO_API int PLANIMO_CALL PlanimoClose(PlanimoChart chart);
}

#endif  // TESSERIN_CHART_LIBRARY_PLANIMO_H
