// DoubleDib: pixel replication, on blocks made by hand; and the refusal of
// source headers that cannot describe their block, shared with HalveDib.
#include "double_dib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_log_file.h"
#include "halve_dib.h"
#include "image_test_support.h"
#include "memory_test_mode.h"
#include "request_test.h"

namespace {

using imagetest::Pixel;

class DoubleDibTest : public CRequestTest {};

TEST_F(DoubleDibTest, OnePixelBecomesTwoByTwo) {
    HGLOBAL source = imagetest::MakeDib(1, 1, [](int, int) { return Pixel{10, 20, 30}; });
    HGLOBAL twice = DoubleDib(source);
    ASSERT_NE(nullptr, twice);
    const std::vector<unsigned char> result = imagetest::BlockBytes(twice);
    // Each of the two rows holds 6 pixel bytes padded to a stride of 8, so the block is 16 + 40 =
    // 56 bytes.
    EXPECT_EQ(2u * 1u * 8u + 40u, result.size());
    EXPECT_EQ(16u, imagetest::SizeImage(result.data()));
    imagetest::ExpectPicture(result, [](int, int) { return Pixel{10, 20, 30}; });
    GlobalFree(twice);
    GlobalFree(source);
}

TEST_F(DoubleDibTest, EverySourcePixelCoversTwoByTwoInPlace) {
    // Coordinates stay below 256, so no two source pixels share a colour and a copy from the wrong
    // place shows up.
    const auto pattern = [](int x, int y) {
        return Pixel{static_cast<unsigned char>(x), static_cast<unsigned char>(y),
                     static_cast<unsigned char>(x ^ y)};
    };
    HGLOBAL source = imagetest::MakeDib(125, 75, pattern);
    const std::vector<unsigned char> before = imagetest::BlockBytes(source);
    HGLOBAL twice = DoubleDib(source);
    ASSERT_NE(nullptr, twice);
    const std::vector<unsigned char> result = imagetest::BlockBytes(twice);
    EXPECT_EQ(752u * 150u + 40u, result.size());
    EXPECT_EQ(250, imagetest::Width(result.data()));
    EXPECT_EQ(150, imagetest::Height(result.data()));
    EXPECT_EQ(752u * 150u, imagetest::SizeImage(result.data()));
    // Integer division takes output (249, 149) back to source (124, 74), the last column and row.
    imagetest::ExpectPicture(result, [&](int x, int y) { return pattern(x / 2, y / 2); });
    // DoubleDib must leave its source unchanged and release its locks; the caller still owns both
    // blocks and frees each.
    EXPECT_EQ(before, imagetest::BlockBytes(source));
    EXPECT_EQ(0, FakeMemory::LockedCount());
    GlobalFree(twice);
    GlobalFree(source);
}

TEST_F(DoubleDibTest, AllocationFailureIsLoggedWithTheBlockSize) {
    HGLOBAL source = imagetest::MakeDib(125, 75, [](int, int) { return Pixel{1, 2, 3}; });
    // Set after MakeDib has made its own allocation, so the failure hits the one inside DoubleDib.
    // The logged size is 40 + 752 * 150 = 112840.
    FakeMemory::FailAllocationNumber(1);
    EXPECT_EQ(nullptr, DoubleDib(source));
    EXPECT_EQ(std::vector<std::string>{"Error on alloc of double DIB (112840 bytes)"},
              FakeLogFile::Lines());
    // The source is the one block left: a failed doubling neither frees it nor leaks another.
    EXPECT_EQ(1, FakeMemory::LiveCount());
    GlobalFree(source);
}

TEST_F(DoubleDibTest, UnsoundSourceHeadersMakeNoBlockInEitherDirection) {
    // The stride follows from sizeImage / height. Width 5 needs 15 bytes a row but 48 / 4 gives
    // 12; a sizeImage of 52 gives 13, enough for 4 pixels, yet 40 + 52 = 92 bytes overrun the 88
    // of the block.
    struct Case { const char* what; int width; int height; unsigned sizeImage; };
    // The block is 40 + 48 bytes, enough for a 4 x 4 image of stride 12.
    const Case cases[] = {
        {"height 0", 4, 0, 48},
        {"negative height", 4, -4, 48},
        {"negative width", -4, 4, 48},
        {"stride shorter than a row", 5, 4, 48},
        {"rows past the block", 4, 4, 52},
        {"hostile width and height", 0x7FFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF},
    };
    typedef HGLOBAL (*Resample)(HGLOBAL);
    const Resample operations[] = {HalveDib, DoubleDib};
    for (const Case& c : cases) {
        for (const Resample operation : operations) {
            SCOPED_TRACE(std::string(c.what) + (operation == HalveDib ? " halved" : " doubled"));
            HGLOBAL source = imagetest::MakeDib(4, 4, [](int, int) { return Pixel{1, 2, 3}; });
            // The header is changed after the block is made, because MakeDib sizes the block from
            // its arguments; the block stays at 88 bytes whatever the header claims.
            imagetest::EditHeader(source, [&c](DibHeader& header) {
                header.biWidth = c.width;
                header.biHeight = c.height;
                header.biSizeImage = c.sizeImage;
            });
            // Counted after MakeDib, so an equal count below proves that the header is refused
            // before any output block is requested.
            const int allocations = FakeMemory::AllocationCount();
            EXPECT_EQ(nullptr, operation(source));
            EXPECT_EQ(allocations, FakeMemory::AllocationCount());
            EXPECT_EQ(0, FakeMemory::LockedCount());
            GlobalFree(source);
        }
    }
    // A refused header is silent, unlike a failed allocation, which is logged.
    EXPECT_TRUE(FakeLogFile::Lines().empty());
}

}  // namespace
