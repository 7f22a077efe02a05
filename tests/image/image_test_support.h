// Small helpers of the image tests: pictures made from a pixel function,
// pixel reads in picture coordinates (y = 0 the top row), a temporary
// directory, tiny BMP files, and a view opened on the fake chart with
// conversions that are exact in binary.
#ifndef TESSERIN_TESTS_IMAGE_IMAGE_TEST_SUPPORT_H
#define TESSERIN_TESTS_IMAGE_IMAGE_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "chart_view.h"
#include "fake_planimo.h"
#include "global_memory.h"

namespace imagetest {

typedef FakeChart::Pixel Pixel;
typedef std::function<Pixel(int x, int y)> PixelFunction;

const Pixel Black{0, 0, 0};

inline void PutLe32(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline void PutLe16(unsigned char* at, std::uint16_t value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

inline std::uint32_t GetLe32(const unsigned char* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

inline std::int32_t Width(const unsigned char* block) {
    return static_cast<std::int32_t>(GetLe32(block + 4));
}
inline std::int32_t Height(const unsigned char* block) {
    return static_cast<std::int32_t>(GetLe32(block + 8));
}
inline std::uint32_t SizeImage(const unsigned char* block) { return GetLe32(block + 20); }

// A 24-bit picture of width x height made by hand (stride padded to 4
// bytes, rows bottom-up), filler bytes zero.
inline HGLOBAL MakeDib(int width, int height, const PixelFunction& pixel) {
    const std::uint32_t stride = (static_cast<std::uint32_t>(width) * 3 + 3) / 4 * 4;
    const std::size_t bytes = 40 + static_cast<std::size_t>(stride) * height;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    auto* at = static_cast<unsigned char*>(GlobalLock(block));
    std::memset(at, 0, bytes);
    PutLe32(at, 40);
    PutLe32(at + 4, static_cast<std::uint32_t>(width));
    PutLe32(at + 8, static_cast<std::uint32_t>(height));
    PutLe16(at + 12, 1);
    PutLe16(at + 14, 24);
    PutLe32(at + 20, stride * static_cast<std::uint32_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Pixel p = pixel(x, y);
            std::memcpy(at + 40 + static_cast<std::size_t>(height - 1 - y) * stride + 3 * x,
                        p.data(), 3);
        }
    }
    GlobalUnlock(block);
    return block;
}

// The whole block, header first.
inline std::vector<unsigned char> BlockBytes(HGLOBAL block) {
    const std::size_t bytes = GlobalSize(block);
    const auto* at = static_cast<const unsigned char*>(GlobalLock(block));
    std::vector<unsigned char> copy(at, at + bytes);
    GlobalUnlock(block);
    return copy;
}

// Pixel (x, y) of a copied block, y from the top, by the block's own header.
inline Pixel PixelAt(const std::vector<unsigned char>& block, int x, int y) {
    const int height = Height(block.data());
    const std::uint32_t stride = SizeImage(block.data()) / static_cast<std::uint32_t>(height);
    const std::size_t at = 40 + static_cast<std::size_t>(height - 1 - y) * stride + 3 * x;
    return Pixel{block.at(at), block.at(at + 1), block.at(at + 2)};
}

// Expects every pixel of the picture to be what expected gives; stops at the
// first few differences so that one misplaced copy does not flood the output.
inline void ExpectPicture(const std::vector<unsigned char>& block, const PixelFunction& expected) {
    int failures = 0;
    for (int y = 0; y < Height(block.data()) && failures < 3; ++y) {
        for (int x = 0; x < Width(block.data()) && failures < 3; ++x) {
            const Pixel want = expected(x, y);
            const Pixel got = PixelAt(block, x, y);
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
class CTempDir {
public:
    CTempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tesserin-image-XXXXXX").string();
        if (mkdtemp(&pattern[0]) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path_ = pattern + "/";
    }
    ~CTempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;
    // With its trailing separator, as DIRECTORY is given.
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

inline void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The 54 header bytes of a BMP file; bfOffBits 54 unless the test says.
inline std::vector<unsigned char> BmpHeaders(std::int32_t width, std::int32_t height,
                                             std::uint16_t bitCount, std::uint32_t sizeImage,
                                             std::uint32_t offBits = 54) {
    std::vector<unsigned char> bytes(54, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    PutLe32(&bytes[2], 54 + sizeImage);
    PutLe32(&bytes[10], offBits);
    PutLe32(&bytes[14], 40);
    PutLe32(&bytes[18], static_cast<std::uint32_t>(width));
    PutLe32(&bytes[22], static_cast<std::uint32_t>(height));
    PutLe16(&bytes[26], 1);
    PutLe16(&bytes[28], bitCount);
    PutLe32(&bytes[34], sizeImage);
    return bytes;
}

// A complete 24-bit BMP of the picture (y = 0 the top row).
inline std::vector<unsigned char> Bmp24(int width, int height, const PixelFunction& pixel) {
    const std::uint32_t stride = (static_cast<std::uint32_t>(width) * 3 + 3) / 4 * 4;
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

// Latitude and longitude of chart pixel (x, y) under ExactConversions.
inline double LatitudeOf(double y) { return 50.0 - y / 1024.0; }
inline double LongitudeOf(double x) { return 10.0 + x / 1024.0; }

// Conversions with 1/1024 degree a pixel: quarter pixels and whole pixels
// go there and back exactly, so window corners do not depend on rounding.
inline void ExactConversions() {
    FakeChart::SetLinearConversions(50.0, 10.0, 1.0 / 1024.0, 1.0 / 1024.0);
}

}  // namespace imagetest

#endif  // TESSERIN_TESTS_IMAGE_IMAGE_TEST_SUPPORT_H
