// The view's image steps after the mosaic: each hands the view's picture to
// a step of image/ that knows no view. The zoom swaps the picture for its
// halved or doubled copy, and keeps it at render size when the copy cannot
// be made; the save ends the picture's life whatever its outcome.
#include "apply_watermark.h"
#include "chart_view.h"
#include "double_dib.h"
#include "halve_dib.h"
#include "save_jpeg.h"

namespace {

void ReplaceImage(CBlockOwner& image, HGLOBAL resampled) {
    if (resampled != nullptr) image.Reset(resampled);
}

static_assert(WatermarkPathBytes == ChartPathBytes, "the mark's path has the directory's room");

}  // namespace

void CChartView::HalveImage() {
    ReplaceImage(image_, HalveDib(image_.Get()));
}

void CChartView::DoubleImage() {
    ReplaceImage(image_, DoubleDib(image_.Get()));
}

void CChartView::ApplyWatermark() {
    BlendWatermarkFile(image_.Get(), directory_);
}

void CChartView::SaveJpeg(const char* path) {
    // The view lets go of the handle first, so that no later step, and no
    // exception on the way out, can free it twice.
    SaveJpegFile(image_.Release(), path);
}
