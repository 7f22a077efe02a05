// The view's zoom steps: the image is swapped for its halved or doubled copy,
// and kept at render size when the copy cannot be made.
#include "chart_view.h"
#include "double_dib.h"
#include "halve_dib.h"

namespace {

void ReplaceImage(CBlockOwner& image, HGLOBAL resampled) {
    if (resampled != nullptr) image.Reset(resampled);
}

}  // namespace

void CChartView::HalveImage() {
    ReplaceImage(image_, HalveDib(image_.Get()));
}

void CChartView::DoubleImage() {
    ReplaceImage(image_, DoubleDib(image_.Get()));
}
