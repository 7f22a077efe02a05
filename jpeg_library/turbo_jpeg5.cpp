// The JPEG library on Linux: Jpeg5SaveDib of jpeg5.h, encoding with TurboJPEG.
// It borrows the caller's block for the call only (locks it, reads it, unlocks
// it, never frees it), keeps nothing between calls, and writes through
// PublishNewFile, so an existing file is never replaced. Each call makes its
// own TurboJPEG handle: a handle is not safe to share between threads, and
// making one is cheap next to encoding a picture.
#include "jpeg5.h"

#include <cerrno>
#include <climits>
#include <cstdint>

#include <turbojpeg.h>

#include "block_scope.h"
#include "dib_layout.h"
#include "publish_new_file.h"

namespace {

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
        // The reading rule of every reader of a block it did not make: the
        // stride is biSizeImage / biHeight, never recomputed from the width.
        // TurboJPEG takes the stride as an int.
        DibRows rows{};
        if (!ReadDibRows(lock.Bytes(), blockBytes, rows)) return SaveFailed;
        if (rows.stride > static_cast<std::uint32_t>(INT_MAX)) return SaveFailed;

        CCompressor compressor;
        if (compressor.Handle() == nullptr) return SaveFailed;
        // Without TJFLAG_PROGRESSIVE the file is baseline; a YCbCr JPEG from
        // TurboJPEG carries a JFIF APP0 marker. TJFLAG_BOTTOMUP reads the
        // first stored row as the bottom of the picture.
        if (tjCompress2(compressor.Handle(), rows.pixels, rows.width, static_cast<int>(rows.stride),
                        rows.height, TJPF_BGR, jpeg.BytesSlot(), jpeg.SizeSlot(), TJSAMP_420,
                        Quality(quality), TJFLAG_BOTTOMUP) != 0) {
            return SaveFailed;
        }
    }
    return PublishNewFile(path, jpeg.Bytes(), jpeg.Size()) ? SaveSucceeded : SaveFailed;
}

}  // namespace

extern "C" int JPEG5_CALL Jpeg5SaveDib(const char* path, HGLOBAL dib, int format, int quality,
                            int bitsPerPixel) {
    // Nothing may leave a C function: running out of memory for a path
    // string is one more failed save. errno says why a save failed where a
    // step that sets it did; the others leave 0.
    errno = 0;
    try {
        return SaveDib(path, dib, format, quality, bitsPerPixel);
    } catch (...) {
        errno = ENOMEM;
        return SaveFailed;
    }
}
