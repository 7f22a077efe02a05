// The view's zoom steps: the image is swapped for the resampled block, or
// kept exactly as it was when that block cannot be had.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chart_view.h"
#include "image_test_support.h"
#include "memory_test_mode.h"
#include "request_test.h"

namespace {

using imagetest::Pixel;

class ZoomImageTest : public CRequestTest {};

struct Zoom {
    const char* what;
    void (CChartView::*step)();
    int width, height;  // after the step
};

// The sizes hold only for the 6 x 4 image the tests adopt: 6 / 2 = 3 by 4 / 2 = 2, and 6 * 2 = 12
// by 4 * 2 = 8.
const Zoom Zooms[] = {{"halve", &CChartView::HalveImage, 3, 2},
                      {"double", &CChartView::DoubleImage, 12, 8}};

TEST_F(ZoomImageTest, ViewHoldsOnlyTheResampledImage) {
    for (const Zoom& zoom : Zooms) {
        SCOPED_TRACE(zoom.what);
        CChartView view(nullptr, "");
        view.AdoptImage(imagetest::MakeDib(6, 4, [](int, int) { return Pixel{4, 5, 6}; }));
        // Kept for comparison only: after the step its block should be gone.
        HGLOBAL before = view.ImageHandle();
        (view.*zoom.step)();
        ASSERT_NE(before, view.ImageHandle());
        EXPECT_EQ(1, FakeMemory::LiveCount());
        const std::vector<unsigned char> image = imagetest::BlockBytes(view.ImageHandle());
        EXPECT_EQ(zoom.width, imagetest::Width(image.data()));
        EXPECT_EQ(zoom.height, imagetest::Height(image.data()));
        // With one colour throughout, averaged or repeated pixels keep that colour, so the check
        // depends on no resampling rule.
        imagetest::ExpectPicture(image, [](int, int) { return Pixel{4, 5, 6}; });
    }
}

TEST_F(ZoomImageTest, FailedAllocationKeepsTheImageAsItWas) {
    for (const Zoom& zoom : Zooms) {
        SCOPED_TRACE(zoom.what);
        FakeMemory::Reset();
        CChartView view(nullptr, "");
        // Each pixel holds its own position, so moved pixels would change the bytes.
        view.AdoptImage(imagetest::MakeDib(6, 4, [](int x, int y) {
            return Pixel{static_cast<unsigned char>(x), static_cast<unsigned char>(y), 9};
        }));
        HGLOBAL before = view.ImageHandle();
        const std::vector<unsigned char> bytes = imagetest::BlockBytes(before);
        // Armed after MakeDib, so that the allocation refused is the step's own.
        FakeMemory::FailAllocationNumber(1);
        (view.*zoom.step)();
        // Without this, a step that never tried to allocate would pass too.
        EXPECT_EQ(1, FakeMemory::InjectedCount());
        EXPECT_EQ(before, view.ImageHandle());
        // The same handle alone would not show a block overwritten in place.
        EXPECT_EQ(bytes, imagetest::BlockBytes(view.ImageHandle()));
        EXPECT_EQ(1, FakeMemory::LiveCount());
    }
}

}  // namespace
