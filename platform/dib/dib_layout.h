// The packed DIB: a 24-bit bottom-up bitmap held whole in one memory block, a
// 40-byte BITMAPINFOHEADER followed by rows of blue, green, red bytes, each
// row padded to a multiple of 4 bytes. The chart library's tiles, the image
// steps' pictures and the blocks the JPEG library reads all have this layout;
// this header is its one statement, for every layer and library. It declares
// no memory calls: it works on the bytes of a block that the caller has
// locked, and a pointer it gives lives no longer than that lock.
//
// The header is read and written field by field in little-endian order,
// which is the block's order whatever the machine: a block's bytes carry no
// alignment promise for a struct, and tiles, files and the blocks of other
// libraries come from outside.
#ifndef TESSERIN_PLATFORM_DIB_DIB_LAYOUT_H
#define TESSERIN_PLATFORM_DIB_DIB_LAYOUT_H

#include <cstddef>
#include <cstdint>

constexpr std::size_t DibHeaderBytes = 40;
constexpr std::uint16_t DibBitsPerPixel = 24;

// The BITMAPINFOHEADER record, its fields in their order in the block.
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

// The header at the start of a block of at least DibHeaderBytes bytes.
inline DibHeader ReadDibHeader(const unsigned char* block) {
    const auto field = [block](std::size_t offset, std::size_t bytes) {
        std::uint32_t value = 0;
        for (std::size_t i = bytes; i-- > 0;) value = (value << 8) | block[offset + i];
        return value;
    };
    DibHeader header;
    header.biSize = field(0, 4);
    header.biWidth = static_cast<std::int32_t>(field(4, 4));
    header.biHeight = static_cast<std::int32_t>(field(8, 4));
    header.biPlanes = static_cast<std::uint16_t>(field(12, 2));
    header.biBitCount = static_cast<std::uint16_t>(field(14, 2));
    header.biCompression = field(16, 4);
    header.biSizeImage = field(20, 4);
    header.biXPelsPerMeter = static_cast<std::int32_t>(field(24, 4));
    header.biYPelsPerMeter = static_cast<std::int32_t>(field(28, 4));
    header.biClrUsed = field(32, 4);
    header.biClrImportant = field(36, 4);
    return header;
}

// Writes all DibHeaderBytes bytes of the header at the start of a block.
inline void WriteDibHeader(unsigned char* block, const DibHeader& header) {
    const auto field = [block](std::size_t offset, std::uint32_t value, std::size_t bytes) {
        for (std::size_t i = 0; i < bytes; ++i) {
            block[offset + i] = static_cast<unsigned char>(value >> (8 * i));
        }
    };
    field(0, header.biSize, 4);
    field(4, static_cast<std::uint32_t>(header.biWidth), 4);
    field(8, static_cast<std::uint32_t>(header.biHeight), 4);
    field(12, header.biPlanes, 2);
    field(14, header.biBitCount, 2);
    field(16, header.biCompression, 4);
    field(20, header.biSizeImage, 4);
    field(24, static_cast<std::uint32_t>(header.biXPelsPerMeter), 4);
    field(28, static_cast<std::uint32_t>(header.biYPelsPerMeter), 4);
    field(32, header.biClrUsed, 4);
    field(36, header.biClrImportant, 4);
}

// Bytes of a stored row of width pixels of bitsPerPixel bits each, padded up
// to a multiple of 4 bytes. In 64 bits, so that no width of the header's
// range wraps it; the caller checks that a block sized from it fits its own
// limits.
constexpr std::uint64_t RowStride(std::uint64_t width, std::uint64_t bitsPerPixel = DibBitsPerPixel) {
    return (width * bitsPerPixel + 31) / 32 * 4;
}

// The header of a new 24-bit bottom-up image of width x height with the given
// stride; the fields it does not name are 0.
inline DibHeader NewDibHeader(std::int32_t width, std::int32_t height, std::uint32_t stride) {
    DibHeader header{};
    header.biSize = DibHeaderBytes;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = DibBitsPerPixel;
    header.biCompression = 0;
    header.biSizeImage = stride * static_cast<std::uint32_t>(height);
    return header;
}

// Offset from the block's start of the first byte of picture row y (y = 0
// the top row) in a block of the given height and stride: rows are stored
// bottom-up.
inline std::size_t RowOffset(std::int64_t height, std::uint32_t stride, std::int64_t y) {
    return DibHeaderBytes + static_cast<std::size_t>(height - 1 - y) * stride;
}

// Offset of pixel (x, y), y counted from the top of the picture.
inline std::size_t PixelOffset(std::int64_t height, std::uint32_t stride, std::int64_t x,
                               std::int64_t y) {
    return RowOffset(height, stride, y) + 3 * static_cast<std::size_t>(x);
}

// What the reading rule finds in a block: its size in pixels, the bytes from
// one stored row to the next and the first stored row, which is the
// picture's bottom row. Byte is const for a block that is only read.
template <typename Byte>
struct DibRowsOf {
    std::int32_t width;
    std::int32_t height;
    std::uint32_t stride;
    Byte* pixels;

    // Stored row k, k = 0 the bottom row of the picture.
    Byte* StoredRow(std::int64_t k) const { return pixels + static_cast<std::size_t>(k) * stride; }
    // Picture row y, y = 0 the top row.
    Byte* Row(std::int64_t y) const { return StoredRow(height - 1 - y); }
};
typedef DibRowsOf<unsigned char> DibRows;
typedef DibRowsOf<const unsigned char> ConstDibRows;

// The reading rule, for every block that the reader did not make: width and
// height are the header's, each at least 1; the stride is biSizeImage /
// biHeight, never worked out from the width, and holds at least three bytes
// a pixel; and every row lies inside the block's blockBytes bytes. Gives
// false, and reads nothing past the header, for a null block, a block shorter
// than a header, or a header that breaks the rule; rows is then unchanged.
inline bool ReadDibRows(const unsigned char* block, std::size_t blockBytes, ConstDibRows& rows) {
    if (block == nullptr || blockBytes < DibHeaderBytes) return false;
    const DibHeader header = ReadDibHeader(block);
    if (header.biWidth < 1 || header.biHeight < 1) return false;
    const std::uint32_t stride = header.biSizeImage / static_cast<std::uint32_t>(header.biHeight);
    // 64-bit products: neither 3 x width nor stride x height wraps in them.
    if (stride < 3 * static_cast<std::uint64_t>(header.biWidth)) return false;
    const std::uint64_t pixelBytes = static_cast<std::uint64_t>(stride) * header.biHeight;
    if (pixelBytes > blockBytes - DibHeaderBytes) return false;
    rows = ConstDibRows{header.biWidth, header.biHeight, stride, block + DibHeaderBytes};
    return true;
}

// The same rule for a block whose pixels the caller may write.
inline bool ReadDibRows(unsigned char* block, std::size_t blockBytes, DibRows& rows) {
    ConstDibRows read{};
    if (!ReadDibRows(static_cast<const unsigned char*>(block), blockBytes, read)) return false;
    rows = DibRows{read.width, read.height, read.stride, block + DibHeaderBytes};
    return true;
}

#endif  // TESSERIN_PLATFORM_DIB_DIB_LAYOUT_H
