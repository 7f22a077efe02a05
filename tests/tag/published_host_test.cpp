// A host of the server's published layout, compiled against a stand-in of the
// server's own header and nothing of ours, runs whole requests through the
// tag libraries: the default build, and one built against that same header.
// It implements all sixteen request operations; a call that reaches one the
// tag has no use for (a slot out of place) fails the test, and its
// AttributeExists and Debug answer with garbage above the 16 bits of their
// BOOL, as a callee may, so that a tag reading a wider integer takes every
// absent attribute for present and debug output for on.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdint.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cfx.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string SampleDirectory = TESSERIN_SOURCE_DIR "/samples/charts/puget-sound/";
const char* const TagCaption = "Error occurred in CFX_TESSERIN tag";

class CPublishedException : public CCFXException {
public:
    CPublishedException(std::string error, std::string diagnostics)
        : error_(std::move(error)), diagnostics_(std::move(diagnostics)) {}
    LPCSTR GetError() override { return error_.c_str(); }
    LPCSTR GetDiagnostics() override { return diagnostics_.c_str(); }

private:
    std::string error_;
    std::string diagnostics_;
};

class CPublishedRequest : public CCFXRequest {
public:
    explicit CPublishedRequest(std::map<std::string, std::string> attributes)
        : attributes_(std::move(attributes)) {}

    BOOL AttributeExists(LPCSTR name) override;
    LPCSTR GetAttribute(LPCSTR name) override {
        const auto found = attributes_.find(name);
        if (found != attributes_.end()) return found->second.c_str();
        ADD_FAILURE() << "GetAttribute of the absent attribute " << name;
        return "";
    }
    void SetVariable(LPCSTR name, LPCSTR value) override { variables.emplace_back(name, value); }
    void ThrowException(LPCSTR error, LPCSTR diagnostics) override {
        throw static_cast<CCFXException*>(new CPublishedException(error, diagnostics));
    }
    void ReThrowException(CCFXException* e) override { throw e; }

    CCFXStringSet* GetAttributeList() override { Unexpected("GetAttributeList"); }
    CCFXQuery* GetQuery() override { Unexpected("GetQuery"); }
    LPCSTR GetSetting(LPCSTR) override { Unexpected("GetSetting"); }
    void Write(LPCSTR) override { Unexpected("Write"); }
    CCFXQuery* AddQuery(LPCSTR, CCFXStringSet*) override { Unexpected("AddQuery"); }
    BOOL Debug() override;
    void WriteDebug(LPCSTR text) override { debugLines.emplace_back(text); }
    CCFXStringSet* CreateStringSet() override { Unexpected("CreateStringSet"); }
    void SetCustomData(LPVOID) override { Unexpected("SetCustomData"); }
    LPVOID GetCustomData() override { Unexpected("GetCustomData"); }

    // The full 32-bit answer: the BOOL in the low half, garbage above it.
    uint32_t WideAnswer(LPCSTR name) const {
        return 0x5A5A0000u | (attributes_.count(name) != 0 ? 1u : 0u);
    }
    uint32_t WideDebugAnswer() const {
        ++debugQueries;
        return 0x5A5A0000u | (debugOn ? 1u : 0u);
    }

    bool debugOn = false;
    mutable int debugQueries = 0;
    std::vector<std::string> debugLines;

    std::vector<std::pair<std::string, std::string>> variables;

private:
    [[noreturn]] static void Unexpected(const char* operation) {
        ADD_FAILURE() << "the tag called " << operation;
        throw static_cast<CCFXException*>(
            new CPublishedException("unexpected call", std::string(operation)));
    }

    std::map<std::string, std::string> attributes_;
};

}  // namespace

extern "C" uint32_t PublishedHostWideAnswer(const void* request, LPCSTR name) {
    return static_cast<const CPublishedRequest*>(request)->WideAnswer(name);
}

extern "C" uint32_t PublishedHostWideDebugAnswer(const void* request) {
    return static_cast<const CPublishedRequest*>(request)->WideDebugAnswer();
}

#if defined(__x86_64__)
// Jumps to the helper with this and name untouched, so the caller gets all of
// eax as the helper left it. A C++ body would let the compiler choose what
// the upper bits hold.
__attribute__((naked)) BOOL CPublishedRequest::AttributeExists(LPCSTR) {
    asm("jmp PublishedHostWideAnswer@PLT");
}
__attribute__((naked)) BOOL CPublishedRequest::Debug() {
    asm("jmp PublishedHostWideDebugAnswer@PLT");
}
#else
BOOL CPublishedRequest::AttributeExists(LPCSTR name) {
    return static_cast<BOOL>(PublishedHostWideAnswer(this, name));
}
BOOL CPublishedRequest::Debug() {
    return static_cast<BOOL>(PublishedHostWideDebugAnswer(this));
}
#endif

namespace {

typedef void (*TagEntry)(CCFXRequest*);

struct Outcome {
    bool raised = false;
    std::string error;
    std::string diagnostics;
};

class PublishedHost : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        library_ = dlopen(GetParam(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, library_) << dlerror();
        void* symbol = dlsym(library_, "ProcessTagRequest");
        ASSERT_NE(nullptr, symbol) << GetParam() << " has no ProcessTagRequest";
        entry_ = reinterpret_cast<TagEntry>(reinterpret_cast<uintptr_t>(symbol));
    }

    void TearDown() override {
        if (library_ != nullptr) dlclose(library_);
    }

    std::map<std::string, std::string> ViewAttributes() const {
        return {{"JPGPATH", JpgPath()},      {"DIR", ""},
                {"DIRECTORY", SampleDirectory}, {"FILENAME", "puget-sound.tif"},
                {"LATITUDE", "47.6062"},     {"LONGITUDE", "-122.3321"}};
    }

    std::string JpgPath() const { return outDirectory_.Path("view.jpg"); }

    Outcome Run(CPublishedRequest& request) const {
        Outcome outcome;
        try {
            entry_(&request);
        } catch (CCFXException* exception) {
            std::unique_ptr<CCFXException> owner(exception);
            outcome.raised = true;
            outcome.error = exception->GetError();
            outcome.diagnostics = exception->GetDiagnostics();
        }
        return outcome;
    }

private:
    void* library_ = nullptr;
    TagEntry entry_ = nullptr;
    CTempDir outDirectory_;
};

TEST_P(PublishedHost, ViewOnTheSampleChartSetsEveryVariableAndWritesTheJpeg) {
    // ZOOM, WIDTH and HEIGHT are absent: read wider than 16 bits, the answer
    // for each says present.
    CPublishedRequest request(ViewAttributes());
    const Outcome outcome = Run(request);
    ASSERT_FALSE(outcome.raised) << outcome.error << ": " << outcome.diagnostics;

    ASSERT_EQ(50u, request.variables.size());
    EXPECT_EQ(std::make_pair(std::string("Session.Latitude"), std::string("47.606200")),
              request.variables[0]);
    EXPECT_EQ(std::make_pair(std::string("Session.Longitude"), std::string("-122.332100")),
              request.variables[1]);
    const char* const Prefixes[] = {"X", "Y", "LAT", "LON"};
    for (std::size_t i = 0; i < 48; ++i) {
        EXPECT_EQ(Prefixes[i % 4] + std::to_string(i / 4), request.variables[2 + i].first);
    }

    std::ifstream jpeg(JpgPath(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(jpeg)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 1000u);
    EXPECT_EQ("\xFF\xD8", bytes.substr(0, 2));
}

TEST_P(PublishedHost, MissingAttributeReachesTheHostAsItsException) {
    std::map<std::string, std::string> attributes = ViewAttributes();
    attributes.erase("LONGITUDE");
    CPublishedRequest request(attributes);
    const Outcome outcome = Run(request);
    ASSERT_TRUE(outcome.raised);
    EXPECT_EQ(TagCaption, outcome.error);
    EXPECT_EQ("Missing required LONGITUDE parameter", outcome.diagnostics);
    EXPECT_TRUE(request.variables.empty());
    EXPECT_FALSE(fs::exists(JpgPath()));
}

TEST_P(PublishedHost, ChartThatCannotBeOpenedReachesTheHostAsItsException) {
    std::map<std::string, std::string> attributes = ViewAttributes();
    attributes["FILENAME"] = "no-such-chart.tif";
    CPublishedRequest request(attributes);
    const Outcome outcome = Run(request);
    ASSERT_TRUE(outcome.raised);
    EXPECT_EQ(TagCaption, outcome.error);
    EXPECT_EQ("Cannot open " + SampleDirectory + "no-such-chart.tif", outcome.diagnostics);
    EXPECT_TRUE(request.variables.empty());
    EXPECT_FALSE(fs::exists(JpgPath()));
}

// A polar chart made from the sample's mark, 122 x 40 pixels around the pole:
// no quadratic follows it, and the tag says so in the debug output, through
// Debug and WriteDebug in their slots, when the server's debugging is on.
TEST_P(PublishedHost, CoefficientsThatStrayAreWrittenToTheDebugOutputWhenItIsOn) {
    CTempDir charts;
    const std::string command = "gdal_translate -q -of GTiff -a_srs EPSG:3995 -a_ullr -2000000 2000000 "
                                "2000000 -2000000 '" + SampleDirectory + "mark.bmp' '" +
                                charts.Path("polar.tif") + "'";
    ASSERT_EQ(0, std::system(command.c_str())) << command;
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "debugging on" : "debugging off");
        std::map<std::string, std::string> attributes = ViewAttributes();
        attributes["JPGPATH"] = charts.Path(on ? "on.jpg" : "off.jpg");
        attributes["DIRECTORY"] = charts.Path();
        attributes["FILENAME"] = "polar.tif";
        attributes["LATITUDE"] = "85";
        attributes["LONGITUDE"] = "20";
        CPublishedRequest request(attributes);
        request.debugOn = on;
        const Outcome outcome = Run(request);
        ASSERT_FALSE(outcome.raised) << outcome.error << ": " << outcome.diagnostics;
        EXPECT_EQ(50u, request.variables.size());
        EXPECT_EQ(1, request.debugQueries);
        if (on) {
            ASSERT_EQ(1u, request.debugLines.size());
            EXPECT_NE(std::string::npos,
                      request.debugLines[0].find(" output pixels: the worst error of this picture's coefficients"))
                << request.debugLines[0];
            EXPECT_GT(std::atof(request.debugLines[0].c_str()), 2.0);
        } else {
            EXPECT_TRUE(request.debugLines.empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Libraries, PublishedHost,
                         ::testing::Values(TESSERIN_DEFAULT_TAG_LIBRARY,
                                           TESSERIN_PUBLISHED_HEADER_TAG_LIBRARY),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return param.index == 0 ? std::string("DefaultBuild")
                                                    : std::string("BuiltAgainstThatHeader");
                         });

}  // namespace
