// The JPEG library's one operation that the tag uses (ordinal 5 of the
// Windows library; a C function of libjpeg5.so on Linux): writes a packed
// 24-bit bottom-up bitmap, given by its memory-block handle and not locked, as
// a JPEG file at path. The block is borrowed for the call only.
//
// This is all the closed library promises. The tag passes the settings below
// and keeps its own rule that an existing file is never replaced (it checks
// the path before the call; see image/save_jpeg.cpp). Everything else is the
// Linux library's own (turbo_jpeg5.cpp): it reads the block by the reading
// rule of dib_layout.h, refuses other settings, publishes the file whole or
// not at all and never in place of one that is there (publish_new_file.h), and
// returns 0 when it wrote the file, non-zero when it did not, with errno
// naming the cause where a file call failed (EEXIST, ENOSPC, ...) and 0 where
// none did.
#ifndef TESSERIN_JPEG_LIBRARY_JPEG5_H
#define TESSERIN_JPEG_LIBRARY_JPEG5_H

#include "global_memory.h"

// On Windows the library's one export is its ordinal 5, given by a .def file
// (jpeg_library/win32/); nothing is marked for export by name.
#if defined(TESSERIN_BUILDING_JPEG5) && !defined(_WIN32)
#define TESSERIN_JPEG5_API __attribute__((visibility("default")))
#else
#define TESSERIN_JPEG5_API
#endif

// The calling convention of the save. The Windows library does not publish
// its own; we call it with __stdcall, as the chart library (planimo.h), and
// our stand-in of it is built the same way. Elsewhere the C default.
#if defined(_WIN32)
#define JPEG5_CALL __stdcall
#else
#define JPEG5_CALL
#endif

// Format 1: a baseline JFIF file, the only format written.
constexpr int Jpeg5BaselineJfif = 1;
// The JPEG quality, 1 to 100, that the tag saves every view at.
constexpr int Jpeg5ViewQuality = 60;
// The only pixel depth read: 3 bytes a pixel, blue, green, red.
constexpr int Jpeg5BitsPerPixel = 24;

extern "C" {
TESSERIN_JPEG5_API int JPEG5_CALL Jpeg5SaveDib(const char* path, HGLOBAL dib, int format, int quality,
                                    int bitsPerPixel);
}

#endif  // TESSERIN_JPEG_LIBRARY_JPEG5_H
