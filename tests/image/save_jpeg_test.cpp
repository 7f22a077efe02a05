// SaveJpeg over the recording JPEG library: the call, the refusal of a taken
// name, a file the library could not write, the log lines and the end of the
// image block on every outcome.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chart_view.h"
#include "fake_jpeg5.h"
#include "fake_log_file.h"
#include "image_test_support.h"
#include "memory_test_mode.h"
#include "request_test.h"

namespace {

using imagetest::Pixel;

class SaveJpegTest : public CRequestTest {
protected:
    CTempDir directory_;
};

TEST_F(SaveJpegTest, NewPathIsHandedToTheLibraryAndTheImageFreed) {
    const std::string paths[] = {
        directory_.Path() + "out.jpg",
        // Longer than any fixed line buffer: the lines still hold it whole.
        directory_.Path() + std::string(600, 'p') + ".jpg",
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path.size());
        FakeJpeg::Reset();
        FakeLogFile::Reset();
        FakeLogFile::CreateFile();
        CChartView view(nullptr, directory_.Path().c_str());
        view.AdoptImage(imagetest::MakeDib(3, 2, [](int, int) { return Pixel{1, 2, 3}; }));
        HGLOBAL image = view.ImageHandle();
        const std::vector<unsigned char> bytes = imagetest::BlockBytes(image);
        view.SaveJpeg(path.c_str());

        const std::vector<FakeJpeg::SaveCall> saves = FakeJpeg::Saves();
        ASSERT_EQ(1u, saves.size());
        EXPECT_EQ(path, saves[0].path);
        EXPECT_EQ(image, saves[0].dib);
        EXPECT_EQ(1, saves[0].format);
        EXPECT_EQ(60, saves[0].quality);
        EXPECT_EQ(24, saves[0].bitsPerPixel);
        EXPECT_FALSE(saves[0].wasLocked);
        EXPECT_TRUE(saves[0].readable);
        EXPECT_EQ(bytes, saves[0].block);
        EXPECT_EQ((std::vector<std::string>{"=> Save: '" + path + "'", "<= Save: '" + path + "'"}),
                  FakeLogFile::Lines());
        EXPECT_FALSE(view.HasImage());
        EXPECT_EQ(0, FakeMemory::LiveCount());
    }
}

TEST_F(SaveJpegTest, TakenPathIsRefusedAndTheImageStillFreed) {
    const std::string path = directory_.Path() + "taken.jpg";
    imagetest::WriteFile(path, {'k', 'e', 'e', 'p'});
    CChartView view(nullptr, directory_.Path().c_str());
    view.AdoptImage(imagetest::MakeDib(3, 2, [](int, int) { return Pixel{1, 2, 3}; }));
    view.SaveJpeg(path.c_str());
    EXPECT_TRUE(FakeJpeg::Saves().empty());
    EXPECT_EQ((std::vector<std::string>{"=> Save: '" + path + "'",
                                        "Error: Duplicate name; abort save: '" + path + "'"}),
              FakeLogFile::Lines());
    EXPECT_EQ("keep", imagetest::ReadFile(path));
    EXPECT_FALSE(view.HasImage());
    EXPECT_EQ(0, FakeMemory::LiveCount());
}

TEST_F(SaveJpegTest, FileTheLibraryCouldNotWriteIsLoggedAsFailedAndTheImageStillFreed) {
    const std::string path = directory_.Path() + "out.jpg";
    CChartView view(nullptr, directory_.Path().c_str());
    view.AdoptImage(imagetest::MakeDib(3, 2, [](int, int) { return Pixel{1, 2, 3}; }));
    FakeJpeg::FailCallNumber(1);
    view.SaveJpeg(path.c_str());
    ASSERT_EQ(1u, FakeJpeg::Saves().size());
    EXPECT_FALSE(FakeJpeg::Saves()[0].written);
    EXPECT_EQ((std::vector<std::string>{"=> Save: '" + path + "'",
                                        "Error: Save failed: '" + path + "'"}),
              FakeLogFile::Lines());
    EXPECT_FALSE(view.HasImage());
    EXPECT_EQ(0, FakeMemory::LiveCount());
}

TEST_F(SaveJpegTest, ViewFreesAnImageThatNoSaveReleased) {
    // An unexpected failure between the render and the save leaves the image
    // with the view, at whatever step it had reached.
    struct Case { const char* what; void (CChartView::*step)(); };
    const Case cases[] = {{"rendered only", nullptr},
                          {"halved", &CChartView::HalveImage},
                          {"doubled", &CChartView::DoubleImage},
                          {"watermarked", &CChartView::ApplyWatermark}};
    imagetest::WriteFile(directory_.Path() + "mark.bmp",
                         imagetest::Bmp24(2, 2, [](int, int) { return Pixel{0, 0, 0}; }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            CChartView view(nullptr, directory_.Path().c_str());
            imagetest::ExactConversions();
            ASSERT_EQ(1, view.OpenChart("chart.kap"));
            ASSERT_EQ(1, view.RenderViewport(49.5, 11.0, 40, 30));
            if (c.step != nullptr) (view.*c.step)();
            EXPECT_EQ(1, FakeMemory::LiveCount());
            view.CloseChart();
        }
        EXPECT_EQ(0, FakeMemory::LiveCount());
        EXPECT_EQ(0, FakeMemory::MisuseCount());
    }
}

}  // namespace
