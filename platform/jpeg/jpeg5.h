// The JPEG library's one operation that the tag uses (ordinal 5 of the
// Windows library; a C function of libjpeg5.so on Linux): writes a packed
// 24-bit bottom-up bitmap, given by its memory-block handle and not locked, as
// a JPEG file at path.
//
// Settings: format 1 writes a baseline JFIF file (other formats are refused);
// quality is the JPEG quality, 1 to 100, a value outside clamped to that
// range; bitsPerPixel must be 24. The block is read by the reading rule of
// dib_layout.h (ReadDibRows): width biWidth, height biHeight (positive,
// bottom-up), stride biSizeImage / biHeight; a block that the rule finds
// unreadable is refused. The file at path is never replaced and never seen
// half-written: the library writes a temporary file beside it and links it
// into place only when the name is free. Returns 0 when the file was
// written, non-zero (and no file at path) otherwise. The block is borrowed
// for the call only: locked, read, unlocked, never freed.
#ifndef TESSERIN_PLATFORM_JPEG_JPEG5_H
#define TESSERIN_PLATFORM_JPEG_JPEG5_H

#include "global_memory.h"

#if defined(TESSERIN_BUILDING_JPEG5)
#define TESSERIN_JPEG5_API __attribute__((visibility("default")))
#else
#define TESSERIN_JPEG5_API
#endif

// Format 1: a baseline JFIF file, the only format written.
constexpr int Jpeg5BaselineJfif = 1;
// The JPEG quality, 1 to 100, that the tag saves every view at.
constexpr int Jpeg5ViewQuality = 60;
// The only pixel depth read: 3 bytes a pixel, blue, green, red.
constexpr int Jpeg5BitsPerPixel = 24;

extern "C" {
TESSERIN_JPEG5_API int Jpeg5SaveDib(const char* path, HGLOBAL dib, int format, int quality,
                                    int bitsPerPixel);
}

#endif  // TESSERIN_PLATFORM_JPEG_JPEG5_H
