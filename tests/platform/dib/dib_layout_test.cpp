// The packed DIB layout: the header's bytes, strides, pixel addressing, the
// reading rule and the sanity of a header that came from elsewhere.
#include "dib_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Checks the arithmetic and the byte layout of a packed DIB, a 40-byte header followed by the
// pixel rows. RowStride gives the padded row length, WriteDibHeader and ReadDibHeader convert
// between the struct and its bytes, and PixelOffset finds a pixel in the block. ReadDibRows turns
// a block and its size into a row view, with the stride derived from biSizeImage and the height.
// The tests build blocks in vectors, compare addresses and bytes with worked numbers, and finish
// with headers that must be refused.
TEST(PackedDib, RowStrideRoundsUpToFourBytes) {
    struct Case { std::uint64_t width; std::uint64_t bitsPerPixel; std::uint64_t stride; };
    const Case cases[] = {
        {1, 24, 4}, {2, 24, 8}, {3, 24, 12}, {4, 24, 12}, {5, 24, 16},
        {250, 24, 752}, {251, 24, 756}, {500, 24, 1500},
        // Widths whose 24-bit row passes 32 bits of bits, and of bytes.
        {0x40000000, 24, 3221225472}, {0x7FFFFFFF, 24, 6442450944},
        // Half a 24-bit pixel each: 1.5, 4.5, 7.5 and 750 bytes.
        {1, 12, 4}, {3, 12, 8}, {5, 12, 8}, {500, 12, 752},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.bitsPerPixel << " bits");
        // For 250 pixels at 24 bits, 6000 bits are 750 bytes, rounded up to 752. For 0x7FFFFFFF
        // pixels the 6442450941 bytes round up to 6442450944, so the result needs 64 bits.
        EXPECT_EQ(c.stride, RowStride(c.width, c.bitsPerPixel));
    }
    // Without a second argument the depth is 24 bits.
    EXPECT_EQ(752u, RowStride(250));
}

TEST(PackedDib, HeaderFieldsLieLittleEndianAtTheirOffsets) {
    // Every field different, so that two swapped offsets show.
    const DibHeader header{40, -2, 0x01020304, 1, 24, 3, 0x0A0B0C0D, 2835, -1, 7, 0x80000000u};
    const unsigned char expected[40] = {
        40, 0, 0, 0,             // biSize
        0xFE, 0xFF, 0xFF, 0xFF,  // biWidth -2
        4, 3, 2, 1,              // biHeight
        1, 0,                    // biPlanes
        24, 0,                   // biBitCount
        3, 0, 0, 0,              // biCompression
        0x0D, 0x0C, 0x0B, 0x0A,  // biSizeImage
        0x13, 0x0B, 0, 0,        // biXPelsPerMeter 2835
        0xFF, 0xFF, 0xFF, 0xFF,  // biYPelsPerMeter -1
        7, 0, 0, 0,              // biClrUsed
        0, 0, 0, 0x80};          // biClrImportant
    unsigned char bytes[40];
    WriteDibHeader(bytes, header);
    EXPECT_EQ(0, std::memcmp(expected, bytes, sizeof bytes));

    // Reads the handwritten bytes, not those just written, so a mistake shared by writer and
    // reader cannot cancel out.
    const DibHeader read = ReadDibHeader(expected);
    EXPECT_EQ(40u, read.biSize);
    EXPECT_EQ(-2, read.biWidth);
    EXPECT_EQ(0x01020304, read.biHeight);
    EXPECT_EQ(1u, read.biPlanes);
    EXPECT_EQ(24u, read.biBitCount);
    EXPECT_EQ(3u, read.biCompression);
    EXPECT_EQ(0x0A0B0C0Du, read.biSizeImage);
    EXPECT_EQ(2835, read.biXPelsPerMeter);
    EXPECT_EQ(-1, read.biYPelsPerMeter);
    EXPECT_EQ(7u, read.biClrUsed);
    EXPECT_EQ(0x80000000u, read.biClrImportant);
}

TEST(PackedDib, NewHeaderDescribesABottomUpImage) {
    std::vector<unsigned char> block(40 + 752 * 150, 0);
    WriteDibHeader(block.data(), NewDibHeader(250, 150, 752));
    const unsigned char expected[40] = {40, 0, 0, 0, 250, 0, 0, 0, 150, 0, 0, 0, 1, 0, 24, 0,
                                        0,  0, 0, 0, 0xA0, 0xB8, 0x01, 0, 0, 0, 0, 0, 0, 0,
                                        0,  0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The bytes A0 B8 01 00 are 0x0001B8A0 = 112800, which is the stride 752 times 150 rows.
    EXPECT_EQ(0, std::memcmp(expected, block.data(), 40));  // biSizeImage 112800
    // Image row y is stored at position height - 1 - y, so the top row comes last, at 40 + 112048
    // = 112088.
    EXPECT_EQ(40u + 149u * 752u, PixelOffset(150, 752, 0, 0));  // top-left
    EXPECT_EQ(40u, PixelOffset(150, 752, 0, 149));               // bottom-left
    EXPECT_EQ(40u + 3u * 249u, PixelOffset(150, 752, 249, 149));

    ConstDibRows rows{};
    ASSERT_TRUE(ReadDibRows(static_cast<const unsigned char*>(block.data()), block.size(), rows));
    EXPECT_EQ(250, rows.width);
    EXPECT_EQ(150, rows.height);
    EXPECT_EQ(752u, rows.stride);
    EXPECT_EQ(block.data() + 40, rows.pixels);
    EXPECT_EQ(block.data() + 40, rows.Row(149));  // the bottom row is stored first
    EXPECT_EQ(block.data() + 40 + 149 * 752, rows.Row(0));
    // StoredRow counts in storage order, from the bottom: stored row 1 is image row 148.
    EXPECT_EQ(block.data() + 40 + 752, rows.StoredRow(1));
}

TEST(PackedDib, ReadingRuleTakesStrideFromSizeImageNotWidth) {
    std::vector<unsigned char> block(40 + 752 * 150, 0);
    DibHeader header = NewDibHeader(250, 150, 752);
    // A 100-pixel row would need only 300 bytes, but 112800 / 150 still gives a stride of 752.
    // Computing it from the width would put the rows in the wrong places.
    header.biWidth = 100;
    WriteDibHeader(block.data(), header);
    DibRows rows{};
    ASSERT_TRUE(ReadDibRows(block.data(), block.size(), rows));
    EXPECT_EQ(752u, rows.stride);
    EXPECT_EQ(100, rows.width);
    // Rows of a block the caller may write.
    rows.Row(0)[0] = 7;
    EXPECT_EQ(7, block[40 + 149 * 752]);
}

TEST(PackedDib, HeadersThatCannotDescribeTheirBlockAreRefused) {
    struct Case { const char* what; int width; int height; unsigned sizeImage; std::size_t blockBytes; };
    // The base case just fits: four rows of 4 * 3 = 12 bytes make 48, and 40 + 48 = 88. Width 5
    // needs 15 bytes where 48 / 4 allows 12. In the last case 0xFFFFFFFF / 0x40000000 gives a
    // stride of 3, enough for one pixel, so the refusal has to come from comparing the rows with
    // the block size.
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
        // The vector keeps 88 bytes even where the case claims 39 or 87, so writing the header
        // stays within bounds; only the size passed on is smaller.
        std::vector<unsigned char> block(88, 0);
        DibHeader header = NewDibHeader(c.width, c.height, 0);
        header.biSizeImage = c.sizeImage;
        WriteDibHeader(block.data(), header);
        // Recognisable values in the view show whether a refusal writes to it.
        ConstDibRows rows{1, 2, 3, nullptr};
        EXPECT_FALSE(ReadDibRows(static_cast<const unsigned char*>(block.data()), c.blockBytes, rows));
        EXPECT_EQ(3u, rows.stride);  // left as it was
    }
    ConstDibRows rows{};
    EXPECT_FALSE(ReadDibRows(static_cast<const unsigned char*>(nullptr), 88, rows));
}

}  // namespace
