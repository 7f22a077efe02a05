// Small helpers of the image tests: pictures made from a pixel function,
// pixel reads in picture coordinates (y = 0 the top row), a temporary
// directory and tiny BMP files. The view's own are in view_test_support.h.
#ifndef TESSERIN_TESTS_SUPPORT_IMAGE_TEST_SUPPORT_H
#define TESSERIN_TESTS_SUPPORT_IMAGE_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dib_layout.h"
#include "fake_planimo.h"
#include "global_memory.h"
#include "temp_dir.h"

namespace imagetest {

typedef FakeChart::Pixel Pixel;
typedef std::function<Pixel(int x, int y)> PixelFunction;

const Pixel Black{0, 0, 0};

inline std::int32_t Width(const unsigned char* block) { return ReadDibHeader(block).biWidth; }
inline std::int32_t Height(const unsigned char* block) { return ReadDibHeader(block).biHeight; }
inline std::uint32_t SizeImage(const unsigned char* block) {
    return ReadDibHeader(block).biSizeImage;
}

// A 24-bit picture of width x height made by hand (rows bottom-up, each
// padded to 4 bytes), filler bytes zero.
inline HGLOBAL MakeDib(int width, int height, const PixelFunction& pixel) {
    const auto stride = static_cast<std::uint32_t>(RowStride(static_cast<std::uint32_t>(width)));
    const std::size_t bytes = DibHeaderBytes + static_cast<std::size_t>(stride) * height;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    auto* at = static_cast<unsigned char*>(GlobalLock(block));
    std::memset(at, 0, bytes);
    WriteDibHeader(at, NewDibHeader(width, height, stride));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::memcpy(at + PixelOffset(height, stride, x, y), pixel(x, y).data(), 3);
        }
    }
    GlobalUnlock(block);
    return block;
}

// Writes one change into the header of a block, e.g. a hostile height.
inline void EditHeader(HGLOBAL block, const std::function<void(DibHeader&)>& edit) {
    auto* at = static_cast<unsigned char*>(GlobalLock(block));
    DibHeader header = ReadDibHeader(at);
    edit(header);
    WriteDibHeader(at, header);
    GlobalUnlock(block);
}

// The whole block, header first.
inline std::vector<unsigned char> BlockBytes(HGLOBAL block) {
    const std::size_t bytes = GlobalSize(block);
    const auto* at = static_cast<const unsigned char*>(GlobalLock(block));
    std::vector<unsigned char> copy(at, at + bytes);
    GlobalUnlock(block);
    return copy;
}

// The rows of a copied block by the reading rule, which the JPEG library
// applies too: a picture that it would refuse fails the test.
inline bool ReadRows(const std::vector<unsigned char>& block, ConstDibRows& rows) {
    if (ReadDibRows(block.data(), block.size(), rows)) return true;
    ADD_FAILURE() << "the block of " << block.size() << " bytes is no readable DIB";
    return false;
}

inline Pixel PixelOf(const ConstDibRows& rows, int x, int y) {
    const unsigned char* at = rows.Row(y) + 3 * static_cast<std::size_t>(x);
    return Pixel{at[0], at[1], at[2]};
}

// Pixel (x, y) of a copied block, y from the top, by the block's own header.
inline Pixel PixelAt(const std::vector<unsigned char>& block, int x, int y) {
    ConstDibRows rows{};
    if (!ReadRows(block, rows)) return Black;
    if (x < 0 || x >= rows.width || y < 0 || y >= rows.height) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is outside the picture";
        return Black;
    }
    return PixelOf(rows, x, y);
}

// Expects every pixel of the picture to be what expected gives; stops at the
// first few differences so that one misplaced copy does not flood the output.
inline void ExpectPicture(const std::vector<unsigned char>& block, const PixelFunction& expected) {
    // A picture without pixels (a halved single row, say) has nothing to
    // compare; any other must be readable.
    if (block.size() >= DibHeaderBytes && (Width(block.data()) == 0 || Height(block.data()) == 0)) {
        return;
    }
    ConstDibRows rows{};
    if (!ReadRows(block, rows)) return;
    int failures = 0;
    for (int y = 0; y < rows.height && failures < 3; ++y) {
        for (int x = 0; x < rows.width && failures < 3; ++x) {
            const Pixel want = expected(x, y);
            const Pixel got = PixelOf(rows, x, y);
            if (want != got) {
                ++failures;
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): expected " << int(want[0])
                              << "," << int(want[1]) << "," << int(want[2]) << " got "
                              << int(got[0]) << "," << int(got[1]) << "," << int(got[2]);
            }
        }
    }
}

// A fresh directory, removed with its files at the end of the scope.
inline void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The 54 header bytes of a BMP file: the 14 of the file header, then the
// DIB header; bfOffBits 54 unless the test says.
inline std::vector<unsigned char> BmpHeaders(std::int32_t width, std::int32_t height,
                                             std::uint16_t bitCount, std::uint32_t sizeImage,
                                             std::uint32_t offBits = 54) {
    std::vector<unsigned char> bytes(54, 0);
    const auto put32 = [&bytes](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, 54 + sizeImage);
    put32(10, offBits);
    DibHeader header = NewDibHeader(width, height, 0);
    header.biBitCount = bitCount;
    header.biSizeImage = sizeImage;
    WriteDibHeader(&bytes[14], header);
    return bytes;
}

// A complete 24-bit BMP of the picture (y = 0 the top row).
inline std::vector<unsigned char> Bmp24(int width, int height, const PixelFunction& pixel) {
    const auto stride = static_cast<std::uint32_t>(RowStride(static_cast<std::uint32_t>(width)));
    std::vector<unsigned char> bytes = BmpHeaders(width, height, 24, stride * height);
    for (int k = 0; k < height; ++k) {
        std::vector<unsigned char> row(stride, 0);
        for (int x = 0; x < width; ++x) {
            const Pixel p = pixel(x, height - 1 - k);
            std::memcpy(&row[3 * x], p.data(), 3);
        }
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
    return bytes;
}

}  // namespace imagetest

#endif  // TESSERIN_TESTS_SUPPORT_IMAGE_TEST_SUPPORT_H
