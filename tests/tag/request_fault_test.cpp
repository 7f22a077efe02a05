// Whole requests through ProcessTagRequest with the calls of one double
// failing, at every zoom, over every double the request reaches: the chart
// library, the log file, the JPEG library, the memory layer, the
// regular-file layer that reads the mark, and the host's SetVariable. A good
// request first counts each double's calls that can fail; then the request
// runs once for each of those calls with that call failing, once
// (transient) and then with it and every later call failing (persistent),
// and once more past the last call counted, which must see no failure and
// end as the good run did: the count was every call.
//
// Every run must end in one of the ways its double and mode allow: the chart
// refused or the centre not placed, reported to the host; the host's own
// exception handed back; or a finished request with all 50 variables set and
// the good run's picture, or a picture with the mark missing, with parts
// missing (a tile the chart library or the memory did not deliver stays
// black), left at the render's size (no block for the resampling), no
// picture at all (no block for the mosaic) or one the JPEG library did not
// write. Each line the failure adds must be one of its double's, once, and
// every one of them must be seen. After every run no block is held or
// locked and no chart, log file or mark is left open.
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
#include "fake_regular_file.h"
#include "image_test_support.h"
#include "memory_test_mode.h"
#include "request_test.h"

namespace {

using imagetest::Pixel;

const char* const Caption = "Error occurred in CFX_TESSERIN tag";
const int Zooms[] = {50, 100, 200};
const int Width = 250;
const int Height = 150;

enum class Mode { Transient, Persistent };

const char* ModeName(Mode mode) {
    return mode == Mode::Transient ? "the call alone fails" : "every call from it on fails";
}

enum class Ending {
    Refused,
    Unplaced,
    HostException,
    Picture,
    UnmarkedPicture,
    DegradedPicture,
    UnresampledPicture,
    NoImage,
    NoPicture
};

const char* EndingName(Ending ending) {
    switch (ending) {
        case Ending::Refused: return "chart refused";
        case Ending::Unplaced: return "centre refused";
        case Ending::HostException: return "host exception";
        case Ending::Picture: return "picture";
        case Ending::UnmarkedPicture: return "picture without the mark";
        case Ending::DegradedPicture: return "picture with parts missing";
        case Ending::UnresampledPicture: return "picture at the render's size";
        case Ending::NoImage: return "no image";
        case Ending::NoPicture: return "no picture";
    }
    return "?";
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

// What one request left behind.
struct Outcome {
    bool raised = false;
    std::string error;
    std::string diagnostics;
    std::vector<CTableRequest::Entry> variables;
    std::vector<FakeJpeg::SaveCall> saves;
    std::vector<std::string> lines;
    int tileCalls = 0;

    // How the request ended. A written picture is told apart by comparing it
    // with the good run's and with the good run's without the mark.
    Ending ending(const Outcome& good, const Outcome& unmarked, int zoom) const {
        if (raised) {
            if (diagnostics.rfind("Cannot open ", 0) == 0) return Ending::Refused;
            if (diagnostics.rfind("Cannot place ", 0) == 0) return Ending::Unplaced;
            return Ending::HostException;
        }
        if (saves.empty()) return Ending::NoImage;
        if (!saves[0].written) return Ending::NoPicture;
        const std::vector<unsigned char>& picture = saves[0].block;
        if (SamePicture(picture, good.saves.at(0).block)) return Ending::Picture;
        if (SamePicture(picture, unmarked.saves.at(0).block)) return Ending::UnmarkedPicture;
        if (zoom != 100 && imagetest::Width(picture.data()) == Width * 100 / zoom) {
            return Ending::UnresampledPicture;
        }
        return Ending::DegradedPicture;
    }
};

// The name of the first chart call that was made to fail.
std::string FailedChartCall() {
    for (const FakeChart::Call& call : FakeChart::Calls()) {
        if (call.injected) return call.name;
    }
    return "";
}

// Whether the pan's conversion of the centre failed: the first conversion to
// chart pixels that is not the open's look for a pole.
bool CentreConversionFailed() {
    for (const FakeChart::Call& call : FakeChart::Calls()) {
        if (call.name != "GeoToPixel" || call.args[0] == 90.0 || call.args[0] == -90.0) continue;
        return call.injected;
    }
    return false;
}

// What a test knows of the request when it decides what a run may show.
struct Setting {
    int zoom;
    std::string markPath;
    std::string jpgPath;
};

// One double whose calls can fail: how to fail its n-th call once and from
// then on (null where the mode has no runs of its own), how many calls a
// request made, the endings a request may have when they failed, the lines
// such a run may add, and what else it must show (or null). The endings are
// those of either mode: where they differ, they follow from the calls that
// failed, which the chart double records.
struct Double {
    const char* name;
    void (*failCallNumber)(CTestRequest& request, int n);
    void (*failCallsFrom)(CTestRequest& request, int n);
    int (*callCount)(const CTestRequest& request);
    int (*injectedCount)(const Outcome& run);
    std::vector<Ending> (*endings)();
    std::vector<std::string> (*lines)(const Setting& setting);
    // The failure changes none of the variables.
    bool leavesVariables;
    void (*alsoExpect)(const Outcome& run, const Outcome& good, Mode mode);
};

std::vector<std::string> NoLines(const Setting&) { return {}; }

const Double Doubles[] = {
    {"chart library", [](CTestRequest&, int n) { FakeChart::FailCallNumber(n); },
     [](CTestRequest&, int n) { FakeChart::FailCallsFrom(n); },
     [](const CTestRequest&) { return FakeChart::FallibleCallCount(); },
     [](const Outcome&) { return FakeChart::InjectedCount(); },
     []() -> std::vector<Ending> {
         const std::string call = FailedChartCall();
         if (call == "Open") return {Ending::Refused};
         // The pan's first conversion places the centre on the chart, failed
         // alone or with every call from an earlier one on.
         if (CentreConversionFailed()) return {Ending::Unplaced};
         if (call == "Tile") return {Ending::DegradedPicture};
         // A conversion the pan or the fit needed changes only the numbers
         // of the page; one the mosaic needed leaves its window uncopied.
         return {Ending::Picture, Ending::DegradedPicture};
     },
     // A conversion the fit's check needed counts as infinitely far.
     [](const Setting&) -> std::vector<std::string> {
         return {"Georeference off by up to inf output pixels: the quadratic cannot follow the "
                 "chart here"};
     },
     false, nullptr},
    {"log file", [](CTestRequest&, int n) { FakeLogFile::FailCallNumber(n); },
     [](CTestRequest&, int n) { FakeLogFile::FailCallsFrom(n); },
     [](const CTestRequest&) { return FakeLogFile::FallibleCallCount(); },
     [](const Outcome&) { return FakeLogFile::InjectedCount(); },
     []() -> std::vector<Ending> { return {Ending::Picture}; }, NoLines, true,
     [](const Outcome& run, const Outcome& good, Mode mode) {
         if (mode == Mode::Persistent) {
             // Every line from the failed call on is lost, and only those.
             ASSERT_LT(run.lines.size(), good.lines.size());
             EXPECT_TRUE(std::equal(run.lines.begin(), run.lines.end(), good.lines.begin()))
                 << ::testing::PrintToString(run.lines);
             return;
         }
         // The failed open or write costs its one line and nothing else.
         bool oneLineLost = false;
         for (std::size_t lost = 0; lost < good.lines.size(); ++lost) {
             std::vector<std::string> lines = good.lines;
             lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(lost));
             oneLineLost = oneLineLost || lines == run.lines;
         }
         EXPECT_TRUE(oneLineLost) << ::testing::PrintToString(run.lines);
     }},
    // A request saves once, so both modes fail the one save.
    {"JPEG library", [](CTestRequest&, int n) { FakeJpeg::FailCallNumber(n); },
     [](CTestRequest&, int n) { FakeJpeg::FailCallsFrom(n); },
     [](const CTestRequest&) { return FakeJpeg::FallibleCallCount(); },
     [](const Outcome&) { return FakeJpeg::InjectedCount(); },
     []() -> std::vector<Ending> { return {Ending::NoPicture}; },
     [](const Setting& setting) -> std::vector<std::string> {
         return {"Error: Save failed: '" + setting.jpgPath + "' (the JPEG library wrote no file)"};
     },
     true,
     [](const Outcome& run, const Outcome& good, Mode) {
         // The finished picture was handed over; only the file failed.
         ASSERT_EQ(1u, run.saves.size());
         EXPECT_TRUE(SamePicture(run.saves[0].block, good.saves[0].block));
     }},
    // The mosaic's block, the tiles the chart library makes, the resampled
    // block and the mark's block. Without the first there is nothing to
    // save; each of the others costs only its own part of the picture.
    {"memory", [](CTestRequest&, int n) { FakeMemory::FailAllocationNumber(n); },
     [](CTestRequest&, int n) { FakeMemory::FailAllocationsFrom(n); },
     [](const CTestRequest&) { return FakeMemory::AllocationCount(); },
     [](const Outcome&) { return FakeMemory::InjectedCount(); },
     []() -> std::vector<Ending> {
         return {Ending::NoImage, Ending::DegradedPicture, Ending::UnresampledPicture,
                 Ending::UnmarkedPicture};
     },
     [](const Setting& setting) -> std::vector<std::string> {
         // The render is 500 x 300 at zoom 50, 250 x 150 at 100, 125 x 75 at
         // 200; the picture 250 x 150, the mark 8 x 8.
         const std::string watermark = "Error on alloc of watermark DIB (232 bytes)";
         switch (setting.zoom) {
             case 50:
                 return {"Error on alloc of original DIB (450040 bytes)",
                         "Error on alloc of half DIB (112840 bytes)", watermark};
             case 200:
                 return {"Error on alloc of original DIB (28240 bytes)",
                         "Error on alloc of double DIB (112840 bytes)", watermark};
         }
         return {"Error on alloc of original DIB (112840 bytes)", watermark};
     },
     true, nullptr},
    // The mark's open, the read of its headers and the read of its pixels.
    // A failed read of the pixels reads as a mark of white, which leaves the
    // picture as it is and is not logged: as for a mark cut short.
    {"regular-file layer", [](CTestRequest&, int n) { FakeRegularFile::FailCallNumber(n); },
     [](CTestRequest&, int n) { FakeRegularFile::FailCallsFrom(n); },
     [](const CTestRequest&) { return FakeRegularFile::FallibleCallCount(); },
     [](const Outcome&) { return FakeRegularFile::InjectedCount(); },
     []() -> std::vector<Ending> { return {Ending::UnmarkedPicture}; },
     [](const Setting& setting) -> std::vector<std::string> {
         return {"Error on open of watermark '" + setting.markPath + "'",
                 "Error: Watermark not used: '" + setting.markPath +
                     "' (shorter than a bitmap's headers)"};
     },
     true, nullptr},
    // The host's exception ends the request: no call follows the first that
    // fails, so failing it from then on would only repeat the transient runs.
    {"host's SetVariable", [](CTestRequest& request, int n) { request.FailSetVariableNumber(n); },
     nullptr,
     [](const CTestRequest& request) { return static_cast<int>(request.Variables().size()); },
     [](const Outcome& run) { return run.error == "SetVariable failed" ? 1 : 0; },
     []() -> std::vector<Ending> { return {Ending::HostException}; }, NoLines, false, nullptr},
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

// The run's lines that the good run wrote too.
std::vector<std::string> OldLines(const Outcome& run, const Outcome& good) {
    std::vector<std::string> lines;
    for (const std::string& line : run.lines) {
        if (std::find(good.lines.begin(), good.lines.end(), line) != good.lines.end()) {
            lines.push_back(line);
        }
    }
    return lines;
}

template <typename T>
bool Contains(const std::vector<T>& values, const T& value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

class RequestFaultTest : public CRequestTest {
protected:
    void SetUp() override {
        CRequestTest::SetUp();
        FakeRegularFile::Reset();
        WriteMark();
    }

    // A mark that is not all white, so that the watermark changes the
    // picture and a step skipped or repeated shows.
    void WriteMark() const {
        imagetest::WriteFile(MarkPath(), imagetest::Bmp24(8, 8, [](int x, int) {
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
        FakeRegularFile::Reset();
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
                              {"WIDTH", std::to_string(Width)},
                              {"HEIGHT", std::to_string(Height)}});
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
        EXPECT_EQ(0, FakeRegularFile::OpenCount()) << "mark left open";
        EXPECT_LE(run.saves.size(), 1u);
    }

    // The good run's lines that a run of this ending writes too: those of
    // the save, as far as it got.
    static std::vector<std::string> LinesKept(Ending ending, const Outcome& good) {
        std::vector<std::string> lines = good.lines;
        const auto drop = [&lines](const char* prefix) {
            lines.erase(std::remove_if(lines.begin(), lines.end(),
                                       [prefix](const std::string& line) {
                                           return line.rfind(prefix, 0) == 0;
                                       }),
                        lines.end());
        };
        if (ending == Ending::NoImage) drop("=> Save: ");
        if (ending == Ending::NoImage || ending == Ending::NoPicture) drop("<= Save: ");
        return lines;
    }

    void ExpectEnding(Ending ending, const Outcome& run, const Outcome& good, int zoom) const {
        switch (ending) {
            case Ending::Refused:
                EXPECT_EQ(Caption, run.error);
                EXPECT_EQ("Cannot open " + directory_.Path() + "chart.kap", run.diagnostics);
                EXPECT_TRUE(run.variables.empty());
                EXPECT_TRUE(run.saves.empty());
                EXPECT_EQ(0, FakeChart::CountCalls("Tile"));
                EXPECT_EQ(std::vector<std::string>{"Cannot open file"}, run.lines);
                return;
            case Ending::Unplaced:
                EXPECT_EQ(Caption, run.error);
                EXPECT_EQ("Cannot place latitude 49.5, longitude 11 on the chart", run.diagnostics);
                EXPECT_TRUE(run.variables.empty());
                EXPECT_TRUE(run.saves.empty());
                EXPECT_EQ(0, FakeChart::CountCalls("Tile"));
                EXPECT_EQ(std::vector<std::string>{"Cannot place the centre"}, run.lines);
                return;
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
                return;
            case Ending::Picture:
            case Ending::UnmarkedPicture:
                ASSERT_EQ(1u, run.saves.size());
                break;
            case Ending::DegradedPicture:
                // A tile the library did not give is not logged, and every
                // other tile is still copied.
                ASSERT_EQ(1u, run.saves.size());
                EXPECT_EQ(imagetest::Width(good.saves[0].block.data()),
                          imagetest::Width(run.saves[0].block.data()));
                EXPECT_EQ(imagetest::Height(good.saves[0].block.data()),
                          imagetest::Height(run.saves[0].block.data()));
                if (FailedChartCall() == "Tile") {
                    EXPECT_EQ(good.tileCalls, run.tileCalls);
                }
                break;
            case Ending::UnresampledPicture:
                ASSERT_EQ(1u, run.saves.size());
                EXPECT_EQ(Height * 100 / zoom, imagetest::Height(run.saves[0].block.data()));
                break;
            case Ending::NoImage:
                EXPECT_TRUE(run.saves.empty());
                break;
            case Ending::NoPicture:
                ASSERT_EQ(1u, run.saves.size());
                EXPECT_FALSE(run.saves[0].written);
                break;
        }
        // A finished request: every variable is set, whatever became of the
        // picture; what the picture lacks is only that.
        EXPECT_EQ(Names(good.variables), Names(run.variables));
        if (!run.saves.empty()) {
            EXPECT_TRUE(run.saves[0].readable);
        }
        if (FakeLogFile::InjectedCount() == 0) {
            EXPECT_EQ(LinesKept(ending, good), OldLines(run, good));
        }
    }

    std::string JpgPath() const { return directory_.Path() + "view.jpg"; }
    std::string MarkPath() const { return directory_.Path() + "mark.bmp"; }

    CTempDir directory_;
};

TEST_F(RequestFaultTest, EveryFailingCallEndsTheRequestAsARequestMayEnd) {
    for (const int zoom : Zooms) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        const Setting setting{zoom, MarkPath(), JpgPath()};
        // The good run's picture without the mark, for the failures that
        // cost only the mark.
        ResetDoubles();
        std::remove(MarkPath().c_str());
        CTestRequest unmarkedRequest = Request(zoom);
        const Outcome unmarked = RunRequest(unmarkedRequest);
        WriteMark();
        ASSERT_EQ(1u, unmarked.saves.size());

        ResetDoubles();
        CTestRequest goodRequest = Request(zoom);
        const Outcome good = RunRequest(goodRequest);
        ASSERT_EQ(Ending::Picture, good.ending(good, unmarked, zoom));
        ASSERT_FALSE(SamePicture(good.saves[0].block, unmarked.saves[0].block));
        ASSERT_EQ(50u, good.variables.size());
        for (const std::string& line : good.lines) ASSERT_NE(0u, line.rfind("Error", 0)) << line;
        ExpectNothingLeft(good);
        std::vector<int> callCounts;
        for (const Double& fault : Doubles) callCounts.push_back(fault.callCount(goodRequest));

        for (std::size_t d = 0; d < std::size(Doubles); ++d) {
            const Double& fault = Doubles[d];
            SCOPED_TRACE(fault.name);
            ASSERT_GT(callCounts[d], 0);
            for (const Mode mode : {Mode::Transient, Mode::Persistent}) {
                const auto fail = mode == Mode::Transient ? fault.failCallNumber : fault.failCallsFrom;
                if (fail == nullptr) continue;
                SCOPED_TRACE(ModeName(mode));
                const std::vector<std::string> mayLog = fault.lines(setting);
                std::vector<std::string> logged;
                // One run past the last call counted sees no failure: the
                // count was every call.
                for (int failAt = 1; failAt <= callCounts[d] + 1; ++failAt) {
                    SCOPED_TRACE("call " + std::to_string(failAt));
                    ResetDoubles();
                    CTestRequest request = Request(zoom);
                    fail(request, failAt);
                    const Outcome run = RunRequest(request);
                    ExpectNothingLeft(run);
                    const Ending ending = run.ending(good, unmarked, zoom);
                    if (failAt > callCounts[d]) {
                        EXPECT_EQ(0, fault.injectedCount(run));
                        EXPECT_EQ(Ending::Picture, ending);
                        EXPECT_EQ(good.lines, run.lines);
                        break;
                    }
                    if (mode == Mode::Transient) {
                        ASSERT_EQ(1, fault.injectedCount(run));
                    } else {
                        ASSERT_GE(fault.injectedCount(run), 1);
                    }
                    const std::string chartCall = FailedChartCall();
                    SCOPED_TRACE(chartCall.empty() ? "" : "failed chart call: " + chartCall);
                    const std::vector<Ending> endings = fault.endings();
                    if (!Contains(endings, ending)) {
                        ADD_FAILURE() << "ended with " << EndingName(ending);
                        continue;
                    }
                    ExpectEnding(ending, run, good, zoom);
                    // The host was told, in its own words.
                    if (run.raised) continue;
                    if (fault.leavesVariables) {
                        EXPECT_EQ(good.variables, run.variables);
                    }
                    if (fault.alsoExpect != nullptr) fault.alsoExpect(run, good, mode);

                    // One failure, one line: each line the failure adds is
                    // its double's, and none comes twice.
                    const std::vector<std::string> added = NewLines(run, good);
                    if (mode == Mode::Transient) {
                        EXPECT_LE(added.size(), 1u);
                    }
                    for (std::size_t i = 0; i < added.size(); ++i) {
                        EXPECT_TRUE(Contains(mayLog, added[i])) << added[i];
                        EXPECT_EQ(added.end(), std::find(added.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                                         added.end(), added[i]))
                            << "twice: " << added[i];
                        if (!Contains(logged, added[i])) logged.push_back(added[i]);
                    }
                    // A step that lost its block says so.
                    if (ending == Ending::NoImage || ending == Ending::UnresampledPicture ||
                        ending == Ending::NoPicture) {
                        EXPECT_FALSE(added.empty()) << EndingName(ending) << " without a line";
                    }
                }
                // Every line the double's failures can cause was caused.
                std::sort(logged.begin(), logged.end());
                std::vector<std::string> expected = mayLog;
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(expected, logged);
            }
        }
    }
}

}  // namespace
