// The view's zoom steps: the picture is swapped for the resampled block, or
// kept exactly as it was when that block cannot be had.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "block_scope.h"
#include "chart_view.h"
#include "double_dib.h"
#include "halve_dib.h"
#include "view_test_support.h"
#include "memory_test_mode.h"
#include "request_test.h"

namespace {

class ZoomImageTest : public CRequestTest {
protected:
    // A 6 x 4 picture of the fake chart's pattern from chart pixel (197, 98).
    void Render(CChartView& view) {
        imagetest::ExactConversions();
        ASSERT_EQ(1, view.OpenChart("chart.kap"));
        ASSERT_EQ(1, view.RenderViewport(imagetest::LatitudeOf(100.25),
                                         imagetest::LongitudeOf(200.25), 6, 4));
    }
};

// The same window made by hand.
HGLOBAL RenderedByHand() {
    return imagetest::MakeDib(6, 4, [](int x, int y) { return FakeChart::PatternPixel(197 + x, 98 + y); });
}

struct Zoom {
    const char* what;
    void (CChartView::*step)();
    HGLOBAL (*resample)(HGLOBAL);
    int width, height;  // after the step
};

const Zoom Zooms[] = {{"halve", &CChartView::HalveImage, HalveDib, 3, 2},
                      {"double", &CChartView::DoubleImage, DoubleDib, 12, 8}};

TEST_F(ZoomImageTest, ViewHoldsOnlyTheResampledPicture) {
    for (const Zoom& zoom : Zooms) {
        SCOPED_TRACE(zoom.what);
        FakeChart::Reset();
        CChartView view(nullptr, "");
        Render(view);
        (view.*zoom.step)();
        EXPECT_EQ(1, FakeMemory::LiveCount());
        const std::vector<unsigned char> picture = imagetest::SavedPicture(view);
        ASSERT_FALSE(picture.empty());
        EXPECT_EQ(zoom.width, imagetest::Width(picture.data()));
        EXPECT_EQ(zoom.height, imagetest::Height(picture.data()));
        CBlockOwner byHand(RenderedByHand());
        CBlockOwner expected(zoom.resample(byHand.Get()));
        // The same pixels; the bytes that pad each row are nobody's.
        const std::vector<unsigned char> expectedBytes = imagetest::BlockBytes(expected.Get());
        imagetest::ExpectPicture(picture, [&](int x, int y) { return imagetest::PixelAt(expectedBytes, x, y); });
        view.CloseChart();
    }
}

TEST_F(ZoomImageTest, FailedAllocationKeepsThePictureAsItWas) {
    for (const Zoom& zoom : Zooms) {
        SCOPED_TRACE(zoom.what);
        FakeMemory::Reset();
        FakeChart::Reset();
        CChartView view(nullptr, "");
        Render(view);
        FakeMemory::FailAllocationNumber(1);
        (view.*zoom.step)();
        EXPECT_EQ(1, FakeMemory::InjectedCount());
        EXPECT_EQ(1, FakeMemory::LiveCount());
        const std::vector<unsigned char> picture = imagetest::SavedPicture(view);
        imagetest::ExpectPicture(picture, [](int x, int y) { return FakeChart::PatternPixel(197 + x, 98 + y); });
        EXPECT_EQ(6, imagetest::Width(picture.data()));
        view.CloseChart();
    }
}

}  // namespace
