// Placeholder for the image steps until the mosaic, resampling, watermark and
// JPEG output land: the render makes no image, so none of the later steps run.
#include "chart_view.h"

int CChartView::RenderViewport(double, double, int, int) { return 0; }
void CChartView::HalveImage() {}
void CChartView::DoubleImage() {}
void CChartView::ApplyWatermark() {}
void CChartView::SaveJpeg(const char*) {}
