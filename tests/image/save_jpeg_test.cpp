// The save step over the recording JPEG library: the call, the refusal of a taken
// name whatever stands there, a file the library could not write or that is
// not there after the save, the log lines and the end of the image block on
// every outcome.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "save_jpeg.h"
#include "fake_jpeg5.h"
#include "fake_log_file.h"
#include "file_hazards.h"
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
        directory_.Path() + std::string(200, 'p') + "/" + std::string(200, 'q') + "/" +
            std::string(200, 'r') + ".jpg",
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path.size());
        FakeJpeg::Reset();
        FakeJpeg::SetWritesFiles(true);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        FakeLogFile::Reset();
        FakeLogFile::CreateFile();
        HGLOBAL image = imagetest::MakeDib(3, 2, [](int, int) { return Pixel{1, 2, 3}; });
        const std::vector<unsigned char> bytes = imagetest::BlockBytes(image);
        SaveJpegFile(image, path.c_str());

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
        EXPECT_EQ(0, FakeMemory::LiveCount());
    }
}

TEST_F(SaveJpegTest, TakenPathIsRefusedWhateverStandsThereAndTheImageStillFreed) {
    // A dangling link counts as taken: publishing through it would create
    // the file it names, wherever that is.
    const std::string path = directory_.Path() + "taken.jpg";
    struct Case { const char* what; std::function<void()> make; };
    const Case cases[] = {
        {"file", [&] { imagetest::WriteFile(path, {'k', 'e', 'e', 'p'}); }},
        {"dangling link", [&] { symlink((directory_.Path() + "elsewhere.jpg").c_str(), path.c_str()); }},
        {"FIFO", [&] { hazards::MakeFifo(path); }},
        {"folder", [&] { mkdir(path.c_str(), 0755); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeJpeg::Reset();
        FakeLogFile::Reset();
        FakeLogFile::CreateFile();
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        c.make();
        HGLOBAL image = imagetest::MakeDib(3, 2, [](int, int) { return Pixel{1, 2, 3}; });
        EXPECT_TRUE(hazards::ReturnsWithoutWaiting([&] { SaveJpegFile(image, path.c_str()); },
                                                   hazards::FifoRelease(path)));
        EXPECT_TRUE(FakeJpeg::Saves().empty());
        EXPECT_EQ((std::vector<std::string>{"=> Save: '" + path + "'",
                                            "Error: Duplicate name; abort save: '" + path + "'"}),
                  FakeLogFile::Lines());
        if (std::string(c.what) == "file") {
            EXPECT_EQ("keep", imagetest::ReadFile(path));
        }
        EXPECT_EQ(0, FakeMemory::LiveCount());
    }
    EXPECT_FALSE(std::filesystem::exists(directory_.Path() + "elsewhere.jpg"));
}

TEST_F(SaveJpegTest, FileTheLibraryCouldNotWriteIsLoggedAsFailedWithTheCause) {
    // The cause is the errno of the library's failed file call, when it
    // names one.
    struct Case { int error; std::string reason; };
    const Case cases[] = {
        {0, "the JPEG library wrote no file"},
        {ENOSPC, "No space left on device"},
        {EEXIST, "File exists"},
    };
    const std::string path = directory_.Path() + "out.jpg";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        FakeJpeg::Reset();
        FakeLogFile::Reset();
        FakeLogFile::CreateFile();
        HGLOBAL image = imagetest::MakeDib(3, 2, [](int, int) { return Pixel{1, 2, 3}; });
        FakeJpeg::SetFailureErrno(c.error);
        FakeJpeg::FailCallNumber(1);
        errno = EACCES;  // stale: no cause of this save's
        SaveJpegFile(image, path.c_str());
        ASSERT_EQ(1u, FakeJpeg::Saves().size());
        EXPECT_FALSE(FakeJpeg::Saves()[0].written);
        EXPECT_EQ((std::vector<std::string>{"=> Save: '" + path + "'",
                                            "Error: Save failed: '" + path + "' (" + c.reason + ")"}),
                  FakeLogFile::Lines());
        EXPECT_EQ(0, FakeMemory::LiveCount());
    }
}

TEST_F(SaveJpegTest, SaveReportedDoneWithNoFileAtThePathIsLoggedAsFailed) {
    // The library says it wrote the file (the fake writes none by default):
    // only a file at the path makes the success line.
    const std::string path = directory_.Path() + "out.jpg";
    HGLOBAL image = imagetest::MakeDib(3, 2, [](int, int) { return Pixel{1, 2, 3}; });
    SaveJpegFile(image, path.c_str());
    ASSERT_EQ(1u, FakeJpeg::Saves().size());
    EXPECT_TRUE(FakeJpeg::Saves()[0].written);
    EXPECT_EQ((std::vector<std::string>{
                  "=> Save: '" + path + "'",
                  "Error: Save failed: '" + path +
                      "' (no file after the save: No such file or directory)"}),
              FakeLogFile::Lines());
    EXPECT_EQ(0, FakeMemory::LiveCount());
}

}  // namespace
