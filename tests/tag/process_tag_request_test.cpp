// The request driver over the test doubles: which attributes it reads and in
// what order, what reaches the host, and that the chart is closed exactly
// once after a successful open and never after a failed one.
#include "process_tag_request.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "request_test.h"

namespace {

struct Outcome {
    bool raised = false;
    std::string error;
    std::string diagnostics;
};

class ProcessTagRequestTest : public CRequestTest {
protected:
    // The smallest valid request: every required attribute.
    CTestRequest request_{{"JPGPATH", "/tmp/out.jpg"},
                            {"DIR", ""},
                            {"DIRECTORY", "/charts/"},
                            {"FILENAME", "chart.tif"},
                            {"LATITUDE", "49.5"},
                            {"LONGITUDE", "11"}};

    Outcome Run() { return Run(request_); }

    static Outcome Run(CTestRequest& request) {
        Outcome outcome;
        try {
            ProcessTagRequest(&request);
        } catch (CCFXException* exception) {
            outcome.raised = true;
            outcome.error = exception->GetError();
            outcome.diagnostics = exception->GetDiagnostics();
            delete exception;
        }
        return outcome;
    }
};

const char* const Caption = "Error occurred in CFX_TESSERIN tag";

TEST_F(ProcessTagRequestTest, ReportsTheFirstMissingRequiredAttribute) {
    const char* const required[] = {"JPGPATH", "DIR", "DIRECTORY", "FILENAME", "LATITUDE",
                                    "LONGITUDE"};
    for (const char* name : required) {
        SCOPED_TRACE(name);
        FakeChart::Reset();
        CTestRequest request = request_;
        request.RemoveAttribute(name);
        const Outcome outcome = Run(request);
        EXPECT_TRUE(outcome.raised);
        EXPECT_EQ(Caption, outcome.error);
        EXPECT_EQ(std::string("Missing required ") + name + " parameter", outcome.diagnostics);
        // Nothing after the missing one is asked for, and no chart is touched.
        EXPECT_EQ(name, request.AttributeQueries().back());
        EXPECT_TRUE(FakeChart::Calls().empty());
        EXPECT_TRUE(request.Variables().empty());
    }
}

TEST_F(ProcessTagRequestTest, WithEverythingMissingJpgPathIsReported) {
    CTestRequest empty;
    EXPECT_EQ("Missing required JPGPATH parameter", Run(empty).diagnostics);
    CTestRequest noPathNoName = request_;
    noPathNoName.RemoveAttribute("JPGPATH");
    noPathNoName.RemoveAttribute("FILENAME");
    EXPECT_EQ("Missing required JPGPATH parameter", Run(noPathNoName).diagnostics);
}

TEST_F(ProcessTagRequestTest, ReadsTheNineAttributesInOrder) {
    EXPECT_FALSE(Run().raised);
    const std::vector<std::string> expected = {"JPGPATH",  "DIR",       "DIRECTORY",
                                               "FILENAME", "LATITUDE",  "LONGITUDE",
                                               "ZOOM",     "WIDTH",     "HEIGHT"};
    EXPECT_EQ(expected, request_.AttributeQueries());
}

TEST_F(ProcessTagRequestTest, OpensTheJoinedPathAndClosesItOnce) {
    EXPECT_FALSE(Run().raised);
    const std::vector<FakeChart::Call> calls = FakeChart::Calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ("SetUp", calls[0].name);
    EXPECT_EQ((std::vector<double>{3, 0}), calls[0].args);
    EXPECT_EQ("Open", calls[1].name);
    EXPECT_EQ("/charts/chart.tif", calls[1].path);
    EXPECT_EQ((std::vector<double>{1}), calls[1].args);
    EXPECT_EQ("AfterOpen", calls[2].name);
    EXPECT_EQ(1, FakeChart::CountCalls("Close"));
    EXPECT_EQ("Close", calls.back().name);
}

TEST_F(ProcessTagRequestTest, OpenResultsZeroAndNegativeAreSuccess) {
    for (int result : {0, -1}) {
        SCOPED_TRACE(result);
        FakeChart::Reset();
        FakeChart::SetOpenResult(result);
        CTestRequest request = request_;
        EXPECT_FALSE(Run(request).raised);
        EXPECT_EQ(1, FakeChart::CountCalls("Close"));
    }
}

TEST_F(ProcessTagRequestTest, FailedOpenIsReportedAndTheChartNotClosed) {
    FakeChart::SetOpenResult(1);
    request_.SetAttribute("DIRECTORY", "/charts");  // no separator: joined as given
    const Outcome outcome = Run();
    EXPECT_TRUE(outcome.raised);
    EXPECT_EQ(Caption, outcome.error);
    EXPECT_EQ("Cannot open /chartschart.tif", outcome.diagnostics);
    EXPECT_EQ((std::vector<std::string>{"SetUp", "Open"}), FakeChart::CallNames());
    EXPECT_TRUE(request_.Variables().empty());
    EXPECT_EQ((std::vector<std::string>{"Cannot open file"}), FakeLogFile::Lines());
}

TEST_F(ProcessTagRequestTest, JoinedPathLongerThan255IsRefusedBeforeAnyOpen) {
    struct Case { std::size_t directoryLength; std::size_t nameLength; bool opens; };
    const Case cases[] = {{200, 55, true},  {200, 56, false},  {300, 1, false},
                          {1, 4000, false}, {4000, 4179, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directoryLength + c.nameLength);
        FakeChart::Reset();
        const std::string directory(c.directoryLength, 'd');
        const std::string name(c.nameLength, 'n');
        CTestRequest request = request_;
        request.SetAttribute("DIRECTORY", directory);
        request.SetAttribute("FILENAME", name);
        const Outcome outcome = Run(request);
        EXPECT_EQ(c.opens, FakeChart::CountCalls("Open") == 1);
        if (c.opens) {
            EXPECT_EQ(directory + name, FakeChart::Calls()[1].path);
            EXPECT_FALSE(outcome.raised);
        } else {
            EXPECT_TRUE(FakeChart::Calls().empty());
            EXPECT_EQ("Cannot open " + directory + name, outcome.diagnostics);
        }
    }
}

TEST_F(ProcessTagRequestTest, AReportTooLongForItsBufferIsCutAndSaysSo) {
    // 12 + 4000 + 4180 characters: one more than the report holds.
    request_.SetAttribute("DIRECTORY", std::string(4000, 'd'));
    request_.SetAttribute("FILENAME", std::string(4180, 'n'));
    const Outcome outcome = Run();
    EXPECT_EQ(8191u, outcome.diagnostics.size());
    EXPECT_EQ("Cannot open " + std::string(4000, 'd') + std::string(4176, 'n') + "...",
              outcome.diagnostics);
}

// The host's operations that may raise are called with nothing of the
// request's own alive: the variables only once the picture is saved and the
// chart closed, and a report only when the view is gone.
TEST_F(ProcessTagRequestTest, VariablesAreSetOnceThePictureIsSavedAndTheChartClosed) {
    request_.FailSetVariableNumber(1);
    const Outcome outcome = Run();
    EXPECT_EQ("SetVariable failed", outcome.error);
    EXPECT_EQ(1u, FakeJpeg::Saves().size());
    EXPECT_EQ("Close", FakeChart::CallNames().back());
    EXPECT_EQ(0, FakeChart::OpenChartCount());
    EXPECT_TRUE(request_.Variables().empty());
}

TEST_F(ProcessTagRequestTest, HostExceptionFromAStepPassesThroughAndTheChartIsClosed) {
    request_.FailSetVariableNumber(1);
    const Outcome outcome = Run();
    EXPECT_TRUE(outcome.raised);
    // The table request's own exception, handed back unchanged.
    EXPECT_EQ("SetVariable failed", outcome.error);
    EXPECT_EQ("Session.Latitude", outcome.diagnostics);
    EXPECT_EQ(1, FakeChart::CountCalls("Close"));
    EXPECT_EQ("Close", FakeChart::CallNames().back());
}

TEST_F(ProcessTagRequestTest, AnyOtherExceptionBecomesTheUnexpectedError) {
    FakeChart::SetConversions(
        [](double, double, double&, double&) { throw std::runtime_error("library fault"); },
        [](double, double, double& x, double& y) { x = y = 0; });
    const Outcome outcome = Run();
    EXPECT_TRUE(outcome.raised);
    EXPECT_EQ(Caption, outcome.error);
    EXPECT_EQ("Unexpected error occurred while processing tag.", outcome.diagnostics);
    // The throw came from the bounds' corner conversions, after the library
    // had opened the chart: it is still closed, once.
    EXPECT_EQ(1, FakeChart::CountCalls("Close"));
}

TEST_F(ProcessTagRequestTest, PanSizesUseTheValidatedWidthAndHeight) {
    // SouthEast moves by 4/5 of the validated size; the chart pixel reached
    // shows which width and height the driver settled on.
    struct Case { const char* width; const char* height; double stepX; double stepY; };
    const Case cases[] = {
        {"100", "500", 80, 400},  {"99", "501", 200, 200},  {"", "abc", 200, 200},
        {"-300", "250", 200, 200}, {" 101", "150", 80, 120}, {"9999999999", "500x", 200, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.width) + " x " + c.height);
        FakeChart::Reset();
        CTestRequest request = request_;
        request.SetAttribute("DIR", "SouthEast");
        request.SetAttribute("WIDTH", c.width);
        request.SetAttribute("HEIGHT", c.height);
        EXPECT_FALSE(Run(request).raised);
        // Centre 49.5, 11 is chart pixel (1000, 500) of the default chart.
        ASSERT_NE(nullptr, request.Variable("Session.Latitude"));
        // The texts carry six decimals.
        EXPECT_NEAR(50.0 - (500 + c.stepY) / 1000.0,
                    std::stod(*request.Variable("Session.Latitude")), 5e-7);
        EXPECT_NEAR(11.0 + c.stepX / 1000.0, std::stod(*request.Variable("Session.Longitude")),
                    5e-7);
    }
}

// The open asks where the poles lie, to know whether the chart holds one.
bool IsPoleLookup(const FakeChart::Call& call) {
    return call.name == "GeoToPixel" && (call.args[0] == 90.0 || call.args[0] == -90.0);
}

// The zoom the driver settled on, read off the georeference's first control
// point: the chart pixel it converts lies 125 output pixels west of the
// centre (chart x 1000), that is 125 x 100 / zoom chart pixels.
double ZoomSeenByTheControlGrid() {
    int geoToPixelSeen = 0;
    for (const FakeChart::Call& call : FakeChart::Calls()) {
        if (call.name == "GeoToPixel" && !IsPoleLookup(call)) ++geoToPixelSeen;
        // The pan converts the centre first, the control grid second.
        if (call.name == "PixelToGeo" && geoToPixelSeen == 2) {
            return 12500.0 / (1000.0 - call.args[0]);
        }
    }
    return 0.0;
}

TEST_F(ProcessTagRequestTest, ZoomOtherThan50Or100Or200Becomes100) {
    struct Case { const char* text; double zoom; };
    const Case cases[] = {{nullptr, 100}, {"75", 100}, {"0", 100}, {"-50", 100},
                          {"50", 50},     {"100", 100}, {"200", 200}, {"  200", 200},
                          {"50.9", 50},   {"200%", 200}, {"abc", 100}, {"4294967346", 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "absent");
        FakeChart::Reset();
        CTestRequest request = request_;
        if (c.text != nullptr) request.SetAttribute("ZOOM", c.text);
        EXPECT_FALSE(Run(request).raised);
        EXPECT_DOUBLE_EQ(c.zoom, ZoomSeenByTheControlGrid());
    }
}

TEST_F(ProcessTagRequestTest, AbsentWidthAndHeightDefaultTo250) {
    request_.SetAttribute("DIR", "NorthWest");
    EXPECT_FALSE(Run().raised);
    EXPECT_EQ("49.700000", *request_.Variable("Session.Latitude"));
    EXPECT_EQ("10.800000", *request_.Variable("Session.Longitude"));
}

TEST_F(ProcessTagRequestTest, NumbersThatAreNoNumbersReadAsZero) {
    request_.SetAttribute("LATITUDE", "north");
    request_.SetAttribute("LONGITUDE", "");
    EXPECT_FALSE(Run().raised);
    const std::vector<FakeChart::Call> calls = FakeChart::Calls();
    // The pan's first conversion receives the centre as read.
    for (const FakeChart::Call& call : calls) {
        if (call.name != "GeoToPixel" || IsPoleLookup(call)) continue;
        EXPECT_EQ(0.0, call.args[0]);
        EXPECT_EQ(0.0, call.args[1]);
        break;
    }
}

}  // namespace
