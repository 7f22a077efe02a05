// 2 x 2 box average, truncating, channel by channel, in storage order: new
// stored row k averages source stored rows 2k and 2k + 1.
#include "halve_dib.h"

#include <cstdint>
#include <cstring>

#include "block_scope.h"
#include "dib_layout.h"
#include "packed_dib.h"

namespace {

// Output pixels worked out together: their source bytes are averaged eight
// at a time in a 64-bit word, then every other pixel's three bytes are kept.
constexpr std::size_t ChunkPixels = 32;
constexpr std::size_t ChunkWords = 6 * ChunkPixels / 8;

std::uint64_t Load64(const unsigned char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Bytewise floor((a + b + c + d) / 4) of four words, exact and without
// carries between bytes: each pair is halved as (a & b) + ((a ^ b) >> 1);
// the low bits these halvings drop add one to the total only when both were
// set, and a last halving of the same kind joins the two pairs.
std::uint64_t AverageOfFour(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
    const std::uint64_t lowBits = 0x0101010101010101ull;
    const std::uint64_t sevenBits = 0x7F7F7F7F7F7F7F7Full;
    const std::uint64_t halfAb = (a & b) + (((a ^ b) >> 1) & sevenBits);
    const std::uint64_t halfCd = (c & d) + (((c ^ d) >> 1) & sevenBits);
    const std::uint64_t carries = (a ^ b) & (c ^ d) & lowBits;
    const std::uint64_t odd = halfAb ^ halfCd;
    return (halfAb & halfCd) + ((odd >> 1) & sevenBits) + (odd & carries);
}

// One new row of pixels from two adjacent source rows (lower and upper in
// storage order). Byte c of source pixel 2j sits at 6j + c, that of pixel
// 2j + 1 three bytes on.
void HalveRows(const unsigned char* lower, const unsigned char* upper, unsigned char* out,
               std::int32_t pixels) {
    const std::size_t count = static_cast<std::size_t>(pixels);
    std::size_t j = 0;
    // A chunk reads up to 3 bytes past its own source bytes, which the next
    // output pixel's source pixels hold: so one must follow it.
    for (; j + ChunkPixels < count; j += ChunkPixels) {
        const unsigned char* a = lower + 6 * j;
        const unsigned char* b = upper + 6 * j;
        unsigned char averages[8 * ChunkWords];
        for (std::size_t w = 0; w < ChunkWords; ++w) {
            const std::uint64_t word = AverageOfFour(Load64(a + 8 * w), Load64(a + 8 * w + 3),
                                                     Load64(b + 8 * w), Load64(b + 8 * w + 3));
            std::memcpy(averages + 8 * w, &word, sizeof word);
        }
        for (std::size_t p = 0; p < ChunkPixels; ++p) {
            std::memcpy(out + 3 * (j + p), averages + 6 * p, 3);
        }
    }
    for (; j < count; ++j) {
        for (std::size_t c = 0; c < 3; ++c) {
            const std::size_t at = 6 * j + c;
            const unsigned sum = static_cast<unsigned>(lower[at]) + lower[at + 3] + upper[at] +
                                 upper[at + 3];
            out[3 * j + c] = static_cast<unsigned char>(sum / 4);
        }
    }
}

}  // namespace

HGLOBAL HalveDib(HGLOBAL source) {
    CBlockLock sourceLock(source);
    ConstDibRows sourceRows{};
    if (!ReadDibRows(sourceLock.Bytes(), GlobalSize(source), sourceRows)) return nullptr;
    const std::int32_t width = sourceRows.width;
    const std::int32_t height = sourceRows.height;

    // The stride of half the bits of a source row: RowStride(width / 2) for
    // the even widths the driver halves, room for half a pixel more for an
    // odd one. In 64 bits, so that a wide source cannot wrap it into a
    // stride too short for its rows.
    const std::uint64_t newStride64 =
        RowStride(static_cast<std::uint64_t>(width), DibBitsPerPixel / 2);
    const std::uint64_t blockBytes64 =
        static_cast<std::uint64_t>(height) * newStride64 / 2 + DibHeaderBytes;
    if (blockBytes64 > UINT32_MAX) return nullptr;
    const std::uint32_t newStride = static_cast<std::uint32_t>(newStride64);
    const std::uint32_t blockBytes = static_cast<std::uint32_t>(blockBytes64);

    CBlockOwner result(AllocateDib(blockBytes, "half"));
    if (result.Get() == nullptr) return nullptr;

    const std::int32_t newWidth = width / 2;
    const std::int32_t newHeight = height / 2;
    {
        CBlockLock resultLock(result.Get());
        unsigned char* to = resultLock.Bytes();
        DibHeader header = ReadDibHeader(sourceLock.Bytes());
        header.biWidth = newWidth;
        header.biHeight = newHeight;
        header.biSizeImage = static_cast<std::uint32_t>(newHeight) * newStride;
        WriteDibHeader(to, header);

        for (std::int32_t k = 0; k < newHeight; ++k) {
            const unsigned char* lower = sourceRows.StoredRow(2 * k);
            HalveRows(lower, lower + sourceRows.stride,
                      to + DibHeaderBytes + static_cast<std::size_t>(k) * newStride, newWidth);
        }
    }
    return result.Release();
}
