// Whole requests through ProcessTagRequest with one call of one double
// failing at a time, at every zoom. A good request first counts each
// double's calls that can fail; then the request runs once for each of those
// calls with that call failing. Every run must end in one of the ways a
// request may end: the chart refused and reported to the host, the host's
// own exception handed back, or a finished request with all 50 variables set
// and either the good run's picture, a picture with parts missing (a tile
// the chart library did not deliver stays black, and the other tiles are
// still copied), or no picture and a log line saying why (a JPEG the library
// could not write counts as no picture: it leaves no file). After every run no block is held or locked and no chart or log file
// is left open.
#include "process_tag_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "fake_jpeg5.h"
#include "fake_log_file.h"
#include "fake_planimo.h"
#include "image_test_support.h"
#include "memory_test_mode.h"
#include "request_test.h"

namespace {

using imagetest::Pixel;

const char* const Caption = "Error occurred in CFX_TESSERIN tag";
const int Zooms[] = {50, 100, 200};

enum class Ending { Refused, Unplaced, HostException, Picture, DegradedPicture, NoPicture };

const char* EndingName(Ending ending) {
    switch (ending) {
        case Ending::Refused: return "chart refused";
        case Ending::Unplaced: return "centre refused";
        case Ending::HostException: return "host exception";
        case Ending::Picture: return "picture";
        case Ending::DegradedPicture: return "picture with parts missing";
        case Ending::NoPicture: return "no picture";
    }
    return "?";
}

// What one request left behind.
struct Outcome {
    bool raised = false;
    std::string error;
    std::string diagnostics;
    std::vector<CTableRequest::Entry> variables;
    std::vector<FakeJpeg::SaveCall> saves;
    std::vector<std::string> lines;
    int tileCalls = 0;

    Ending ending() const {
        if (raised) {
            if (diagnostics.rfind("Cannot open ", 0) == 0) return Ending::Refused;
            if (diagnostics.rfind("Cannot place ", 0) == 0) return Ending::Unplaced;
            return Ending::HostException;
        }
        const bool written = std::any_of(saves.begin(), saves.end(),
                                         [](const FakeJpeg::SaveCall& save) { return save.written; });
        return written ? Ending::Picture : Ending::NoPicture;
    }
};

// The name of the chart call that was made to fail.
std::string FailedChartCall() {
    for (const FakeChart::Call& call : FakeChart::Calls()) {
        if (call.injected) return call.name;
    }
    return "";
}

// Whether the failed call was the pan's conversion of the centre: the first
// conversion to chart pixels that is not the open's look for a pole.
bool FirstCentreConversionFailed() {
    for (const FakeChart::Call& call : FakeChart::Calls()) {
        if (call.name != "GeoToPixel" || call.args[0] == 90.0 || call.args[0] == -90.0) continue;
        return call.injected;
    }
    return false;
}

// The same header and the same pixels; the bytes that pad each row to four
// are nobody's and may differ.
bool SamePicture(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    if (a.size() != b.size() || a.size() < 40 || !std::equal(a.begin(), a.begin() + 40, b.begin())) {
        return false;
    }
    const int width = imagetest::Width(a.data());
    const int height = imagetest::Height(a.data());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (imagetest::PixelAt(a, x, y) != imagetest::PixelAt(b, x, y)) return false;
        }
    }
    return true;
}

// One double whose calls can fail: how to fail its n-th call, how many calls
// a request made, the endings a request may have when one of them failed,
// and what else such a run must show (or null).
struct Double {
    const char* name;
    void (*failCallNumber)(CTestRequest& request, int n);
    int (*callCount)(const CTestRequest& request);
    int (*injectedCount)(const Outcome& run);
    std::vector<Ending> (*endings)();
    // The failure changes none of the variables.
    bool leavesVariables;
    void (*alsoExpect)(const Outcome& run, const Outcome& good);
};

const Double Doubles[] = {
    {"chart library", [](CTestRequest&, int n) { FakeChart::FailCallNumber(n); },
     [](const CTestRequest&) { return FakeChart::FallibleCallCount(); },
     [](const Outcome&) { return FakeChart::InjectedCount(); },
     []() -> std::vector<Ending> {
         const std::string call = FailedChartCall();
         if (call == "Open") return {Ending::Refused};
         if (call == "Tile") return {Ending::DegradedPicture};
         // The pan's first conversion places the centre on the chart.
         if (call == "GeoToPixel" && FirstCentreConversionFailed()) return {Ending::Unplaced};
         // A conversion the pan or the fit needed changes only the numbers
         // of the page; one the mosaic needed leaves its window uncopied.
         return {Ending::Picture, Ending::DegradedPicture};
     },
     false, nullptr},
    {"log file", [](CTestRequest&, int n) { FakeLogFile::FailCallNumber(n); },
     [](const CTestRequest&) { return FakeLogFile::FallibleCallCount(); },
     [](const Outcome&) { return FakeLogFile::InjectedCount(); },
     []() -> std::vector<Ending> { return {Ending::Picture}; }, true,
     [](const Outcome& run, const Outcome& good) {
         // The failed open or write costs its one line and nothing else.
         bool oneLineLost = false;
         for (std::size_t lost = 0; lost < good.lines.size(); ++lost) {
             std::vector<std::string> lines = good.lines;
             lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(lost));
             oneLineLost = oneLineLost || lines == run.lines;
         }
         EXPECT_TRUE(oneLineLost) << ::testing::PrintToString(run.lines);
     }},
    {"JPEG library", [](CTestRequest&, int n) { FakeJpeg::FailCallNumber(n); },
     [](const CTestRequest&) { return FakeJpeg::FallibleCallCount(); },
     [](const Outcome&) { return FakeJpeg::InjectedCount(); },
     []() -> std::vector<Ending> { return {Ending::NoPicture}; }, true,
     [](const Outcome& run, const Outcome& good) {
         // The finished picture was handed over; only the file failed.
         ASSERT_EQ(1u, run.saves.size());
         EXPECT_TRUE(SamePicture(run.saves[0].block, good.saves[0].block));
     }},
    {"host's SetVariable", [](CTestRequest& request, int n) { request.FailSetVariableNumber(n); },
     [](const CTestRequest& request) { return static_cast<int>(request.Variables().size()); },
     [](const Outcome& run) { return run.error == "SetVariable failed" ? 1 : 0; },
     []() -> std::vector<Ending> { return {Ending::HostException}; }, false, nullptr},
};

std::vector<std::string> Names(const std::vector<CTableRequest::Entry>& variables) {
    std::vector<std::string> names;
    for (const CTableRequest::Entry& variable : variables) names.push_back(variable.first);
    return names;
}

// Lines of the run that the good run did not write.
std::vector<std::string> NewLines(const Outcome& run, const Outcome& good) {
    std::vector<std::string> lines;
    for (const std::string& line : run.lines) {
        if (std::find(good.lines.begin(), good.lines.end(), line) == good.lines.end()) {
            lines.push_back(line);
        }
    }
    return lines;
}

class RequestFaultTest : public CRequestTest {
protected:
    void SetUp() override {
        CRequestTest::SetUp();
        // A mark that is not all white, so that the watermark changes the
        // picture and a step skipped or repeated shows.
        imagetest::WriteFile(directory_.Path() + "mark.bmp",
                             imagetest::Bmp24(8, 8, [](int x, int) {
                                 return x < 4 ? Pixel{0, 0, 0} : Pixel{255, 255, 255};
                             }));
    }

    // Every run starts from doubles as new and no picture yet, which the
    // JPEG double writes when a save succeeds.
    void ResetDoubles() const {
        FakeMemory::Reset();
        FakeChart::Reset();
        FakeLogFile::Reset();
        FakeLogFile::CreateFile();
        FakeJpeg::Reset();
        FakeJpeg::SetWritesFiles(true);
        std::remove(JpgPath().c_str());
    }

    CTestRequest Request(int zoom) const {
        return CTestRequest({{"JPGPATH", JpgPath()},
                              {"DIR", "NorthEast"},
                              {"DIRECTORY", directory_.Path()},
                              {"FILENAME", "chart.kap"},
                              {"LATITUDE", "49.5"},
                              {"LONGITUDE", "11"},
                              {"ZOOM", std::to_string(zoom)},
                              {"WIDTH", "250"},
                              {"HEIGHT", "150"}});
    }

    static Outcome RunRequest(CTestRequest& request) {
        Outcome run;
        try {
            ProcessTagRequest(&request);
        } catch (CCFXException* exception) {
            run.raised = true;
            run.error = exception->GetError();
            run.diagnostics = exception->GetDiagnostics();
            delete exception;
        }
        run.variables = request.Variables();
        run.saves = FakeJpeg::Saves();
        run.lines = FakeLogFile::Lines();
        run.tileCalls = FakeChart::CountCalls("Tile");
        return run;
    }

    // What holds however the request ended.
    void ExpectNothingLeft(const Outcome& run) const {
        ExpectNoBlocksHeld();
        EXPECT_EQ(0, FakeChart::OpenChartCount()) << "chart left open";
        EXPECT_EQ(0, FakeChart::MisuseCount());
        EXPECT_EQ(0, FakeLogFile::OpenCount()) << "log file left open";
        EXPECT_LE(run.saves.size(), 1u);
    }

    void ExpectEnding(Ending ending, const Outcome& run, const Outcome& good,
                      bool leavesVariables) const {
        switch (ending) {
            case Ending::Refused:
                EXPECT_EQ(Caption, run.error);
                EXPECT_EQ("Cannot open " + directory_.Path() + "chart.kap", run.diagnostics);
                EXPECT_TRUE(run.variables.empty());
                EXPECT_TRUE(run.saves.empty());
                EXPECT_EQ(0, FakeChart::CountCalls("Tile"));
                EXPECT_EQ(std::vector<std::string>{"Cannot open file"}, run.lines);
                break;
            case Ending::Unplaced:
                EXPECT_EQ(Caption, run.error);
                EXPECT_EQ("Cannot place latitude 49.5, longitude 11 on the chart", run.diagnostics);
                EXPECT_TRUE(run.variables.empty());
                EXPECT_TRUE(run.saves.empty());
                EXPECT_EQ(0, FakeChart::CountCalls("Tile"));
                EXPECT_EQ(std::vector<std::string>{"Cannot place the centre"}, run.lines);
                break;
            case Ending::HostException:
                // Handed back unchanged. The variables are set last, once the
                // picture is saved and the chart closed: the picture is the
                // good run's, and the variables before the failed one are set.
                EXPECT_EQ("SetVariable failed", run.error);
                ASSERT_EQ(1u, run.saves.size());
                EXPECT_TRUE(SamePicture(run.saves[0].block, good.saves[0].block));
                EXPECT_EQ(good.lines, run.lines);
                EXPECT_TRUE(std::equal(run.variables.begin(), run.variables.end(),
                                       good.variables.begin()));
                EXPECT_LT(run.variables.size(), good.variables.size());
                break;
            case Ending::Picture:
                EXPECT_EQ(Names(good.variables), Names(run.variables));
                ASSERT_EQ(1u, run.saves.size());
                EXPECT_TRUE(SamePicture(run.saves[0].block, good.saves[0].block))
                    << "a picture other than the good run's was saved";
                break;
            case Ending::DegradedPicture:
                // Nothing is logged for what the library did not give.
                EXPECT_EQ(Names(good.variables), Names(run.variables));
                ASSERT_EQ(1u, run.saves.size());
                EXPECT_TRUE(NewLines(run, good).empty()) << ::testing::PrintToString(run.lines);
                if (FailedChartCall() == "Tile") {
                    EXPECT_EQ(good.tileCalls, run.tileCalls) << "every other tile is still copied";
                }
                break;
            case Ending::NoPicture:
                EXPECT_EQ(Names(good.variables), Names(run.variables));
                EXPECT_EQ(1u, NewLines(run, good).size())
                    << "one failure, one line; the log has:\n"
                    << ::testing::PrintToString(run.lines);
                for (const std::string& line : NewLines(run, good)) {
                    EXPECT_EQ(0u, line.rfind("Error", 0)) << line;
                }
                break;
        }
        if (leavesVariables) {
            EXPECT_EQ(good.variables, run.variables);
        }
    }

    std::string JpgPath() const { return directory_.Path() + "view.jpg"; }

    CTempDir directory_;
};

TEST_F(RequestFaultTest, EveryFailingCallEndsTheRequestAsARequestMayEnd) {
    for (const int zoom : Zooms) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        ResetDoubles();
        CTestRequest goodRequest = Request(zoom);
        const Outcome good = RunRequest(goodRequest);
        ASSERT_EQ(Ending::Picture, good.ending());
        ASSERT_EQ(50u, good.variables.size());
        for (const std::string& line : good.lines) ASSERT_NE(0u, line.rfind("Error", 0)) << line;
        ExpectNothingLeft(good);
        std::vector<int> callCounts;
        for (const Double& fault : Doubles) callCounts.push_back(fault.callCount(goodRequest));

        for (std::size_t d = 0; d < std::size(Doubles); ++d) {
            const Double& fault = Doubles[d];
            SCOPED_TRACE(fault.name);
            ASSERT_GT(callCounts[d], 0);
            // One run past the last call counted sees no failure: the count
            // was every call.
            for (int failAt = 1; failAt <= callCounts[d] + 1; ++failAt) {
                SCOPED_TRACE("call " + std::to_string(failAt));
                ResetDoubles();
                CTestRequest request = Request(zoom);
                fault.failCallNumber(request, failAt);
                const Outcome run = RunRequest(request);
                ExpectNothingLeft(run);
                if (failAt > callCounts[d]) {
                    EXPECT_EQ(0, fault.injectedCount(run));
                    EXPECT_EQ(Ending::Picture, run.ending());
                    EXPECT_EQ(good.lines, run.lines);
                    break;
                }
                ASSERT_EQ(1, fault.injectedCount(run));
                const std::string chartCall = FailedChartCall();
                SCOPED_TRACE(chartCall.empty() ? "" : "failed chart call: " + chartCall);
                const std::vector<Ending> endings = fault.endings();
                Ending ending = run.ending();
                if (ending == Ending::Picture &&
                    !SamePicture(run.saves.at(0).block, good.saves.at(0).block)) {
                    ending = Ending::DegradedPicture;
                }
                if (std::find(endings.begin(), endings.end(), ending) == endings.end()) {
                    ADD_FAILURE() << "ended with " << EndingName(ending);
                    continue;
                }
                ExpectEnding(ending, run, good, fault.leavesVariables);
                if (fault.alsoExpect != nullptr) fault.alsoExpect(run, good);
            }
        }
    }
}

}  // namespace
