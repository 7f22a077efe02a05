// The watermark: the chart directory's mark.bmp blended over a picture; see
// apply_watermark.h. The file and the watermark block are owned only for the
// call.
//
// The file is opened only if it is a regular file, without waiting (a FIFO
// under the name would hold the request forever). Its pixels start at
// bfOffBits when that lies after the headers and inside the file, as editors
// that write larger info headers expect, and at offset 54, right after the
// classic headers, otherwise. A negative height is a bitmap stored top-down.
#include "apply_watermark.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "block_scope.h"
#include "dib_layout.h"
#include "packed_dib.h"
#include "path_log_line.h"
#include "regular_file.h"

namespace {

constexpr std::size_t FileHeaderBytes = 14;
constexpr std::uint64_t ClassicPixelOffset = FileHeaderBytes + DibHeaderBytes;
// Larger watermark blocks are refused: a header is the file's word, and a
// hostile one must not make us allocate, or read, without bound.
constexpr std::uint64_t WatermarkBlockLimit = 64ull * 1024 * 1024;

const char* const NotUsedFormat = "Error: Watermark not used: '%s' (%s)";
const char* const OpenFailedFormat = "Error on open of watermark '%s'";

std::uint32_t ReadLittle32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Where the pixel array starts: bfOffBits when it lies at or after the end of
// the headers (the info header as long as its biSize says, 40 bytes at
// least) and inside the file; offset 54 otherwise.
std::uint64_t PixelArrayOffset(std::uint32_t offBits, std::uint32_t infoHeaderBytes,
                               std::uint64_t fileBytes) {
    const std::uint64_t headersEnd =
        FileHeaderBytes + (infoHeaderBytes < DibHeaderBytes ? DibHeaderBytes : infoHeaderBytes);
    return offBits >= headersEnd && offBits < fileBytes ? offBits : ClassicPixelOffset;
}

void Blend(unsigned char* pixel, const unsigned char* mark) {
    if (mark[0] == 255 && mark[1] == 255 && mark[2] == 255) return;
    for (int c = 0; c < 3; ++c) {
        pixel[c] = static_cast<unsigned char>((6 * mark[c] + 4 * pixel[c]) / 10);
    }
}

// The mark as read from its file: a packed DIB block of its rows, bottom row
// first in storage, with the file's own header; topDown when the file stored
// them top-down, so that its bottom row is stored last.
struct LoadedMark {
    HGLOBAL block = nullptr;
    bool topDown = false;
};

// Opens the mark at path, or logs why it is not used.
bool OpenMark(const char* path, CRegularFile& file) {
    switch (file.Open(path)) {
        case RegularFileOpen::Opened:
            return true;
        case RegularFileOpen::Denied:
            LogPathReasonLine(NotUsedFormat, path, "permission denied");
            return false;
        case RegularFileOpen::NotRegular:
            LogPathReasonLine(NotUsedFormat, path, "not a regular file");
            return false;
        case RegularFileOpen::Missing:
        case RegularFileOpen::Failed:
            LogPathLine(OpenFailedFormat, path);
            return false;
    }
    return false;
}

// Reads the mark's headers and pixels from the open file into a new block.
// Null, with the line saying why, for a file that is no 24-bit bitmap with
// pixels or whose block would be too large or cannot be had.
LoadedMark LoadMark(const char* path, CRegularFile& file) {
    LoadedMark loaded;
    unsigned char headers[ClassicPixelOffset] = {};
    if (file.ReadAt(0, headers, sizeof headers) < sizeof headers) {
        LogPathReasonLine(NotUsedFormat, path, "shorter than a bitmap's headers");
        return loaded;
    }
    const unsigned char* infoHeader = headers + FileHeaderBytes;
    const DibHeader markHeader = ReadDibHeader(infoHeader);
    if (markHeader.biBitCount != DibBitsPerPixel) {
        char reason[64];
        std::snprintf(reason, sizeof reason, "%u bits a pixel, not 24",
                      static_cast<unsigned>(markHeader.biBitCount));
        LogPathReasonLine(NotUsedFormat, path, reason);
        return loaded;
    }
    // Rows are stored bottom-up unless the height is negative.
    const bool topDown = markHeader.biHeight < 0;
    const std::int64_t markWidth = markHeader.biWidth;
    const std::int64_t markHeight =
        topDown ? -static_cast<std::int64_t>(markHeader.biHeight) : markHeader.biHeight;
    if (markWidth < 1 || markHeight < 1) {
        char reason[64];
        std::snprintf(reason, sizeof reason, "no pixels: width %d, height %d",
                      static_cast<int>(markHeader.biWidth), static_cast<int>(markHeader.biHeight));
        LogPathReasonLine(NotUsedFormat, path, reason);
        return loaded;
    }

    // The file's rows are padded as a packed DIB's are; its size field is
    // the file's word and only bounds how much is read. A size of 0, legal
    // for uncompressed bitmaps, means the rows' own size.
    const std::uint64_t markStride = RowStride(static_cast<std::uint64_t>(markWidth));
    const std::uint64_t markPixelBytes = markStride * static_cast<std::uint64_t>(markHeight);
    const std::uint64_t blockBytes = markPixelBytes + DibHeaderBytes;
    if (blockBytes > WatermarkBlockLimit) {
        LogDibAllocationFailure("watermark", blockBytes);
        return loaded;
    }
    CBlockOwner mark(GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(blockBytes)));
    if (mark.Get() == nullptr) {
        LogDibAllocationFailure("watermark", blockBytes);
        return loaded;
    }
    {
        CBlockLock markLock(mark.Get());
        unsigned char* markBytes = markLock.Bytes();
        std::memcpy(markBytes, infoHeader, DibHeaderBytes);
        const bool sizeFieldHolds =
            markHeader.biSizeImage != 0 && markHeader.biSizeImage <= markPixelBytes;
        const std::uint64_t wanted = sizeFieldHolds ? markHeader.biSizeImage : markPixelBytes;
        const std::uint64_t pixelOffset =
            PixelArrayOffset(ReadLittle32(headers + 10), markHeader.biSize, file.Size());
        const std::size_t got =
            file.ReadAt(pixelOffset, markBytes + DibHeaderBytes, static_cast<std::size_t>(wanted));
        // Bytes the file does not supply read as white, which the blend leaves
        // out: a short file marks less of the picture, never blackens it.
        std::memset(markBytes + DibHeaderBytes + got, 0xFF,
                    static_cast<std::size_t>(markPixelBytes) - got);
    }
    loaded.block = mark.Release();
    loaded.topDown = topDown;
    return loaded;
}

// Blends the loaded mark over the picture from its bottom-left corner.
void BlendMark(HGLOBAL imageBlock, const LoadedMark& loaded) {
    CBlockLock markLock(loaded.block);
    const unsigned char* markBytes = markLock.Bytes();
    const DibHeader markHeader = ReadDibHeader(markBytes);
    const std::int64_t markWidth = markHeader.biWidth;
    const std::int64_t markHeight = loaded.topDown ? -static_cast<std::int64_t>(markHeader.biHeight)
                                                   : markHeader.biHeight;
    const std::uint64_t markStride = RowStride(static_cast<std::uint64_t>(markWidth));

    CBlockLock imageLock(imageBlock);
    DibRows image{};
    if (!ReadDibRows(imageLock.Bytes(), GlobalSize(imageBlock), image)) return;
    const std::int64_t rows = markHeight < image.height ? markHeight : image.height;
    const std::int64_t columns = markWidth < image.width ? markWidth : image.width;
    // Stored row 0 is the bottom row of both bitmaps; a top-down mark keeps
    // its bottom row last.
    for (std::int64_t k = 0; k < rows; ++k) {
        const std::int64_t markRowIndex = loaded.topDown ? markHeight - 1 - k : k;
        const unsigned char* markRow =
            markBytes + DibHeaderBytes + static_cast<std::size_t>(markRowIndex) * markStride;
        unsigned char* imageRow = image.StoredRow(k);
        for (std::int64_t j = 0; j < columns; ++j) Blend(imageRow + 3 * j, markRow + 3 * j);
    }
}

}  // namespace

void BlendWatermarkFile(HGLOBAL image, const char* directory) {
    char path[WatermarkPathBytes];
    const int pathLength = std::snprintf(path, sizeof path, "%smark.bmp", directory);
    if (pathLength < 0) return;
    if (static_cast<std::size_t>(pathLength) >= sizeof path) {
        // Too long for its buffer: as good as a file that is not there. The
        // line still names the whole path.
        const std::string whole = std::string(directory) + "mark.bmp";
        LogPathLine(OpenFailedFormat, whole.c_str());
        return;
    }
    CRegularFile file;
    if (!OpenMark(path, file)) return;
    const LoadedMark loaded = LoadMark(path, file);
    if (loaded.block == nullptr) return;
    CBlockOwner mark(loaded.block);
    if (image != nullptr) BlendMark(image, loaded);
}
