// Blends the chart directory's mark.bmp over the view's image in place, from
// the bottom-left corner, pure white being transparent. Owns the file and the
// watermark block only for the call; the image stays the view's. Every
// failure leaves the image as it was.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "block_scope.h"
#include "chart_view.h"
#include "dib_layout.h"
#include "packed_dib.h"
#include "path_log_line.h"

namespace {

constexpr std::size_t FileHeaderBytes = 14;
// Larger watermark blocks are refused: a header is the file's word, and a
// hostile one must not make us allocate, or read, without bound.
constexpr std::uint64_t WatermarkBlockLimit = 64ull * 1024 * 1024;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
typedef std::unique_ptr<std::FILE, FileCloser> CFileHolder;


void Blend(unsigned char* pixel, const unsigned char* mark) {
    if (mark[0] == 255 && mark[1] == 255 && mark[2] == 255) return;
    for (int c = 0; c < 3; ++c) {
        pixel[c] = static_cast<unsigned char>((6 * mark[c] + 4 * pixel[c]) / 10);
    }
}

}  // namespace

void CChartView::ApplyWatermark() {
    char path[ChartPathBytes];
    const int pathLength = std::snprintf(path, sizeof path, "%smark.bmp", directory_);
    if (pathLength < 0) return;
    if (static_cast<std::size_t>(pathLength) >= sizeof path) {
        // Too long for its buffer: as good as a file that is not there. The
        // line still names the whole path.
        LogPathLine("Error on open of watermark '%smark.bmp'", directory_);
        return;
    }

    CFileHolder file(std::fopen(path, "rb"));
    if (file == nullptr) {
        LogPathLine("Error on open of watermark '%s'", path);
        return;
    }
    // A file shorter than its headers leaves zeros, which no check accepts.
    unsigned char fileHeader[FileHeaderBytes] = {};
    unsigned char infoHeader[DibHeaderBytes] = {};
    std::fread(fileHeader, 1, sizeof fileHeader, file.get());
    std::fread(infoHeader, 1, sizeof infoHeader, file.get());
    const DibHeader markHeader = ReadDibHeader(infoHeader);
    if (markHeader.biBitCount != DibBitsPerPixel) return;
    if (markHeader.biWidth < 1 || markHeader.biHeight < 1) return;

    // The file's rows are padded as a packed DIB's are; its size field is
    // the file's word and only bounds how much is read.
    const std::uint64_t markStride = RowStride(static_cast<std::uint64_t>(markHeader.biWidth));
    const std::uint64_t markPixelBytes = markStride * static_cast<std::uint64_t>(markHeader.biHeight);
    const std::uint64_t blockBytes = markPixelBytes + DibHeaderBytes;
    if (blockBytes > WatermarkBlockLimit) {
        LogDibAllocationFailure("watermark", blockBytes);
        return;
    }
    CBlockOwner mark(GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(blockBytes)));
    if (mark.Get() == nullptr) {
        LogDibAllocationFailure("watermark", blockBytes);
        return;
    }

    CBlockLock markLock(mark.Get());
    unsigned char* markBytes = markLock.Bytes();
    std::memcpy(markBytes, infoHeader, DibHeaderBytes);
    const std::uint64_t wanted =
        markHeader.biSizeImage < markPixelBytes ? markHeader.biSizeImage : markPixelBytes;
    const std::size_t got =
        std::fread(markBytes + DibHeaderBytes, 1, static_cast<std::size_t>(wanted), file.get());
    file.reset();
    // Bytes the file does not supply read as white, which the blend leaves
    // out: a short file marks less of the picture, never blackens it.
    std::memset(markBytes + DibHeaderBytes + got, 0xFF,
                static_cast<std::size_t>(markPixelBytes) - got);

    CBlockLock imageLock(image_.Get());
    DibRows image{};
    if (!ReadDibRows(imageLock.Bytes(), GlobalSize(image_.Get()), image)) return;
    const std::int32_t rows = markHeader.biHeight < image.height ? markHeader.biHeight : image.height;
    const std::int32_t columns = markHeader.biWidth < image.width ? markHeader.biWidth : image.width;
    // Stored row 0 is the bottom row of both bitmaps.
    for (std::int32_t k = 0; k < rows; ++k) {
        const unsigned char* markRow =
            markBytes + DibHeaderBytes + static_cast<std::size_t>(k) * markStride;
        unsigned char* imageRow = image.StoredRow(k);
        for (std::int32_t j = 0; j < columns; ++j) Blend(imageRow + 3 * j, markRow + 3 * j);
    }
}
