// The page's fixed-point texts are exactly printf's "%f" and "%.20f".
#include "page_variables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

namespace {

TEST(FormatFixed, WritesWhatPrintfWrites) {
    const double values[] = {0.0, -0.0, 47.5, -122.25, 47.6062, 227924.05613323138,
                             1e-21, -3.3e-14, 0.5e-20, 2.5e-7, 1e300, -1e308,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    std::mt19937_64 random(12345);
    std::uniform_real_distribution<double> exponent(-25.0, 25.0);
    for (int decimals : {6, 20}) {
        SCOPED_TRACE(decimals);
        char expected[FixedTextBytes + 20];
        char text[FixedTextBytes];
        for (double value : values) {
            std::snprintf(expected, sizeof expected, "%.*f", decimals, value);
            FormatFixed(value, decimals, text);
            EXPECT_STREQ(expected, text);
        }
        for (int i = 0; i < 2000; ++i) {
            const double value = (i % 2 == 0 ? 1 : -1) * std::pow(10.0, exponent(random)) * 1.2345;
            std::snprintf(expected, sizeof expected, "%.*f", decimals, value);
            FormatFixed(value, decimals, text);
            ASSERT_STREQ(expected, text) << value;
        }
    }
}

}  // namespace
