// The view's zoom steps: the image is swapped for its halved or doubled copy,
// and kept at render size when the copy cannot be made.
#include "chart_view.h"
#include "double_dib.h"
#include "halve_dib.h"

namespace {

void ReplaceImage(HGLOBAL& imageHandle, HGLOBAL resampled) {
    if (resampled == nullptr) return;
    GlobalFree(imageHandle);
    imageHandle = resampled;
}

}  // namespace

void CChartView::HalveImage() {
    ReplaceImage(imageHandle, HalveDib(imageHandle));
}

void CChartView::DoubleImage() {
    ReplaceImage(imageHandle, DoubleDib(imageHandle));
}
