// HalveDib: 2 x 2 box average, truncating, on blocks made by hand.
#include "halve_dib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_log_file.h"
#include "image_test_support.h"
#include "memory_test_mode.h"
#include "request_test.h"

namespace {

using imagetest::Pixel;

class HalveDibTest : public CRequestTest {};

TEST_F(HalveDibTest, AveragesEachChannelOfTwoByTwoPixelsTruncating) {
    // Stored row 0 is the picture's bottom row (y = 1).
    const Pixel bottom[4] = {{10, 200, 255}, {20, 201, 255}, {30, 202, 255}, {40, 203, 255}};
    const Pixel top[4] = {{1, 0, 255}, {2, 0, 255}, {3, 0, 255}, {4, 0, 255}};
    HGLOBAL source = imagetest::MakeDib(4, 2, [&](int x, int y) { return y == 1 ? bottom[x] : top[x]; });
    const std::vector<unsigned char> before = imagetest::BlockBytes(source);
    HGLOBAL half = HalveDib(source);
    ASSERT_NE(nullptr, half);
    const std::vector<unsigned char> result = imagetest::BlockBytes(half);
    EXPECT_EQ(2, imagetest::Width(result.data()));
    EXPECT_EQ(1, imagetest::Height(result.data()));
    // Blue 33 / 4 and 77 / 4; green 401 / 4 and 405 / 4; red 1020 / 4.
    EXPECT_EQ((Pixel{8, 100, 255}), imagetest::PixelAt(result, 0, 0));
    EXPECT_EQ((Pixel{19, 101, 255}), imagetest::PixelAt(result, 1, 0));
    EXPECT_EQ(before, imagetest::BlockBytes(source));
    EXPECT_EQ(0, FakeMemory::LockedCount());
    GlobalFree(half);
    GlobalFree(source);
}

TEST_F(HalveDibTest, HalvedHeaderKeepsTheSourceFieldsAndTheNewSize) {
    HGLOBAL source = imagetest::MakeDib(500, 300, [](int x, int y) {
        return Pixel{static_cast<unsigned char>(x / 2), static_cast<unsigned char>(y / 2), 7};
    });
    imagetest::EditHeader(source, [](DibHeader& header) {
        header.biXPelsPerMeter = 2835;  // copied unread
        header.biClrImportant = 5;
    });
    HGLOBAL half = HalveDib(source);
    ASSERT_NE(nullptr, half);
    const std::vector<unsigned char> result = imagetest::BlockBytes(half);
    EXPECT_EQ(752u * 150u + 40u, result.size());
    EXPECT_EQ(250, imagetest::Width(result.data()));
    EXPECT_EQ(150, imagetest::Height(result.data()));
    EXPECT_EQ(752u * 150u, imagetest::SizeImage(result.data()));
    EXPECT_EQ(2835, ReadDibHeader(result.data()).biXPelsPerMeter);
    EXPECT_EQ(5u, ReadDibHeader(result.data()).biClrImportant);
    EXPECT_EQ(24, result[14]);
    // Output (x, y) averages source columns 2x, 2x + 1 and rows 2y, 2y + 1.
    imagetest::ExpectPicture(result, [](int x, int y) {
        return Pixel{static_cast<unsigned char>(x), static_cast<unsigned char>(y), 7};
    });
    GlobalFree(half);
    GlobalFree(source);
}

TEST_F(HalveDibTest, EveryPixelIsTheTruncatedMeanOfItsFourSources) {
    // Bytes that look random, so that every remainder of the division
    // occurs; widths around the runs of pixels that are worked out together,
    // and odd sizes, whose last row or column is left out.
    const auto source = [](int x, int y) {
        Pixel p;
        for (int c = 0; c < 3; ++c) {
            p[c] = static_cast<unsigned char>((x * 2654435761u + y * 40503u + c * 977u) >> 7);
        }
        return p;
    };
    struct Case { int width, height; };
    const Case cases[] = {{130, 4}, {131, 5}, {64, 2}, {66, 2}, {2, 2},  {5, 3},
                          {3, 5},   {1, 1},   {1, 4}, {7, 1},  {500, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        HGLOBAL dib = imagetest::MakeDib(c.width, c.height, source);
        HGLOBAL half = HalveDib(dib);
        ASSERT_NE(nullptr, half);
        const std::vector<unsigned char> result = imagetest::BlockBytes(half);
        EXPECT_EQ(c.width / 2, imagetest::Width(result.data()));
        EXPECT_EQ(c.height / 2, imagetest::Height(result.data()));
        // New stored row k averages source stored rows 2k and 2k + 1; with
        // an odd height the picture's top source row is the one left out.
        const int top = c.height % 2;
        imagetest::ExpectPicture(result, [&](int x, int y) {
            Pixel p;
            for (int ch = 0; ch < 3; ++ch) {
                const int sum = source(2 * x, top + 2 * y)[ch] + source(2 * x + 1, top + 2 * y)[ch] +
                                source(2 * x, top + 2 * y + 1)[ch] +
                                source(2 * x + 1, top + 2 * y + 1)[ch];
                p[ch] = static_cast<unsigned char>(sum / 4);
            }
            return p;
        });
        GlobalFree(half);
        GlobalFree(dib);
    }
}

TEST_F(HalveDibTest, AllocationFailureIsLoggedWithTheBlockSize) {
    HGLOBAL source = imagetest::MakeDib(500, 300, [](int, int) { return Pixel{1, 2, 3}; });
    const std::vector<unsigned char> before = imagetest::BlockBytes(source);
    FakeMemory::FailAllocationNumber(1);
    EXPECT_EQ(nullptr, HalveDib(source));
    EXPECT_EQ(1, FakeMemory::InjectedCount());
    EXPECT_EQ(std::vector<std::string>{"Error on alloc of half DIB (112840 bytes)"},
              FakeLogFile::Lines());
    EXPECT_EQ(before, imagetest::BlockBytes(source));
    EXPECT_EQ(1, FakeMemory::LiveCount());
    GlobalFree(source);
}

}  // namespace
