// The floor of one view: the least any program must do for the picture the
// tag makes, with the chart already open. GDAL RasterIO of the window into
// blue, green, red rows, the 2 x 2 average (zoom 50) or the replication (zoom
// 200), a TurboJPEG encode at quality 60 with 4:2:0, and writing the file.
// It owns its TurboJPEG handle and buffers; the dataset stays the caller's.
// One floor is used by one thread at a time.
#ifndef TESSERIN_BENCH_VIEW_FLOOR_H
#define TESSERIN_BENCH_VIEW_FLOOR_H

#include <gdal.h>
#include <turbojpeg.h>

#include <string>
#include <vector>

class CViewFloor {
public:
    explicit CViewFloor(GDALDatasetH dataset);
    ~CViewFloor();
    CViewFloor(const CViewFloor&) = delete;
    CViewFloor& operator=(const CViewFloor&) = delete;

    // The view of size x size output pixels at zoom around the chart pixel
    // (centreX, centreY), written to path. The window is the tag's: size x
    // 100 / zoom chart pixels a side, its top-left corner truncated from the
    // centre less half of it. 1 on success.
    int Render(double centreX, double centreY, int size, int zoom, const std::string& path);

private:
    GDALDatasetH dataset_;
    tjhandle encoder_;
    std::vector<unsigned char> window_;
    std::vector<unsigned char> resampled_;
};

#endif  // TESSERIN_BENCH_VIEW_FLOOR_H
