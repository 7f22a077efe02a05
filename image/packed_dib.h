// PackedDib: a 24-bit bottom-up bitmap held whole in one global-memory block,
// a 40-byte BITMAPINFOHEADER followed by rows of blue, green, red bytes, each
// row padded to a multiple of 4 bytes. Blocks are passed around by handle; a
// pointer into one is valid only while a CBlockLock holds it.
//
// The header is read and written with memcpy: a block's bytes carry no
// alignment promise for a struct, and the tiles and files that use this layout
// come from outside.
#ifndef TESSERIN_IMAGE_PACKED_DIB_H
#define TESSERIN_IMAGE_PACKED_DIB_H

#include <cstddef>
#include <cstdint>

#include "block_scope.h"
#include "global_memory.h"

constexpr std::size_t DibHeaderBytes = 40;

// The BITMAPINFOHEADER fields, in file order, little-endian in the block.
struct DibHeader {
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};
static_assert(offsetof(DibHeader, biSize) == 0, "BITMAPINFOHEADER layout");
static_assert(offsetof(DibHeader, biWidth) == 4, "BITMAPINFOHEADER layout");
static_assert(offsetof(DibHeader, biHeight) == 8, "BITMAPINFOHEADER layout");
static_assert(offsetof(DibHeader, biPlanes) == 12, "BITMAPINFOHEADER layout");
static_assert(offsetof(DibHeader, biBitCount) == 14, "BITMAPINFOHEADER layout");
static_assert(offsetof(DibHeader, biCompression) == 16, "BITMAPINFOHEADER layout");
static_assert(offsetof(DibHeader, biSizeImage) == 20, "BITMAPINFOHEADER layout");
static_assert(offsetof(DibHeader, biXPelsPerMeter) == 24, "BITMAPINFOHEADER layout");
static_assert(offsetof(DibHeader, biYPelsPerMeter) == 28, "BITMAPINFOHEADER layout");
static_assert(offsetof(DibHeader, biClrUsed) == 32, "BITMAPINFOHEADER layout");
static_assert(offsetof(DibHeader, biClrImportant) == 36, "BITMAPINFOHEADER layout");
static_assert(sizeof(DibHeader) == DibHeaderBytes, "BITMAPINFOHEADER layout");

// The header is copied to and from the block as it lies in memory, which is
// the file's little-endian order only on a little-endian target.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "PackedDib headers are read in little-endian order"
#endif

DibHeader ReadDibHeader(const unsigned char* block);
void WriteDibHeader(unsigned char* block, const DibHeader& header);

// Stride of a row that is being created: 3 bytes a pixel, padded up to a
// multiple of 4, on unsigned 32-bit arithmetic.
std::uint32_t RowStride(std::uint32_t width);

// The header of a new image of width x height with the given stride.
DibHeader NewDibHeader(std::int32_t width, std::int32_t height, std::uint32_t stride);

// Where a block that the reader did not create keeps its pixels: width and
// height from the header, stride = biSizeImage / biHeight.
struct DibGeometry {
    std::int32_t width;
    std::int32_t height;
    std::uint32_t stride;
};

// Reads the geometry of a block of blockBytes bytes by the reading rule. Gives
// false, and reads nothing more, when the header cannot describe the block: a
// height or width below 1, a stride shorter than a row of pixels, or rows that
// would run past the end of the block.
bool ReadDibGeometry(const unsigned char* block, std::size_t blockBytes, DibGeometry& geometry);

// Offset of the first byte of picture row y (y = 0 the top row) in a block of
// the given height and stride: rows are stored bottom-up.
inline std::size_t RowOffset(std::int64_t height, std::uint32_t stride, std::int64_t y) {
    return DibHeaderBytes + static_cast<std::size_t>(height - 1 - y) * stride;
}

// Offset of pixel (x, y), y counted from the top of the picture.
inline std::size_t PixelOffset(std::int64_t height, std::uint32_t stride, std::int64_t x,
                               std::int64_t y) {
    return RowOffset(height, stride, y) + 3 * static_cast<std::size_t>(x);
}

// Logs the allocation failure of an image of the given kind ("original",
// "half", "double", "watermark") with the bytes asked for.
void LogDibAllocationFailure(const char* kind, std::uint64_t blockBytes);

// A new uncleared block of blockBytes for an image of the given kind, or
// null, the failure logged.
HGLOBAL AllocateDib(std::uint32_t blockBytes, const char* kind);

#endif  // TESSERIN_IMAGE_PACKED_DIB_H
