// Tests of the Linux JPEG library: the files it writes are decoded again with
// TurboJPEG, and the directory they were written to is listed to prove that
// no temporary file or partial picture stays behind.
#include "jpeg5.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <turbojpeg.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "dib_layout.h"
#include "memory_test_mode.h"
#include "temp_dir.h"

namespace {

struct Bgr {
    unsigned char blue, green, red;
};

// A packed 24-bit bottom-up DIB in a memory block of its own, freed at the end
// of the test. pixel(x, y) gives the colour at (x, y), y = 0 the top row.
// extraPitch widens each stored row beyond the padded width; those bytes and
// the padding are filled with filler, which must never reach the picture.
class CTestDib {
public:
    CTestDib(int width, int height, const std::function<Bgr(int, int)>& pixel, int extraPitch = 0,
             unsigned char filler = 0)
        : pitch_(static_cast<std::uint32_t>(RowStride(static_cast<std::uint32_t>(width))) +
                 static_cast<std::uint32_t>(extraPitch)),
          bytes_(DibHeaderBytes + static_cast<std::size_t>(pitch_) * static_cast<std::size_t>(height)) {
        block_ = GlobalAlloc(GMEM_MOVEABLE, bytes_);
        auto* data = static_cast<unsigned char*>(GlobalLock(block_));
        std::memset(data, filler, bytes_);
        WriteDibHeader(data, NewDibHeader(width, height, pitch_));
        for (int y = 0; y < height; ++y) {
            unsigned char* row = data + RowOffset(height, pitch_, y);
            for (int x = 0; x < width; ++x) {
                const Bgr colour = pixel(x, y);
                row[3 * x] = colour.blue;
                row[3 * x + 1] = colour.green;
                row[3 * x + 2] = colour.red;
            }
        }
        GlobalUnlock(block_);
    }
    ~CTestDib() { GlobalFree(block_); }
    CTestDib(const CTestDib&) = delete;
    CTestDib& operator=(const CTestDib&) = delete;

    HGLOBAL Handle() const { return block_; }

private:
    std::uint32_t pitch_;
    std::size_t bytes_;
    HGLOBAL block_;
};

// An allocated block with arbitrary contents: a handmade, possibly broken DIB.
class CRawBlock {
public:
    explicit CRawBlock(const std::vector<unsigned char>& contents)
        : block_(GlobalAlloc(GMEM_MOVEABLE, contents.size())) {
        auto* data = static_cast<unsigned char*>(GlobalLock(block_));
        std::memcpy(data, contents.data(), contents.size());
        GlobalUnlock(block_);
    }
    ~CRawBlock() { GlobalFree(block_); }
    CRawBlock(const CRawBlock&) = delete;
    CRawBlock& operator=(const CRawBlock&) = delete;
    HGLOBAL Handle() const { return block_; }

private:
    HGLOBAL block_;
};

std::function<Bgr(int, int)> Flat(Bgr colour) {
    return [colour](int, int) { return colour; };
}

// Busy detail, so that the quality setting shows in the file size.
Bgr Texture(int x, int y) {
    return Bgr{static_cast<unsigned char>(x * 37 + y * 11), static_cast<unsigned char>(x * y * 5),
               static_cast<unsigned char>((x ^ y) * 29)};
}

std::vector<unsigned char> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
}

struct Decoded {
    bool ok = false;
    int width = 0;
    int height = 0;
    int subsampling = -1;
    std::vector<unsigned char> rgb;  // top row first

    const unsigned char* At(int x, int y) const {
        return &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    }
};

Decoded Decode(const std::vector<unsigned char>& jpeg) {
    Decoded result;
    tjhandle handle = tjInitDecompress();
    int colourspace = 0;
    if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &result.width, &result.height,
                            &result.subsampling, &colourspace) == 0) {
        result.rgb.resize(static_cast<std::size_t>(result.width) * result.height * 3);
        result.ok = tjDecompress2(handle, jpeg.data(), jpeg.size(), result.rgb.data(),
                                  result.width, 0, result.height, TJPF_RGB, 0) == 0;
    }
    tjDestroy(handle);
    return result;
}

// Within how many levels a decoded channel may be of the colour that was
// saved. A flat 8 x 8 block keeps only its DC term; at quality 60 that is
// quantised in steps of 13 (luma) and 14 (chroma) of a term that is eight
// times the sample, so under one level per component. Converting to YCbCr and
// back rounds twice and the Cr and Cb factors (up to 1.77) magnify the chroma
// error: about three levels at worst. Four leaves room for the encoder's
// integer arithmetic; a swapped channel or a misplaced row is off by far more.
constexpr int FlatTolerance = 4;

void ExpectColour(const Decoded& picture, int x, int y, Bgr expected, int tolerance) {
    const unsigned char* rgb = picture.At(x, y);
    EXPECT_NEAR(expected.red, rgb[0], tolerance) << "red at " << x << "," << y;
    EXPECT_NEAR(expected.green, rgb[1], tolerance) << "green at " << x << "," << y;
    EXPECT_NEAR(expected.blue, rgb[2], tolerance) << "blue at " << x << "," << y;
}

class Jpeg5SaveDibTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeMemory::Reset();
    }

    void TearDown() override {
        EXPECT_EQ(0, FakeMemory::LockedCount()) << "blocks left locked";
        EXPECT_EQ(0, FakeMemory::MisuseCount()) << "stale or double-freed handles";
    }

    std::string PathOf(const std::string& name) const { return directory_.Path(name); }

    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory_.Path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    CTempDir directory_;
};

TEST_F(Jpeg5SaveDibTest, FlatPictureDecodesToItsSizeAndColour) {
    struct Case {
        int width;
        int height;
        Bgr colour;
    };
    // Sizes off the 16-pixel grid of 4:2:0 blocks, and a row of 1 x 3 = 3
    // bytes padded to 4; colours whose channels all differ catch a swap.
    const Case cases[] = {{1, 1, {200, 120, 30}},
                          {37, 21, {30, 120, 200}},
                          {16, 48, {0, 255, 90}},
                          {250, 150, {255, 255, 255}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const std::string path = PathOf("flat-" + std::to_string(c.width) + ".jpg");
        CTestDib dib(c.width, c.height, Flat(c.colour));

        ASSERT_EQ(0, Jpeg5SaveDib(path.c_str(), dib.Handle(), 1, 60, 24));

        EXPECT_EQ(1, FakeMemory::LiveCount()) << "the library frees the caller's block";
        const Decoded picture = Decode(ReadWholeFile(path));
        ASSERT_TRUE(picture.ok);
        EXPECT_EQ(c.width, picture.width);
        EXPECT_EQ(c.height, picture.height);
        EXPECT_EQ(TJSAMP_420, picture.subsampling);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) ExpectColour(picture, x, y, c.colour, FlatTolerance);
        }
    }
}

TEST_F(Jpeg5SaveDibTest, FileIsBaselineJfif) {
    const std::string path = PathOf("baseline.jpg");
    CTestDib dib(40, 24, Texture);
    ASSERT_EQ(0, Jpeg5SaveDib(path.c_str(), dib.Handle(), 1, 60, 24));

    const std::vector<unsigned char> file = ReadWholeFile(path);
    // SOI, then APP0 of length 16 named "JFIF\0".
    const std::vector<unsigned char> jfifStart = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10,
                                                  'J',  'F',  'I',  'F',  0x00};
    ASSERT_GE(file.size(), jfifStart.size());
    EXPECT_TRUE(std::equal(jfifStart.begin(), jfifStart.end(), file.begin()));
    // Walk the marker segments up to the frame header: it must be SOF0.
    std::size_t at = 2;
    int frameMarker = 0;
    while (at + 4 <= file.size() && file[at] == 0xFF) {
        const int marker = file[at + 1];
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            frameMarker = marker;
            break;
        }
        at += 2 + (static_cast<std::size_t>(file[at + 2]) << 8 | file[at + 3]);
    }
    EXPECT_EQ(0xC0, frameMarker) << "baseline frame header";
    EXPECT_EQ(0xFF, file[file.size() - 2]);
    EXPECT_EQ(0xD9, file[file.size() - 1]) << "ends with EOI";
}

TEST_F(Jpeg5SaveDibTest, BottomUpRowsComeOutTheRightWayUp) {
    const Bgr top{20, 40, 220};      // red
    const Bgr bottom{220, 60, 20};   // blue
    const int width = 24;
    const int height = 32;
    // Rows 28 bytes wider than the picture, filled with 255: a stride
    // recomputed from the width instead of taken from biSizeImage / biHeight
    // shears white into the picture.
    CTestDib dib(
        width, height, [&](int, int y) { return y < height / 2 ? top : bottom; }, 28, 255);
    const std::string path = PathOf("halves.jpg");

    ASSERT_EQ(0, Jpeg5SaveDib(path.c_str(), dib.Handle(), 1, 60, 24));

    const Decoded picture = Decode(ReadWholeFile(path));
    ASSERT_TRUE(picture.ok);
    ASSERT_EQ(width, picture.width);
    ASSERT_EQ(height, picture.height);
    // Rows next to the seam share 16-row chroma blocks with the other half;
    // the tolerance holds away from it.
    for (int x = 0; x < width; ++x) {
        for (int y : {0, 1, 7}) ExpectColour(picture, x, y, top, FlatTolerance);
        for (int y : {24, 30, 31}) ExpectColour(picture, x, y, bottom, FlatTolerance);
    }
}

TEST_F(Jpeg5SaveDibTest, QualityIsClampedToOneToHundred) {
    CTestDib dib(64, 64, Texture);
    struct Case {
        int quality;
        const char* name;
    };
    const Case cases[] = {{-7, "below"}, {1, "1"}, {60, "60"}, {100, "100"}, {250, "above"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        EXPECT_EQ(0, Jpeg5SaveDib(PathOf(c.name).c_str(), dib.Handle(), 1, c.quality, 24));
    }
    const auto below = ReadWholeFile(PathOf("below"));
    const auto lowest = ReadWholeFile(PathOf("1"));
    const auto middle = ReadWholeFile(PathOf("60"));
    const auto highest = ReadWholeFile(PathOf("100"));
    const auto above = ReadWholeFile(PathOf("above"));
    EXPECT_EQ(lowest, below);
    EXPECT_EQ(highest, above);
    EXPECT_LT(lowest.size(), middle.size());
    EXPECT_LT(middle.size(), highest.size());
}

TEST_F(Jpeg5SaveDibTest, SecondSaveToOnePathKeepsTheFirstFile) {
    const std::string path = PathOf("taken.jpg");
    CTestDib first(16, 16, Flat({10, 20, 30}));
    CTestDib second(16, 16, Flat({200, 210, 220}));
    ASSERT_EQ(0, Jpeg5SaveDib(path.c_str(), first.Handle(), 1, 60, 24));
    const std::vector<unsigned char> written = ReadWholeFile(path);

    EXPECT_NE(0, Jpeg5SaveDib(path.c_str(), second.Handle(), 1, 60, 24));

    EXPECT_EQ(written, ReadWholeFile(path));
    EXPECT_EQ(std::vector<std::string>{"taken.jpg"}, Entries());
}

TEST_F(Jpeg5SaveDibTest, NameTakenByAnyEntryIsRefused) {
    CTestDib dib(8, 8, Flat({1, 2, 3}));
    std::filesystem::create_directory(PathOf("directory"));
    std::filesystem::create_symlink(PathOf("nowhere"), PathOf("dangling"));
    for (const char* name : {"directory", "dangling"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(0, Jpeg5SaveDib(PathOf(name).c_str(), dib.Handle(), 1, 60, 24));
    }
    EXPECT_FALSE(std::filesystem::exists(PathOf("nowhere"))) << "written through the link";
    EXPECT_EQ(2u, Entries().size());
}

TEST_F(Jpeg5SaveDibTest, RacingSavesLeaveExactlyOneCompleteFile) {
    // Different pictures, so the file tells which save won.
    CTestDib left(48, 32, Texture);
    CTestDib right(48, 32, Flat({90, 160, 30}));
    ASSERT_EQ(0, Jpeg5SaveDib(PathOf("left.ref").c_str(), left.Handle(), 1, 60, 24));
    ASSERT_EQ(0, Jpeg5SaveDib(PathOf("right.ref").c_str(), right.Handle(), 1, 60, 24));
    const std::vector<unsigned char> leftFile = ReadWholeFile(PathOf("left.ref"));
    const std::vector<unsigned char> rightFile = ReadWholeFile(PathOf("right.ref"));

    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const std::string path = PathOf("race-" + std::to_string(round) + ".jpg");
        std::atomic<int> ready{0};
        int leftResult = -1;
        int rightResult = -1;
        auto racer = [&](HGLOBAL dib, int& result) {
            // Both threads wait for each other, so the saves overlap.
            ++ready;
            while (ready.load() < 2) std::this_thread::yield();
            result = Jpeg5SaveDib(path.c_str(), dib, 1, 60, 24);
        };
        std::thread leftThread(racer, left.Handle(), std::ref(leftResult));
        std::thread rightThread(racer, right.Handle(), std::ref(rightResult));
        leftThread.join();
        rightThread.join();

        ASSERT_TRUE((leftResult == 0) != (rightResult == 0))
            << "results " << leftResult << " and " << rightResult;
        EXPECT_EQ(leftResult == 0 ? leftFile : rightFile, ReadWholeFile(path));
        EXPECT_EQ(static_cast<std::size_t>(round + 3), Entries().size()) << "a temporary is left";
    }
}

// A block of blockBytes zero bytes whose header holds only the fields that
// the library reads: width, height and biSizeImage.
std::vector<unsigned char> HeaderBlock(std::int32_t width, std::int32_t height,
                                       std::uint32_t imageBytes, std::size_t blockBytes) {
    std::vector<unsigned char> block(DibHeaderBytes + 16 * 3, 0);
    DibHeader header{};
    header.biWidth = width;
    header.biHeight = height;
    header.biSizeImage = imageBytes;
    WriteDibHeader(block.data(), header);
    block.resize(blockBytes);
    return block;
}

TEST_F(Jpeg5SaveDibTest, RefusedInputsWriteNothing) {
    // 5 x 3 pixels: rows of 16 bytes, 40 + 48 bytes in all.
    const std::vector<unsigned char> valid = HeaderBlock(5, 3, 48, 88);
    struct Case {
        const char* what;
        std::vector<unsigned char> block;
        int format;
        int bitsPerPixel;
        bool nullHandle;
    };
    const Case cases[] = {
        {"16 bits per pixel", valid, 1, 16, false},
        {"format 2", valid, 2, 24, false},
        {"format 0", valid, 0, 24, false},
        {"null handle", valid, 1, 24, true},
        {"block one byte short", HeaderBlock(5, 3, 48, 87), 1, 24, false},
        {"block shorter than a header", HeaderBlock(5, 3, 48, 39), 1, 24, false},
        {"zero height", HeaderBlock(5, 0, 48, 88), 1, 24, false},
        {"negative height (top-down)", HeaderBlock(5, -3, 48, 88), 1, 24, false},
        {"zero width", HeaderBlock(0, 3, 48, 88), 1, 24, false},
        {"negative width", HeaderBlock(-5, 3, 48, 88), 1, 24, false},
        {"stride under three bytes a pixel", HeaderBlock(5, 3, 14 * 3, 88), 1, 24, false},
        {"stride beyond the block", HeaderBlock(5, 3, 0xFFFFFFFF, 88), 1, 24, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CRawBlock block(c.block);
        EXPECT_NE(0, Jpeg5SaveDib(PathOf("refused.jpg").c_str(),
                                  c.nullHandle ? nullptr : block.Handle(), c.format, 60,
                                  c.bitsPerPixel));
        EXPECT_TRUE(Entries().empty());
        EXPECT_EQ(0, FakeMemory::LockedCount());
    }
    // Each refusal comes from its one change: the unchanged block saves.
    CRawBlock block(valid);
    EXPECT_EQ(0, Jpeg5SaveDib(PathOf("valid.jpg").c_str(), block.Handle(), 1, 60, 24));
}

TEST_F(Jpeg5SaveDibTest, UnusablePathsWriteNothing) {
    CTestDib dib(8, 8, Flat({1, 2, 3}));
    const std::string missing = PathOf("missing/picture.jpg");
    EXPECT_NE(0, Jpeg5SaveDib(missing.c_str(), dib.Handle(), 1, 60, 24));
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_NE(0, Jpeg5SaveDib(directory_.Path().c_str(), dib.Handle(), 1, 60, 24));
    EXPECT_NE(0, Jpeg5SaveDib(nullptr, dib.Handle(), 1, 60, 24));
    EXPECT_TRUE(Entries().empty());
}

TEST_F(Jpeg5SaveDibTest, PictureTheEncoderRefusesWritesNothing) {
    // Wider than the 65535 pixels a JPEG frame can hold; the block is valid.
    CTestDib dib(70000, 1, Flat({1, 2, 3}));
    EXPECT_NE(0, Jpeg5SaveDib(PathOf("wide.jpg").c_str(), dib.Handle(), 1, 60, 24));
    EXPECT_TRUE(Entries().empty());
}

TEST_F(Jpeg5SaveDibTest, NameAtTheFileSystemLimitSaves) {
    // The temporary's name adds a prefix and a suffix to the target's; it
    // must not outgrow the limit that the target's own name meets.
    const std::string path = PathOf(std::string(250, 'n') + ".jpg");
    CTestDib dib(8, 8, Flat({1, 2, 3}));
    EXPECT_EQ(0, Jpeg5SaveDib(path.c_str(), dib.Handle(), 1, 60, 24));
    EXPECT_EQ(1u, Entries().size());
    EXPECT_TRUE(Decode(ReadWholeFile(path)).ok);
}

TEST_F(Jpeg5SaveDibTest, FilePermissionsFollowTheUmask) {
    // A web server of another user must be able to read the picture, as it
    // could read any file this process makes with the usual calls.
    const mode_t mask = umask(022);
    const std::string path = PathOf("mode.jpg");
    CTestDib dib(8, 8, Flat({1, 2, 3}));
    const int result = Jpeg5SaveDib(path.c_str(), dib.Handle(), 1, 60, 24);
    umask(mask);
    ASSERT_EQ(0, result);
    struct stat info {};
    ASSERT_EQ(0, stat(path.c_str(), &info));
    EXPECT_EQ(0644u, info.st_mode & 0777u);
    EXPECT_EQ(1u, info.st_nlink) << "the temporary name is still linked";
}

}  // namespace
