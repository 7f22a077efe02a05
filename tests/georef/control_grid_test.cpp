// The control grid and the 48 page variables: where the chart library is
// asked about, the names and texts the page receives and their order, the
// charts whose geographic side cannot be fitted, a copy of the points that
// cannot be had, and a host exception in the middle of the export.
#include "chart_view.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "array_new_switch.h"
#include "request_test.h"

namespace {

const char ZeroText[] = "0.00000000000000000000";

class ControlGridTest : public CRequestTest {
protected:
    void SetUp() override {
        CRequestTest::SetUp();
        ArrayNewSwitch::Reset();
        // The fake's default chart: latitude = 50 - y / 1000, longitude =
        // 10 + x / 1000, so the centre (49.5, 11) is chart pixel (1000, 500).
        ASSERT_EQ(1, view_.OpenChart("/charts/a.tif"));
        callsBeforeExport_ = FakeChart::Calls().size();
    }
    void TearDown() override {
        ArrayNewSwitch::Reset();
        CRequestTest::TearDown();
    }

    std::vector<FakeChart::Call> ExportCalls() const {
        const std::vector<FakeChart::Call> calls = FakeChart::Calls();
        return std::vector<FakeChart::Call>(calls.begin() + callsBeforeExport_, calls.end());
    }

    const std::string& Value(const std::string& name) const {
        static const std::string missing = "(not set)";
        const std::string* value = request_.Variable(name);
        return value != nullptr ? *value : missing;
    }

    CTestRequest request_;
    CChartView view_{&request_, "/charts/"};
    std::size_t callsBeforeExport_ = 0;
};

TEST_F(ControlGridTest, ControlPointsSitAtTheZoomScaledChartPixels) {
    struct Case { int zoom; int width; int height; double dx; double dy; };
    const Case cases[] = {
        {100, 250, 250, 125, 125},  {200, 250, 250, 62.5, 62.5}, {50, 250, 250, 250, 250},
        {100, 101, 250, 50, 125},   {200, 251, 100, 62.5, 25},   {50, 500, 101, 500, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " " << c.width << "x"
                                        << c.height);
        FakeChart::Reset();
        callsBeforeExport_ = 0;
        view_.ExportGeoreference(c.zoom, 49.5, 11.0, c.width, c.height);
        const std::vector<FakeChart::Call> calls = ExportCalls();
        ASSERT_EQ(10u, calls.size());
        EXPECT_EQ("GeoToPixel", calls[0].name);
        EXPECT_EQ(49.5, calls[0].args[0]);
        EXPECT_EQ(11.0, calls[0].args[1]);
        // Row by row from the top left, x varying fastest.
        const double xs[3] = {1000 - c.dx, 1000, 1000 + c.dx};
        const double ys[3] = {500 - c.dy, 500, 500 + c.dy};
        for (int point = 0; point < 9; ++point) {
            SCOPED_TRACE(point);
            const FakeChart::Call& call = calls[1 + point];
            EXPECT_EQ("PixelToGeo", call.name);
            EXPECT_EQ(xs[point % 3], call.args[0]);
            EXPECT_EQ(ys[point / 3], call.args[1]);
        }
    }
}

TEST_F(ControlGridTest, PageReceivesFortyEightVariablesInOrder) {
    view_.ExportGeoreference(100, 49.5, 11.0, 250, 250);
    const std::vector<CTestRequest::Entry>& variables = request_.Variables();
    ASSERT_EQ(48u, variables.size());
    EXPECT_EQ("X0", variables[0].first);
    EXPECT_EQ("Y0", variables[1].first);
    EXPECT_EQ("LAT0", variables[2].first);
    EXPECT_EQ("LON0", variables[3].first);
    EXPECT_EQ("X1", variables[4].first);
    EXPECT_EQ("LON11", variables[47].first);
    const char* const prefixes[] = {"X", "Y", "LAT", "LON"};
    // Fixed point with exactly twenty decimals, never an exponent.
    const std::regex fixedPoint("-?[0-9]+\\.[0-9]{20}");
    for (int i = 0; i < 12; ++i) {
        for (int p = 0; p < 4; ++p) {
            const CTestRequest::Entry& variable = variables[i * 4 + p];
            SCOPED_TRACE(variable.first);
            EXPECT_EQ(prefixes[p] + std::to_string(i), variable.first);
            EXPECT_TRUE(std::regex_match(variable.second, fixedPoint)) << variable.second;
            if (i >= 6) {
                EXPECT_EQ(ZeroText, variable.second);
            }
        }
    }
    // The image side of the default chart, exactly representable at zoom
    // 100: one output pixel is a thousandth of a degree.
    EXPECT_EQ("49.50000000000000000000", Value("LAT0"));
    EXPECT_NEAR(-0.001, std::atof(Value("LAT2").c_str()), 1e-18);
    EXPECT_NEAR(0.001, std::atof(Value("LON1").c_str()), 1e-18);
}

TEST_F(ControlGridTest, ChartAtLatitudeZeroExportsZerosForXAndY) {
    FakeChart::SetConversions(
        [](double x, double, double& latitude, double& longitude) {
            latitude = 0.0;
            longitude = 10 + x / 1000;
        },
        [](double, double longitude, double& x, double& y) {
            x = (longitude - 10) * 1000;
            y = 500;
        });
    view_.ExportGeoreference(100, 0.0, 11.0, 250, 250);
    ASSERT_EQ(48u, request_.Variables().size());
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ZeroText, Value("X" + std::to_string(i)));
        EXPECT_EQ(ZeroText, Value("Y" + std::to_string(i)));
    }
    EXPECT_NEAR(11.0, std::atof(Value("LON0").c_str()), 1e-12);
    EXPECT_NEAR(0.001, std::atof(Value("LON1").c_str()), 1e-15);
}

TEST_F(ControlGridTest, PointCopyThatCannotBeHadExportsFortyEightZeroTexts) {
    ArrayNewSwitch::FailNothrowArrays(true);
    view_.ExportGeoreference(100, 49.5, 11.0, 250, 250);
    const std::vector<CTestRequest::Entry>& variables = request_.Variables();
    ASSERT_EQ(48u, variables.size());
    for (const CTestRequest::Entry& variable : variables) {
        EXPECT_EQ(ZeroText, variable.second) << variable.first;
    }
    EXPECT_EQ("X0", variables[0].first);
    EXPECT_EQ("LON11", variables[47].first);
}

TEST_F(ControlGridTest, HostExceptionReleasesTheModelAndKeepsWhatWasSet) {
    for (int failAt : {1, 2, 24, 48}) {
        SCOPED_TRACE(failAt);
        const std::size_t before = request_.Variables().size();
        request_.FailSetVariableNumber(failAt);
        std::unique_ptr<CCFXException> caught;
        try {
            view_.ExportGeoreference(100, 49.5, 11.0, 250, 250);
        } catch (CCFXException* exception) {
            caught.reset(exception);
        }
        ASSERT_NE(nullptr, caught);
        EXPECT_EQ(before + static_cast<std::size_t>(failAt - 1), request_.Variables().size());
        EXPECT_EQ(0, ArrayNewSwitch::LiveNothrowArrays()) << "the model's points leaked";
    }
}

// Coefficients far from 1 print as long fixed-point texts; a value of
// about -1e300 needs over 320 characters, and none may be cut. (Larger
// values would overflow the normal equations' sums of squares.)
TEST_F(ControlGridTest, LongCoefficientTextsArriveWhole) {
    FakeChart::SetConversions(
        [](double x, double y, double& latitude, double& longitude) {
            latitude = 50 - y / 1000;
            longitude = -1e300 + x * 1e285;
        },
        [](double, double, double& x, double& y) { x = y = 0; });
    view_.ExportGeoreference(100, 49.5, 11.0, 250, 250);
    const std::string& text = Value("LON0");
    EXPECT_GT(text.size(), 320u);
    EXPECT_TRUE(std::regex_match(text, std::regex("-[0-9]+\\.[0-9]{20}")));
    EXPECT_NEAR(-1.0, std::atof(text.c_str()) / 1e300, 1e-12);
}

}  // namespace
