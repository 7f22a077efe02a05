// The views of the synthetic chart that the Windows build's tests expect
// (tests/win32/data/): the Linux build, the core over the test chart library
// with the real JPEG library, gives these page variables exactly and a
// picture that decodes to the one kept there. The Windows tests hold
// TESSERIN.dll over the same chart library to the same files, so both builds
// give the same.
//
// TESSERIN_WRITE_SYNTHETIC_VIEWS=1 in the environment writes the files anew
// from this build instead of checking them.
#include "process_tag_request.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e_charts.h"
#include "fake_log_file.h"
#include "fake_planimo.h"
#include "memory_test_mode.h"
#include "table_request.h"

namespace {

const std::string DataDir = TESSERIN_SOURCE_DIR "/tests/win32/data/";

// The views: the request of tests/win32/msvc_host/ for each zoom.
CTableRequest ViewRequest(int zoom, const std::string& jpgPath) {
    return CTableRequest({{"JPGPATH", jpgPath},
                          {"DIR", "SouthEast"},
                          {"DIRECTORY", DataDir},
                          {"FILENAME", "synthetic.chart"},
                          {"LATITUDE", "49.5"},
                          {"LONGITUDE", "11"},
                          {"ZOOM", std::to_string(zoom)},
                          {"WIDTH", "250"},
                          {"HEIGHT", "200"}});
}

std::string VariablesText(const CTableRequest& request) {
    std::string text;
    for (const CTableRequest::Entry& variable : request.Variables()) {
        text += variable.first + "=" + variable.second + "\n";
    }
    return text;
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

TEST(SyntheticViews, LinuxBuildGivesTheViewsTheWindowsTestsExpect) {
    const bool write = std::getenv("TESSERIN_WRITE_SYNTHETIC_VIEWS") != nullptr;
    for (int zoom : {50, 100, 200}) {
        SCOPED_TRACE(zoom);
        FakeMemory::Reset();
        FakeChart::Reset();
        FakeLogFile::Reset();
        const std::string stem = "synthetic-view-z" + std::to_string(zoom);
        const std::string jpgPath = TESSERIN_BINARY_DIR "/" + stem + ".jpg";
        std::remove(jpgPath.c_str());
        CTableRequest request = ViewRequest(zoom, jpgPath);
        ProcessTagRequest(&request);
        ASSERT_EQ(50u, request.Variables().size());
        EXPECT_EQ(0, FakeMemory::LiveCount());

        if (write) {
            std::ofstream(DataDir + stem + ".txt", std::ios::binary) << VariablesText(request);
            std::ofstream(DataDir + stem + ".jpg", std::ios::binary) << ReadFile(jpgPath);
            continue;
        }
        EXPECT_EQ(ReadFile(DataDir + stem + ".txt"), VariablesText(request));
        const RgbImage picture = DecodeJpegFile(jpgPath);
        const RgbImage expected = DecodeJpegFile(DataDir + stem + ".jpg");
        ASSERT_EQ(expected.width, picture.width);
        ASSERT_EQ(expected.height, picture.height);
        // The same encoder from the same picture: equal but for a change of
        // the library's version.
        EXPECT_GE(Psnr(expected, picture, 0, 0, picture.width, picture.height), 50.0);
    }
}

}  // namespace
