// The PackedDib layout: strides, pixel addressing, the reading rule and the
// sanity of a header that came from elsewhere.
#include "packed_dib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image_test_support.h"

namespace {

TEST(PackedDib, RowStrideRoundsUpToFourBytes) {
    struct Case { unsigned width; unsigned stride; };
    // A row is 3 bytes a pixel rounded up: 250 pixels take 750 bytes and become 752, while 4 and
    // 500 pixels are already multiples of 4 and gain no filler.
    const Case cases[] = {{1, 4},     {2, 8},     {3, 12},    {4, 12},
                          {5, 16},    {250, 752}, {251, 756}, {500, 1500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(c.stride, RowStride(c.width));
    }
}

TEST(PackedDib, NewHeaderDescribesABottomUpImage) {
    std::vector<unsigned char> block(40 + 752 * 150, 0);
    WriteDibHeader(block.data(), NewDibHeader(250, 150, RowStride(250)));
    // Fields are little-endian: A0 B8 01 00 at offset 20 is 0x1B8A0, that is 112800 = 752 * 150.
    // The positive height marks the rows as bottom-up.
    const unsigned char expected[40] = {40, 0, 0, 0, 250, 0, 0, 0, 150, 0, 0, 0, 1, 0, 24, 0,
                                        0,  0, 0, 0, 0xA0, 0xB8, 0x01, 0, 0, 0, 0, 0, 0, 0,
                                        0,  0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(expected, block.data(), 40));  // biSizeImage 112800
    // Picture row y is stored as row height - 1 - y, so the top row comes last in the block and
    // the bottom row directly follows the header.
    EXPECT_EQ(40u + 149u * 752u, PixelOffset(150, 752, 0, 0));  // top-left
    EXPECT_EQ(40u, PixelOffset(150, 752, 0, 149));               // bottom-left
    EXPECT_EQ(40u + 3u * 249u, PixelOffset(150, 752, 249, 149));

    DibGeometry geometry{};
    ASSERT_TRUE(ReadDibGeometry(block.data(), block.size(), geometry));
    EXPECT_EQ(250, geometry.width);
    EXPECT_EQ(150, geometry.height);
    EXPECT_EQ(752u, geometry.stride);
}

TEST(PackedDib, ReadingRuleTakesStrideFromSizeImageNotWidth) {
    std::vector<unsigned char> block(40 + 752 * 150, 0);
    DibHeader header = NewDibHeader(250, 150, 752);
    // Width 100 alone would suggest a stride of 300; 112800 / 150 keeps it at 752, and the
    // narrower width is still reported as given.
    header.biWidth = 100;
    WriteDibHeader(block.data(), header);
    DibGeometry geometry{};
    ASSERT_TRUE(ReadDibGeometry(block.data(), block.size(), geometry));
    EXPECT_EQ(752u, geometry.stride);
    EXPECT_EQ(100, geometry.width);
}

TEST(PackedDib, HeadersThatCannotDescribeTheirBlockAreRefused) {
    // blockBytes is the size claimed to the reader: 87 is one byte short of 40 + 48, and 39 one
    // short of the header. The hostile height yields a stride of 3, enough for one pixel, so it is
    // the total of 3 * 0x40000000 bytes that must be refused.
    struct Case { const char* what; int width; int height; unsigned sizeImage; std::size_t blockBytes; };
    const Case cases[] = {
        {"height 0", 4, 0, 48, 88},
        {"negative height", 4, -4, 48, 88},
        {"width 0", 0, 4, 48, 88},
        {"negative width", -4, 4, 48, 88},
        {"stride shorter than a row", 5, 4, 48, 88},
        {"rows past the block", 4, 4, 48, 87},
        {"block shorter than a header", 4, 4, 48, 39},
        {"a hostile height far past the block", 1, 0x40000000, 0xFFFFFFFF, 88},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> block(88, 0);
        // The stride of 0 is a placeholder, since biSizeImage is overwritten next.
        DibHeader header = NewDibHeader(c.width, c.height, 0);
        header.biSizeImage = c.sizeImage;
        WriteDibHeader(block.data(), header);
        DibGeometry geometry{};
        EXPECT_FALSE(ReadDibGeometry(block.data(), c.blockBytes, geometry));
    }
}

}  // namespace
