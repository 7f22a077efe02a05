// Whole requests through ProcessTagRequest over the fake chart and the
// recording JPEG library: the picture handed to the library has the size the
// page asked for and the chart's own pixels, halved or doubled, at every
// zoom. How a request ends when an allocation fails is the request fault
// test's.
#include "process_tag_request.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fake_jpeg5.h"
#include "fake_log_file.h"
#include "fake_planimo.h"
#include "view_test_support.h"
#include "memory_test_mode.h"
#include "request_test.h"

namespace {

using imagetest::Black;
using imagetest::Pixel;

// The centre is chart pixel (1024, 512) of the fake's 2000 x 1000 chart.
struct Zoom {
    int zoom;
    int width, height;              // attributes
    int renderWidth, renderHeight;  // the window in chart pixels
    int outputWidth, outputHeight;  // the picture written
};

const Zoom Zooms[] = {
    {100, 250, 150, 250, 150, 250, 150},
    {50, 250, 150, 500, 300, 250, 150},
    // Odd sizes end one pixel smaller: the render is 125 x 75.
    {200, 251, 151, 125, 75, 250, 150},
};

// Render pixel (x, y): the chart pixel of the window, which spans
// renderWidth / 2 chart pixels on each side of the centre.
Pixel RenderPixel(const Zoom& z, int x, int y) {
    const int halfWidth = z.renderWidth / 2;
    const int halfHeight = z.renderHeight / 2;
    if (x >= 2 * halfWidth || y >= 2 * halfHeight) return Black;
    return FakeChart::PatternPixel(1024 - halfWidth + x, 512 - halfHeight + y);
}

Pixel OutputPixel(const Zoom& z, int x, int y) {
    if (z.zoom == 100) return RenderPixel(z, x, y);
    if (z.zoom == 200) return RenderPixel(z, x / 2, y / 2);
    Pixel out;
    for (int c = 0; c < 3; ++c) {
        const int sum = RenderPixel(z, 2 * x, 2 * y)[c] + RenderPixel(z, 2 * x + 1, 2 * y)[c] +
                        RenderPixel(z, 2 * x, 2 * y + 1)[c] + RenderPixel(z, 2 * x + 1, 2 * y + 1)[c];
        out[c] = static_cast<unsigned char>(sum / 4);
    }
    return out;
}

class ImageRequestTest : public CRequestTest {
protected:
    void SetUp() override {
        CRequestTest::SetUp();
        imagetest::ExactConversions();
        // A white mark is transparent: it is read and blended, and changes
        // nothing, so the picture still shows the chart's own pixels.
        imagetest::WriteFile(directory_.Path() + "mark.bmp",
                             imagetest::Bmp24(8, 8, [](int, int) { return Pixel{255, 255, 255}; }));
    }

    CTestRequest Request(const Zoom& z) const {
        return CTestRequest({{"JPGPATH", JpgPath()},
                              {"DIR", ""},
                              {"DIRECTORY", directory_.Path()},
                              {"FILENAME", "chart.kap"},
                              {"LATITUDE", "49.5"},
                              {"LONGITUDE", "11"},
                              {"ZOOM", std::to_string(z.zoom)},
                              {"WIDTH", std::to_string(z.width)},
                              {"HEIGHT", std::to_string(z.height)}});
    }

    std::string JpgPath() const { return directory_.Path() + "view.jpg"; }

    CTempDir directory_;
};

TEST_F(ImageRequestTest, PictureHasTheRequestedSizeAndTheChartsPixelsAtEveryZoom) {
    for (const Zoom& z : Zooms) {
        SCOPED_TRACE(z.zoom);
        FakeJpeg::Reset();
        FakeJpeg::SetWritesFiles(true);
        std::remove(JpgPath().c_str());
        FakeLogFile::Reset();
        FakeLogFile::CreateFile();
        CTestRequest request = Request(z);
        ProcessTagRequest(&request);

        const std::vector<FakeJpeg::SaveCall> saves = FakeJpeg::Saves();
        ASSERT_EQ(1u, saves.size());
        EXPECT_EQ(JpgPath(), saves[0].path);
        const std::vector<unsigned char>& picture = saves[0].block;
        EXPECT_EQ(z.outputWidth, imagetest::Width(picture.data()));
        EXPECT_EQ(z.outputHeight, imagetest::Height(picture.data()));
        imagetest::ExpectPicture(picture, [&](int x, int y) { return OutputPixel(z, x, y); });
        EXPECT_EQ((std::vector<std::string>{"=> Save: '" + JpgPath() + "'",
                                            "<= Save: '" + JpgPath() + "'"}),
                  FakeLogFile::Lines());
        EXPECT_EQ(1, FakeChart::CountCalls("Close"));
        EXPECT_EQ(0, FakeMemory::LiveCount());
        FakeChart::Reset();
        imagetest::ExactConversions();
    }
}

}  // namespace
