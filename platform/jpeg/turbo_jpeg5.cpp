// The JPEG library on Linux: Jpeg5SaveDib of jpeg5.h, encoding with TurboJPEG.
// It borrows the caller's block for the call only (locks it, reads it, unlocks
// it, never frees it), keeps nothing between calls, and writes through
// WriteNewFile, so an existing file is never replaced. Each call makes its
// own TurboJPEG handle: a handle is not safe to share between threads, and
// making one is cheap next to encoding a picture.
#include "jpeg5.h"

#include <climits>
#include <cstdint>

#include <turbojpeg.h>

#include "block_scope.h"
#include "write_new_file.h"

namespace {

constexpr std::size_t DibHeaderBytes = 40;
constexpr int SaveSucceeded = 0;
constexpr int SaveFailed = 1;

// Owns a TurboJPEG compressor handle.
class CCompressor {
public:
    CCompressor() : handle_(tjInitCompress()) {}
    ~CCompressor() {
        if (handle_ != nullptr) tjDestroy(handle_);
    }
    CCompressor(const CCompressor&) = delete;
    CCompressor& operator=(const CCompressor&) = delete;
    tjhandle Handle() const { return handle_; }

private:
    tjhandle handle_;
};

// Owns the buffer that TurboJPEG allocates for the encoded file. TurboJPEG
// may have allocated (or moved) it even when compression failed, so it is
// freed whatever the outcome.
class CJpegBuffer {
public:
    CJpegBuffer() = default;
    ~CJpegBuffer() { tjFree(bytes_); }
    CJpegBuffer(const CJpegBuffer&) = delete;
    CJpegBuffer& operator=(const CJpegBuffer&) = delete;
    unsigned char** BytesSlot() { return &bytes_; }
    unsigned long* SizeSlot() { return &size_; }
    const unsigned char* Bytes() const { return bytes_; }
    unsigned long Size() const { return size_; }

private:
    unsigned char* bytes_ = nullptr;
    unsigned long size_ = 0;
};

// The block's header fields that the picture is read by, little-endian.
std::uint32_t ReadUint32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::int32_t ReadInt32(const unsigned char* bytes) {
    return static_cast<std::int32_t>(ReadUint32(bytes));
}

struct DibLayout {
    int width;
    int height;
    int pitch;  // bytes from one stored row to the next
};

// Takes the layout from the header the way every reader of a block it did not
// make does: the stride is biSizeImage / biHeight, never recomputed from the
// width. Returns 0 for a layout that does not fit the block or that TurboJPEG
// could not be handed safely.
int ReadDibLayout(const unsigned char* block, std::size_t blockBytes, DibLayout& layout) {
    if (blockBytes < DibHeaderBytes) return 0;
    const std::int32_t width = ReadInt32(block + 4);
    const std::int32_t height = ReadInt32(block + 8);
    const std::uint32_t imageBytes = ReadUint32(block + 20);
    if (width <= 0 || height <= 0) return 0;
    const std::uint32_t pitch = imageBytes / static_cast<std::uint32_t>(height);
    // 64-bit sums: neither 3 x width nor pitch x height overflows them.
    if (static_cast<std::uint64_t>(pitch) < 3 * static_cast<std::uint64_t>(width)) return 0;
    if (pitch > static_cast<std::uint32_t>(INT_MAX)) return 0;
    if (blockBytes - DibHeaderBytes <
        static_cast<std::uint64_t>(pitch) * static_cast<std::uint64_t>(height)) {
        return 0;
    }
    layout = DibLayout{width, height, static_cast<int>(pitch)};
    return 1;
}

int Quality(int quality) {
    if (quality < 1) return 1;
    if (quality > 100) return 100;
    return quality;
}

int SaveDib(const char* path, HGLOBAL dib, int format, int quality, int bitsPerPixel) {
    if (path == nullptr || dib == nullptr) return SaveFailed;
    if (format != Jpeg5BaselineJfif || bitsPerPixel != Jpeg5BitsPerPixel) return SaveFailed;

    CJpegBuffer jpeg;
    {
        // The block stays locked for the encoding only, not for the file
        // writing; the encoded copy is ours.
        const std::size_t blockBytes = GlobalSize(dib);
        CBlockLock lock(dib);
        if (lock.Bytes() == nullptr) return SaveFailed;
        DibLayout layout{};
        if (!ReadDibLayout(lock.Bytes(), blockBytes, layout)) return SaveFailed;

        CCompressor compressor;
        if (compressor.Handle() == nullptr) return SaveFailed;
        // Without TJFLAG_PROGRESSIVE the file is baseline; a YCbCr JPEG from
        // TurboJPEG carries a JFIF APP0 marker. TJFLAG_BOTTOMUP reads the
        // first stored row as the bottom of the picture.
        if (tjCompress2(compressor.Handle(), lock.Bytes() + DibHeaderBytes, layout.width,
                        layout.pitch, layout.height, TJPF_BGR, jpeg.BytesSlot(), jpeg.SizeSlot(),
                        TJSAMP_420, Quality(quality), TJFLAG_BOTTOMUP) != 0) {
            return SaveFailed;
        }
    }
    return WriteNewFile(path, jpeg.Bytes(), jpeg.Size()) ? SaveSucceeded : SaveFailed;
}

}  // namespace

extern "C" int Jpeg5SaveDib(const char* path, HGLOBAL dib, int format, int quality,
                            int bitsPerPixel) {
    // Nothing may leave a C function: running out of memory for a path
    // string is one more failed save.
    try {
        return SaveDib(path, dib, format, quality, bitsPerPixel);
    } catch (...) {
        return SaveFailed;
    }
}
