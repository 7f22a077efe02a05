// Pixel replication: source stored row k, pixel j goes to pixels 2j and
// 2j + 1 of new stored rows 2k and 2k + 1. The new rows' filler bytes are not
// written.
#include "double_dib.h"

#include <cstdint>
#include <cstring>

#include "block_scope.h"
#include "dib_layout.h"
#include "packed_dib.h"

HGLOBAL DoubleDib(HGLOBAL source) {
    CBlockLock sourceLock(source);
    ConstDibRows sourceRows{};
    if (!ReadDibRows(sourceLock.Bytes(), GlobalSize(source), sourceRows)) return nullptr;
    const std::int32_t width = sourceRows.width;
    const std::int32_t height = sourceRows.height;

    // Twice a sane source may pass the 32-bit range of the header; such an
    // image is not made.
    const std::uint64_t newWidth = 2 * static_cast<std::uint64_t>(width);
    const std::uint64_t newHeight = 2 * static_cast<std::uint64_t>(height);
    const std::uint64_t newStride64 = RowStride(newWidth);
    const std::uint64_t blockBytes64 = newHeight * newStride64 + DibHeaderBytes;
    if (newWidth > INT32_MAX || newHeight > INT32_MAX || blockBytes64 > UINT32_MAX) {
        return nullptr;
    }
    const std::uint32_t newStride = static_cast<std::uint32_t>(newStride64);
    const std::uint32_t blockBytes = static_cast<std::uint32_t>(blockBytes64);

    CBlockOwner result(AllocateDib(blockBytes, "double"));
    if (result.Get() == nullptr) return nullptr;
    {
        CBlockLock resultLock(result.Get());
        unsigned char* to = resultLock.Bytes();
        DibHeader header = ReadDibHeader(sourceLock.Bytes());
        header.biWidth = static_cast<std::int32_t>(newWidth);
        header.biHeight = static_cast<std::int32_t>(newHeight);
        header.biSizeImage = static_cast<std::uint32_t>(newHeight) * newStride;
        WriteDibHeader(to, header);

        const std::size_t pixelBytes = 6 * static_cast<std::size_t>(width);
        for (std::int32_t k = 0; k < height; ++k) {
            const unsigned char* in = sourceRows.StoredRow(k);
            unsigned char* lower = to + DibHeaderBytes + static_cast<std::size_t>(2 * k) * newStride;
            for (std::int32_t j = 0; j < width; ++j) {
                std::memcpy(lower + 6 * static_cast<std::size_t>(j), in + 3 * j, 3);
                std::memcpy(lower + 6 * static_cast<std::size_t>(j) + 3, in + 3 * j, 3);
            }
            std::memcpy(lower + newStride, lower, pixelBytes);
        }
    }
    return result.Release();
}
