// 2 x 2 box average, truncating, channel by channel, in storage order: new
// stored row k averages source stored rows 2k and 2k + 1.
#include "halve_dib.h"

#include <cstdint>
#include <cstdio>

#include "log_line.h"
#include "packed_dib.h"

HGLOBAL HalveDib(HGLOBAL source) {
    CBlockLock sourceLock(source);
    DibGeometry geometry{};
    if (!ReadDibGeometry(sourceLock.Bytes(), GlobalSize(source), geometry)) return nullptr;
    const std::int32_t width = geometry.width;
    const std::int32_t height = geometry.height;

    // The stride of the half width; for the even widths the driver halves,
    // RowStride(width / 2). A sane source bounds width, so no overflow.
    const std::uint32_t newStride =
        ((static_cast<std::uint32_t>(width) * 24u / 2u + 31u) / 32u) * 4u;
    const std::uint64_t blockBytes64 =
        static_cast<std::uint64_t>(height) * newStride / 2 + DibHeaderBytes;
    if (blockBytes64 > UINT32_MAX) return nullptr;
    const std::uint32_t blockBytes = static_cast<std::uint32_t>(blockBytes64);

    CBlockOwner result(GlobalAlloc(GMEM_MOVEABLE, blockBytes));
    if (result.Get() == nullptr) {
        char line[80];
        std::snprintf(line, sizeof line, "Error on alloc of half DIB (%u bytes)", blockBytes);
        LogLine(line);
        return nullptr;
    }

    const std::int32_t newWidth = width / 2;
    const std::int32_t newHeight = height / 2;
    {
        CBlockLock resultLock(result.Get());
        const unsigned char* from = sourceLock.Bytes();
        unsigned char* to = resultLock.Bytes();
        DibHeader header = ReadDibHeader(from);
        header.biWidth = newWidth;
        header.biHeight = newHeight;
        header.biSizeImage = static_cast<std::uint32_t>(newHeight) * newStride;
        WriteDibHeader(to, header);

        const std::size_t rowBytes = 3 * static_cast<std::size_t>(newWidth);
        for (std::int32_t k = 0; k < newHeight; ++k) {
            const unsigned char* lower =
                from + DibHeaderBytes + static_cast<std::size_t>(2 * k) * geometry.stride;
            const unsigned char* upper = lower + geometry.stride;
            unsigned char* out = to + DibHeaderBytes + static_cast<std::size_t>(k) * newStride;
            // Byte i of the new row is channel i % 3 of pixel i / 3; its four
            // sources sit at 2i - i % 3 and 3 bytes to the right of it.
            for (std::size_t j = 0; j < rowBytes; j += 3) {
                const std::size_t at = 2 * j;
                for (std::size_t c = 0; c < 3; ++c) {
                    const unsigned sum = static_cast<unsigned>(lower[at + c]) + lower[at + 3 + c] +
                                         upper[at + c] + upper[at + 3 + c];
                    out[j + c] = static_cast<unsigned char>(sum / 4);
                }
            }
        }
    }
    return result.Release();
}
