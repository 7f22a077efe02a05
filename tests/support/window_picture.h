// The picture a copy of a window of the fake chart must give: the chart's
// PatternPixel values where the window and the chart's grid meet, a
// background elsewhere. For the tests of the mosaic step and of the view's
// picture alike.
#ifndef TESSERIN_TESTS_SUPPORT_WINDOW_PICTURE_H
#define TESSERIN_TESTS_SUPPORT_WINDOW_PICTURE_H

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "fake_planimo.h"
#include "image_test_support.h"

namespace imagetest {

// The tiles the fake chart was asked for, column and row, in order.
typedef std::vector<std::pair<int, int>> TileList;

// What an earlier image holds before the copy.
const Pixel Before{9, 9, 9};

// The chart pixels of the window x0 <= X < x1, y0 <= Y < y1 where the grid
// has tiles and copied(X, Y) holds, placed with chart (x0, y0) on image
// (originX, originY); background elsewhere.
struct WindowShape {
    std::int64_t x0, y0, x1, y1;
    std::int64_t gridWidth, gridHeight;
    std::int64_t originX = 0, originY = 0;
};

PixelFunction Window(const WindowShape& w, Pixel background = Black,
                                std::function<bool(std::int64_t, std::int64_t)> copied = nullptr) {
    return [=](int px, int py) {
        const std::int64_t x = px - w.originX + w.x0;
        const std::int64_t y = py - w.originY + w.y0;
        const bool inside = x >= w.x0 && x < w.x1 && y >= w.y0 && y < w.y1 && x >= 0 && y >= 0 &&
                            x < w.gridWidth && y < w.gridHeight && (!copied || copied(x, y));
        return inside ? FakeChart::PatternPixel(static_cast<int>(x), static_cast<int>(y))
                      : background;
    };
}

}  // namespace imagetest

#endif  // TESSERIN_TESTS_SUPPORT_WINDOW_PICTURE_H
