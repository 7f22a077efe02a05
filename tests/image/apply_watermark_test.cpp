// The watermark step, with tiny mark.bmp files written into a directory of
// the test's own, and what a folder may hold under the name instead.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apply_watermark.h"
#include "block_scope.h"
#include "fake_log_file.h"
#include "file_hazards.h"
#include "image_test_support.h"
#include "memory_test_mode.h"
#include "request_test.h"

namespace {

using imagetest::Pixel;

// Checks BlendWatermarkFile, which reads mark.bmp from a directory and blends it into a picture
// held in a memory block. A test typically puts a mark, or something that cannot serve as one,
// into its own temporary directory, builds a picture from a pixel function, blends, and compares
// the block with a model in picture coordinates, where y = 0 is the top row. A refused mark must
// leave the block byte for byte as it was and log one line that says why. The log and the
// allocation counters are shared state, so loops over refused marks reset the log for each case.
const auto ImagePattern = [](int x, int y) {
    // Each position gets its own colour, so a pixel blended in the wrong place shows up. The
    // largest picture here is 10 x 10, giving at most 95; the formula fits a byte up to index 25,
    // where it reaches 255.
    return Pixel{static_cast<unsigned char>(10 * x + 5), static_cast<unsigned char>(10 * y + 5),
                 200};
};

// 60 per cent watermark, 40 per cent image, truncating.
Pixel Blended(const Pixel& mark, const Pixel& image) {
    Pixel out;
    // The sum is divided once, so there is one truncation: mark 30 over image 5 gives (180 + 20) /
    // 10 = 20, and 1 over 1 stays 1, where dividing each term would give 0. White is not treated
    // specially here, so callers must use this only where the mark is not white.
    for (int c = 0; c < 3; ++c) out[c] = static_cast<unsigned char>((6 * mark[c] + 4 * image[c]) / 10);
    return out;
}

// A picture of the test's, owned for the test, and the directory whose
// mark.bmp the step blends over it.
class CMarkedPicture {
public:
    explicit CMarkedPicture(const std::string& directory) : directory_(directory) {}
    void Adopt(HGLOBAL block) { block_.Reset(block); }
    HGLOBAL Handle() const { return block_.Get(); }
    // The call returns nothing, so tests judge it by the block's bytes and by the log.
    void Blend() { BlendWatermarkFile(block_.Get(), directory_.c_str()); }

private:
    // A copy of the text, so the pointer passed on by Blend stays valid whatever string the
    // constructor was given.
    std::string directory_;
    CBlockOwner block_{nullptr};
};

class ApplyWatermarkTest : public CRequestTest {
protected:
    // A width x height picture, its mark read from the temporary directory.
    void MakeImage(CMarkedPicture& picture, int width, int height) {
        picture.Adopt(imagetest::MakeDib(width, height, ImagePattern));
    }
    // Path() ends with its separator, so the name is simply appended. The same text is expected
    // inside the log messages.
    std::string MarkPath() const { return directory_.Path() + "mark.bmp"; }
    void WriteMark(const std::vector<unsigned char>& bytes) { imagetest::WriteFile(MarkPath(), bytes); }

    // GoogleTest builds a new fixture for each test, so a mark left by one test is not seen by the
    // next. Within a test the loops overwrite or remove it themselves.
    CTempDir directory_;
};

TEST_F(ApplyWatermarkTest, BlendsSixTenthsOfTheMarkAndLeavesWhiteOut) {
    // Mark and image, left to right, in the bottom row.
    const Pixel marks[] = {{0, 0, 0}, {255, 255, 254}, {255, 255, 255}};
    const Pixel images[] = {{200, 100, 50}, {0, 0, 0}, {7, 8, 9}};
    // First pixel: black over 200 gives 4 * 200 / 10 = 80. Second: 255 over 0 gives 1530 / 10 =
    // 153 and 254 gives 1524 / 10 = 152, so a colour one step from white is still blended. The
    // third is pure white and leaves the image's pixel as it was.
    const Pixel expected[] = {{80, 40, 20}, {153, 153, 152}, {7, 8, 9}};
    WriteMark(imagetest::Bmp24(3, 1, [&](int x, int) { return marks[x]; }));
    CMarkedPicture picture(directory_.Path());
    picture.Adopt(imagetest::MakeDib(3, 1, [&](int x, int) { return images[x]; }));
    HGLOBAL before = picture.Handle();
    picture.Blend();
    // The blend works in place: the caller's handle must stay the one that holds the picture.
    EXPECT_EQ(before, picture.Handle());
    imagetest::ExpectPicture(imagetest::BlockBytes(picture.Handle()),
                             [&](int x, int) { return expected[x]; });
    EXPECT_TRUE(FakeLogFile::Lines().empty());
    // Only the picture's block may still be live, so any block taken for the mark has been given
    // back.
    EXPECT_EQ(1, FakeMemory::LiveCount());
}

TEST_F(ApplyWatermarkTest, MarkCoversOnlyTheOverlapFromTheBottomLeft) {
    struct Case { int markWidth, markHeight, imageWidth, imageHeight; };
    // A mark smaller than the picture, one larger both ways, which has to be clipped, and one of
    // exactly the same size.
    const Case cases[] = {{4, 3, 9, 7}, {20, 20, 10, 10}, {9, 7, 9, 7}};
    const Pixel mark{30, 60, 90};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.markWidth) + " x " + std::to_string(c.markHeight));
        WriteMark(imagetest::Bmp24(c.markWidth, c.markHeight, [&](int, int) { return mark; }));
        CMarkedPicture picture(directory_.Path());
        MakeImage(picture, c.imageWidth, c.imageHeight);
        picture.Blend();
        imagetest::ExpectPicture(imagetest::BlockBytes(picture.Handle()), [&](int x, int y) {
            // Rows count from the top, so the bottom edge is at large y. A 4 x 3 mark on a 9 x 7
            // picture covers x 0 to 3 and y 4 to 6. For 20 x 20 on 10 x 10 the limit is y >= -10,
            // which covers the whole picture.
            const bool covered = x < c.markWidth && y >= c.imageHeight - c.markHeight;
            return covered ? Blended(mark, ImagePattern(x, y)) : ImagePattern(x, y);
        });
    }
}

TEST_F(ApplyWatermarkTest, PixelsStartAtOffBitsWhenItLiesAfterTheHeadersAndInsideTheFile) {
    // A 4 x 1 mark of black pixels at pixelsAt; every other byte after the
    // 54 classic header bytes is white, so pixels read from the wrong place
    // leave the image as it was.
    struct Case {
        const char* what;
        std::uint32_t infoHeaderBytes;
        std::uint32_t offBits;
        std::size_t pixelsAt;
    };
    // An offset is used only if it lies past the headers and inside the file: 14 + 124 = 138 is
    // accepted for the long header. Otherwise the pixels are read from 54, even when the info
    // header claims 124 bytes: offset 100 is below 138, so the read starts at 54 and not at 138.
    const Case cases[] = {
        {"classic headers", 40, 54, 54},
        {"twelve filler bytes before the pixels", 40, 66, 66},
        {"124-byte info header", 124, 138, 138},
        {"offset inside the headers", 40, 20, 54},
        {"offset inside a long info header", 124, 100, 54},
        {"offset past the end of the file", 40, 5000, 54},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> bytes = imagetest::BmpHeaders(4, 1, 24, 12, c.offBits);
        // BmpHeaders writes 40 as the info header size; this overwrites it at byte 14, lowest byte
        // first.
        for (int i = 0; i < 4; ++i) bytes[14 + i] = static_cast<unsigned char>(c.infoHeaderBytes >> (8 * i));
        // Room for 12 pixel bytes (4 pixels of 3 bytes, no padding needed) and 24 bytes after
        // them. resize fills only the bytes it adds, so the 54 header bytes stay as they are.
        bytes.resize(c.pixelsAt + 12 + 24, 0xFF);
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(c.pixelsAt),
                  bytes.begin() + static_cast<std::ptrdiff_t>(c.pixelsAt + 12), 0x00);
        WriteMark(bytes);
        CMarkedPicture picture(directory_.Path());
        MakeImage(picture, 4, 1);
        picture.Blend();
        imagetest::ExpectPicture(imagetest::BlockBytes(picture.Handle()),
                                 [](int x, int y) { return Blended({0, 0, 0}, ImagePattern(x, y)); });
        EXPECT_TRUE(FakeLogFile::Lines().empty());
    }
}

TEST_F(ApplyWatermarkTest, TopDownMarkKeepsItsTopRowOnTop) {
    // Negative height: the file's first row is the mark's top row. A 2 x 2
    // mark, black on top and white below, over a 2 x 3 image.
    std::vector<unsigned char> bytes = imagetest::BmpHeaders(2, -2, 24, 16);
    // Two pixels take 6 bytes, padded to a stride of 8. The first 8 bytes are the black row, the
    // next 8 the white row with two padding bytes.
    const unsigned char rows[16] = {0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0};
    bytes.insert(bytes.end(), rows, rows + sizeof rows);
    WriteMark(bytes);
    CMarkedPicture picture(directory_.Path());
    MakeImage(picture, 2, 3);
    picture.Blend();
    imagetest::ExpectPicture(imagetest::BlockBytes(picture.Handle()), [](int x, int y) {
        // The mark covers y = 1 and y = 2 of the three rows. Its black top row darkens y = 1 and
        // its white bottom row leaves y = 2 alone; read bottom-up, the dark row would land on y =
        // 2 instead.
        return y == 1 ? Blended({0, 0, 0}, ImagePattern(x, y)) : ImagePattern(x, y);
    });
    EXPECT_TRUE(FakeLogFile::Lines().empty());
}

TEST_F(ApplyWatermarkTest, PixelBytesTheFileLacksCountAsWhite) {
    struct Case { const char* what; unsigned sizeImage; std::size_t pixelBytesInFile; int markedRows; };
    // A 4 x 2 mark of black pixels, stride 12, its bottom row stored first.
    const Case cases[] = {
        {"whole file", 24, 24, 2},
        {"file cut after the bottom row", 24, 12, 1},
        {"size field 0: the rows' own size", 0, 24, 2},
        {"size field 0, file cut after the bottom row", 0, 12, 1},
        {"size field of one row", 12, 24, 1},
        {"size field past the rows", 1000, 24, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> bytes = imagetest::BmpHeaders(4, 2, 24, c.sizeImage);
        // Adds that many zero bytes, which are black pixels. A row that is missing, or lies beyond
        // the size field, must count as white and so leave the image unchanged.
        bytes.insert(bytes.end(), c.pixelBytesInFile, 0x00);
        WriteMark(bytes);
        CMarkedPicture picture(directory_.Path());
        MakeImage(picture, 4, 2);
        picture.Blend();
        imagetest::ExpectPicture(imagetest::BlockBytes(picture.Handle()), [&](int x, int y) {
            // 1 - y is the stored row number: the bottom row, y = 1, is stored row 0. With one
            // marked row only y = 1 is blended. The size field can limit the rows, as 12 does
            // here, but 1000 adds none beyond the two that exist.
            const bool marked = (1 - y) < c.markedRows;
            return marked ? Blended({0, 0, 0}, ImagePattern(x, y)) : ImagePattern(x, y);
        });
        EXPECT_TRUE(FakeLogFile::Lines().empty());
    }
}

TEST_F(ApplyWatermarkTest, UnusableMarksLeaveTheImageByteForByteAndSayWhy) {
    struct Case {
        const char* what;
        std::vector<unsigned char> file;  // empty: no file
        std::vector<std::string> lines;   // with @ for the path
    };
    // At one byte a pixel a row of 4 needs no padding, so 3 rows make 12 bytes. The file is
    // complete and only its depth is wrong.
    std::vector<unsigned char> eightBit = imagetest::BmpHeaders(4, 3, 8, 12);
    eightBit.insert(eightBit.end(), 12, 0x00);
    std::vector<unsigned char> cutInTheHeaders = imagetest::BmpHeaders(4, 3, 24, 36);
    // Ends the file inside the 54 header bytes, before the header is whole.
    cutInTheHeaders.resize(30);
    // The sizes in the alloc messages are stride times rows plus 40 header bytes, without wrapping
    // at 32 bits. For 4096 x 5462: 12288 * 5462 + 40 = 67117096, just above 64 MiB (67108864); one
    // row fewer would give 67104808 and fit. The top-down case has 2147483648 rows of 12 bytes,
    // which makes 25769803816.
    const Case cases[] = {
        {"missing file", {}, {"Error on open of watermark '@'"}},
        {"8 bits a pixel", eightBit, {"Error: Watermark not used: '@' (8 bits a pixel, not 24)"}},
        {"file cut in the headers", cutInTheHeaders,
         {"Error: Watermark not used: '@' (shorter than a bitmap's headers)"}},
        {"width 0", imagetest::BmpHeaders(0, 3, 24, 0),
         {"Error: Watermark not used: '@' (no pixels: width 0, height 3)"}},
        {"negative width", imagetest::BmpHeaders(-4, 3, 24, 36),
         {"Error: Watermark not used: '@' (no pixels: width -4, height 3)"}},
        {"height 0", imagetest::BmpHeaders(4, 0, 24, 0),
         {"Error: Watermark not used: '@' (no pixels: width 4, height 0)"}},
        {"hostile width and height", imagetest::BmpHeaders(0x7FFFFFFF, 0x7FFFFFFF, 24, 0xFFFFFFFF),
         {"Error on alloc of watermark DIB (13835058048839712808 bytes)"}},
        {"top-down past 32 bits", imagetest::BmpHeaders(4, -0x7FFFFFFF - 1, 24, 0),
         {"Error on alloc of watermark DIB (25769803816 bytes)"}},
        // Its 32-bit stride would wrap to 0 and make a 40-byte block.
        {"stride past 32 bits", imagetest::BmpHeaders(0x40000000, 4, 24, 0xFFFFFFFF),
         {"Error on alloc of watermark DIB (12884901928 bytes)"}},
        {"huge", imagetest::BmpHeaders(100000, 100000, 24, 0),
         {"Error on alloc of watermark DIB (30000000040 bytes)"}},
        {"just over 64 MiB", imagetest::BmpHeaders(4096, 5462, 24, 0),
         {"Error on alloc of watermark DIB (67117096 bytes)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without the reset, lines from earlier cases would add up and the exact comparison below
        // would fail.
        FakeLogFile::Reset();
        FakeLogFile::CreateFile();
        // Takes away the previous case's mark, so that "missing file" really finds none. The
        // result is ignored because there may be nothing to remove.
        std::remove(MarkPath().c_str());
        if (!c.file.empty()) WriteMark(c.file);
        CMarkedPicture picture(directory_.Path());
        MakeImage(picture, 9, 7);
        const std::vector<unsigned char> before = imagetest::BlockBytes(picture.Handle());
        // Read after MakeImage, which allocates the picture's own block. The count must then stay
        // the same even for the "Error on alloc" cases: such a size is turned down before memory
        // is asked for.
        const int allocations = FakeMemory::AllocationCount();
        picture.Blend();
        EXPECT_EQ(before, imagetest::BlockBytes(picture.Handle()));
        EXPECT_EQ(allocations, FakeMemory::AllocationCount());
        // A copy, because the case is const and the @ has to be replaced by this run's temporary
        // path.
        std::vector<std::string> lines = c.lines;
        for (std::string& line : lines) {
            const std::size_t at = line.find('@');
            if (at != std::string::npos) line.replace(at, 1, MarkPath());
        }
        EXPECT_EQ(lines, FakeLogFile::Lines());
    }
}

TEST_F(ApplyWatermarkTest, MarkThatIsNoRegularFileIsRefusedWithoutWaiting) {
    // A FIFO would hold the open until a writer came; a link to a silent pipe
    // (as a link to /dev/stdin is) would hold the first read.
    const std::string notRegular = "Error: Watermark not used: '" + MarkPath() + "' (not a regular file)";
    struct Case {
        const char* what;
        // A function that returns a function: calling make sets up the obstacle, and what it
        // returns undoes the hold later.
        std::function<std::function<void()>()> make;  // makes the hazard, gives its release
    };
    // Declared outside the cases because both the make function and the release it returns refer
    // to it; it has to outlive them.
    std::unique_ptr<hazards::CSilentPipeLink> pipe;
    const Case cases[] = {
        {"FIFO", [&] {
             EXPECT_TRUE(hazards::MakeFifo(MarkPath()));
             return hazards::FifoRelease(MarkPath());
         }},
        {"link to a silent pipe", [&] {
             pipe.reset(new hazards::CSilentPipeLink(MarkPath()));
             EXPECT_TRUE(pipe->Linked());
             return std::function<void()>([&] { pipe->Release(); });
         }},
        {"folder", [&] {
             EXPECT_EQ(0, mkdir(MarkPath().c_str(), 0755));
             // A folder holds nothing up, so its release does nothing.
             return std::function<void()>([] {});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeLogFile::Reset();
        FakeLogFile::CreateFile();
        std::error_code ignored;
        // Clears what the previous case left under the name, be it a FIFO, a link or an empty
        // folder. The overload with an error code does not throw when nothing is there.
        std::filesystem::remove(MarkPath(), ignored);
        const std::function<void()> release = c.make();
        CMarkedPicture picture(directory_.Path());
        MakeImage(picture, 9, 7);
        const std::vector<unsigned char> before = imagetest::BlockBytes(picture.Handle());
        // The release goes along with the blend, as the means to end an open or read that is being
        // held.
        EXPECT_TRUE(hazards::ReturnsWithoutWaiting([&] { picture.Blend(); }, release));
        EXPECT_EQ(before, imagetest::BlockBytes(picture.Handle()));
        EXPECT_EQ(std::vector<std::string>{notRegular}, FakeLogFile::Lines());
        // Ends the silent pipe before the next case takes over the name; for the other cases the
        // pointer is already null and this does nothing.
        pipe.reset();
    }
}

TEST_F(ApplyWatermarkTest, MarkTheServerMayNotReadIsRefusedAndSaysSo) {
    WriteMark(imagetest::Bmp24(2, 2, [](int, int) { return Pixel{0, 0, 0}; }));
    chmod(MarkPath().c_str(), 0000);
    // mkdtemp makes the directory for its owner only. Opening it to others leaves the mark's own
    // mode 0000 as the thing that refuses the read.
    chmod(directory_.Path().c_str(), 0755);
    const std::string expected =
        "Error: Watermark not used: '" + MarkPath() + "' (permission denied)";
    // Root can read a file of mode 0000, so the check has to run without that privilege. The body
    // returns one bool that covers both halves: image unchanged, and exactly the expected line in
    // the log.
    EXPECT_TRUE(hazards::HoldsWithoutPrivilege([&] {
        FakeLogFile::Reset();
        FakeLogFile::CreateFile();
        CMarkedPicture picture(directory_.Path());
        MakeImage(picture, 9, 7);
        const std::vector<unsigned char> before = imagetest::BlockBytes(picture.Handle());
        picture.Blend();
        return before == imagetest::BlockBytes(picture.Handle()) &&
               FakeLogFile::Lines() == std::vector<std::string>{expected};
    }));
}

TEST_F(ApplyWatermarkTest, FailedAllocationIsLoggedAndClosesTheFile) {
    WriteMark(imagetest::Bmp24(4, 3, [](int, int) { return Pixel{0, 0, 0}; }));
    CMarkedPicture picture(directory_.Path());
    MakeImage(picture, 9, 7);
    const std::vector<unsigned char> before = imagetest::BlockBytes(picture.Handle());
    // Set only after the picture has its block, so the failure falls on the block for the mark.
    // The check that one failure was injected proves that this allocation was really tried.
    FakeMemory::FailAllocationNumber(1);
    picture.Blend();
    EXPECT_EQ(1, FakeMemory::InjectedCount());
    // A 4 x 3 mark has a stride of 12, so 12 * 3 + 40 = 76 bytes.
    EXPECT_EQ(std::vector<std::string>{"Error on alloc of watermark DIB (76 bytes)"},
              FakeLogFile::Lines());
    EXPECT_EQ(before, imagetest::BlockBytes(picture.Handle()));
}

}  // namespace
