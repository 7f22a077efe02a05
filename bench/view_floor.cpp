// The floor of one view; see view_floor.h.
#include "view_floor.h"

#include <cstddef>
#include <cstdio>

// Reads one square window of an open GDAL dataset and writes it to disk as a JPEG, with the stages
// running in order inside Render. The window lands in window_, zoom 50 or 200 resamples it into
// resampled_, and a pointer to whichever buffer holds the final pixels goes to the encoder. Both
// buffers are members, so later calls can reuse their storage. If the compressor could not be
// created, Render returns 0 before it reads anything.
CViewFloor::CViewFloor(GDALDatasetH dataset) : dataset_(dataset), encoder_(tjInitCompress()) {}

CViewFloor::~CViewFloor() {
    if (encoder_ != nullptr) tjDestroy(encoder_);
}

int CViewFloor::Render(double centreX, double centreY, int size, int zoom,
                       const std::string& path) {
    if (encoder_ == nullptr) return 0;
    // A size of 256 reads 512 chart pixels a side at zoom 50 and 128 at zoom 200.
    const int render = size * 100 / zoom;
    const int x0 = static_cast<int>(centreX - render / 2);
    const int y0 = static_cast<int>(centreY - render / 2);
    // Rows packed without padding: the floor hands TurboJPEG a plain buffer,
    // never a DIB.
    const int rowBytes = render * 3;
    window_.resize(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(render));
    resampled_.resize(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 3);
    // Band 3 comes first, which with a pixel step of 3 and a band step of 1 interleaves the bytes
    // in the order TJPF_BGR expects.
    int bgr[3] = {3, 2, 1};
    if (GDALDatasetRasterIO(dataset_, GF_Read, x0, y0, render, render, window_.data(), render,
                            render, GDT_Byte, 3, bgr, 3, rowBytes, 1) != CE_None) {
        return 0;
    }
    const unsigned char* pixels = window_.data();
    const int outRowBytes = size * 3;
    if (zoom == 50) {
        for (int y = 0; y < size; ++y) {
            const unsigned char* top =
                &window_[static_cast<std::size_t>(2 * y) * static_cast<std::size_t>(rowBytes)];
            const unsigned char* bottom = top + rowBytes;
            unsigned char* out =
                &resampled_[static_cast<std::size_t>(y) * static_cast<std::size_t>(outRowBytes)];
            for (int x = 0; x < outRowBytes; ++x) {
                // Each output pixel spans six input bytes, and x % 3 keeps the channel: x = 4
                // gives 7, so bytes 7 and 10 of both rows are averaged.
                const int at = (x / 3) * 6 + x % 3;
                out[x] = static_cast<unsigned char>(
                    (top[at] + top[at + 3] + bottom[at] + bottom[at + 3]) / 4);
            }
        }
        pixels = resampled_.data();
    } else if (zoom == 200) {
        for (int y = 0; y < size; ++y) {
            const unsigned char* in =
                &window_[static_cast<std::size_t>(y / 2) * static_cast<std::size_t>(rowBytes)];
            unsigned char* out =
                &resampled_[static_cast<std::size_t>(y) * static_cast<std::size_t>(outRowBytes)];
            for (int x = 0; x < size; ++x) {
                const unsigned char* source = in + (x / 2) * 3;
                out[x * 3] = source[0];
                out[x * 3 + 1] = source[1];
                out[x * 3 + 2] = source[2];
            }
        }
        pixels = resampled_.data();
    }
    unsigned char* jpeg = nullptr;
    unsigned long jpegSize = 0;
    if (tjCompress2(encoder_, pixels, size, 0, size, TJPF_BGR, &jpeg, &jpegSize, TJSAMP_420, 60,
                    0) != 0) {
        tjFree(jpeg);
        return 0;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    int written = 0;
    if (file != nullptr) {
        written = std::fwrite(jpeg, 1, jpegSize, file) == jpegSize ? 1 : 0;
        // Buffered bytes may reach the disk only at the close, so a failed close also counts as a
        // failed write.
        if (std::fclose(file) != 0) written = 0;
    }
    tjFree(jpeg);
    return written;
}
