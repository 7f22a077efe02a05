// Helpers of the tests of the chart view: the fake chart's conversions that
// are exact in binary, and the view's picture as its save hands it on.
#ifndef TESSERIN_TESTS_SUPPORT_VIEW_TEST_SUPPORT_H
#define TESSERIN_TESTS_SUPPORT_VIEW_TEST_SUPPORT_H

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "chart_view.h"
#include "fake_jpeg5.h"
#include "fake_planimo.h"
#include "image_test_support.h"

namespace imagetest {

// The view's picture as its save hands it to the JPEG library, which the
// double records: how a test looks at what a view holds. Like a request's
// save, it ends the picture's life, and it adds the save's lines to the log.
// Empty when the view held none.
inline std::vector<unsigned char> SavedPicture(CChartView& view) {
    static int serial = 0;
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("tesserin-saved-" + std::to_string(getpid()) + "-" +
                               std::to_string(++serial) + ".jpg"))
                                 .string();
    const bool held = view.HasImage();
    const std::size_t before = FakeJpeg::Saves().size();
    view.SaveJpeg(path.c_str());
    std::remove(path.c_str());
    const std::vector<FakeJpeg::SaveCall> saves = FakeJpeg::Saves();
    if (!held || saves.size() == before) return {};
    return saves.back().block;
}

// Latitude and longitude of chart pixel (x, y) under ExactConversions.
inline double LatitudeOf(double y) { return 50.0 - y / 1024.0; }
inline double LongitudeOf(double x) { return 10.0 + x / 1024.0; }

// Conversions with 1/1024 degree a pixel: quarter pixels and whole pixels
// go there and back exactly, so window corners do not depend on rounding.
inline void ExactConversions() {
    FakeChart::SetLinearConversions(50.0, 10.0, 1.0 / 1024.0, 1.0 / 1024.0);
}

}  // namespace imagetest

#endif  // TESSERIN_TESTS_SUPPORT_VIEW_TEST_SUPPORT_H
