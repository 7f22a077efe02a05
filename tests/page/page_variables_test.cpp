// The page's fixed-point texts are exactly printf's "%f" and "%.20f", and the
// fifty variables reach the host in their order, whole.
#include "page_variables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "request_test.h"

namespace {

// Compares FormatFixed with snprintf, then checks what SetPageVariables hands to a CTestRequest
// that records name and text pairs. NumberedValues gives the coefficients values that reveal their
// array and index, so a swapped or shifted variable shows up in its text. The remaining tests take
// very long numbers through the same path and make the host throw at chosen calls to see which
// variables remain.
TEST(FormatFixed, WritesWhatPrintfWrites) {
    const double values[] = {0.0, -0.0, 47.5, -122.25, 47.6062, 227924.05613323138,
                             1e-21, -3.3e-14, 0.5e-20, 2.5e-7, 1e300, -1e308,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    // The fixed seed repeats the same values on each run, so a failure can be reproduced.
    std::mt19937_64 random(12345);
    std::uniform_real_distribution<double> exponent(-25.0, 25.0);
    for (int decimals : {6, 20}) {
        SCOPED_TRACE(decimals);
        // The reference buffer is 20 bytes larger than FormatFixed's own, so snprintf does not cut
        // the expected text at the very limit under test.
        char expected[FixedTextBytes + 20];
        char text[FixedTextBytes];
        for (double value : values) {
            std::snprintf(expected, sizeof expected, "%.*f", decimals, value);
            FormatFixed(value, decimals, text);
            EXPECT_STREQ(expected, text);
        }
        for (int i = 0; i < 2000; ++i) {
            // Signs alternate and magnitudes run from about 1e-25 to 1e25. The smallest round to
            // zero even at 20 decimals, which also covers negative values that print as zero.
            const double value = (i % 2 == 0 ? 1 : -1) * std::pow(10.0, exponent(random)) * 1.2345;
            std::snprintf(expected, sizeof expected, "%.*f", decimals, value);
            FormatFixed(value, decimals, text);
            // A fatal check, so one fault does not report up to 2000 failures.
            ASSERT_STREQ(expected, text) << value;
        }
    }
}

// Values whose texts tell them apart: entry i of X is 1000 + i, of Y
// 2000 + i, of LAT -(3000 + i) and of LON 4000.5 + i.
PageVariables NumberedValues() {
    PageVariables values{};
    values.latitude = 47.5;
    values.longitude = -122.25;
    for (int i = 0; i < PageCoefficientCount; ++i) {
        values.coefficients.x[i] = 1000 + i;
        values.coefficients.y[i] = 2000 + i;
        values.coefficients.lat[i] = -(3000 + i);
        values.coefficients.lon[i] = 4000.5 + i;
    }
    return values;
}

TEST(SetPageVariables, SetsTheCentreThenTheCoefficientsInTheirOrder) {
    CTestRequest request;
    SetPageVariables(request, NumberedValues());
    const std::vector<CTestRequest::Entry>& variables = request.Variables();
    ASSERT_EQ(50u, variables.size());
    EXPECT_EQ(CTestRequest::Entry("Session.Latitude", "47.500000"), variables[0]);
    EXPECT_EQ(CTestRequest::Entry("Session.Longitude", "-122.250000"), variables[1]);
    const char* const prefixes[] = {"X", "Y", "LAT", "LON"};
    const double firsts[] = {1000, 2000, -3000, 4000.5};
    const double signs[] = {1, 1, -1, 1};
    for (int i = 0; i < PageCoefficientCount; ++i) {
        for (int p = 0; p < 4; ++p) {
            // The two centre values come first, then four variables for each index. For i = 1 and
            // p = 2 the position is 2 + 4 + 2 = 8, which must hold LAT1 with the value -3000 - 1 =
            // -3001.
            const CTestRequest::Entry& variable = variables[2 + i * 4 + p];
            SCOPED_TRACE(variable.first);
            EXPECT_EQ(prefixes[p] + std::to_string(i), variable.first);
            char expected[64];
            std::snprintf(expected, sizeof expected, "%.20f", firsts[p] + signs[p] * i);
            EXPECT_EQ(expected, variable.second);
        }
    }
}

TEST(SetPageVariables, LongTextsArriveWhole) {
    PageVariables values = NumberedValues();
    values.latitude = -1e300;
    // LON0 is written with 20 decimals, so its text has 1 + 301 + 1 + 20 = 323 characters.
    values.coefficients.lon[0] = -1e300;
    CTestRequest request;
    SetPageVariables(request, values);
    const std::string latitude = *request.Variable("Session.Latitude");
    EXPECT_EQ(1u + 301u + 7u, latitude.size());  // sign, 301 digits, point and six decimals
    EXPECT_EQ(-1e300, std::stod(latitude));
    const std::string lon0 = *request.Variable("LON0");
    EXPECT_TRUE(std::regex_match(lon0, std::regex("-[0-9]{301}\\.[0-9]{20}"))) << lon0;
}

TEST(SetPageVariables, HostExceptionKeepsWhatWasSet) {
    // Calls 1 and 2 set the centre, 3 sets X0, 26 sets LON5 in the middle of the coefficients, and
    // 50 is the last.
    for (int failAt : {1, 2, 3, 26, 50}) {
        SCOPED_TRACE(failAt);
        CTestRequest request;
        request.FailSetVariableNumber(failAt);
        std::unique_ptr<CCFXException> caught;
        try {
            SetPageVariables(request, NumberedValues());
        } catch (CCFXException* exception) {
            // The exception is thrown as a pointer, so the catcher takes ownership and the
            // unique_ptr deletes it at the end of the round.
            caught.reset(exception);
        }
        ASSERT_NE(nullptr, caught);
        // The failing call records nothing and no later call follows: failing at 26 leaves 25
        // variables.
        EXPECT_EQ(static_cast<std::size_t>(failAt - 1), request.Variables().size());
    }
}

}  // namespace
