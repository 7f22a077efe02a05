// A refused open in the tag's diagnostic log, over the in-memory log file:
// one line with the path and the reason, both escaped, when the log file
// exists, and none when it does not; the line on stderr either way.
#include "planimo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "fake_log_file.h"
#include "test_charts.h"

namespace {

class PlanimoRefusalLog : public ::testing::Test {
protected:
    void SetUp() override {
        GDALAllRegister();
        FakeLogFile::Reset();
    }

    // Opens path as the tag does, closing it again if it opened; gives what
    // the open printed on stderr.
    static std::string Open(const std::string& path, int& result) {
        PlanimoSetUp(PlanimoSetUpMode, PlanimoSetUpNoOptions);
        PlanimoChart chart = 0;
        ChartInfo* info = nullptr;
        testing::internal::CaptureStderr();
        result = PlanimoOpen(path.c_str(), &chart, &info, PlanimoOpenMode);
        const std::string printed = testing::internal::GetCapturedStderr();
        if (result <= 0) PlanimoClose(chart);
        return printed;
    }

    CTempDir dir_;
};

TEST_F(PlanimoRefusalLog, RefusalsAreLoggedWithTheirPathAndReasonEscaped) {
    FakeLogFile::CreateFile();
    std::ofstream(dir_.Path("a\nb.tif")) << "no chart\n";
    struct Case { std::string path; int result; std::string line; };
    const Case cases[] = {
        {dir_.Path("missing.tif"), 1,
         "Chart refused: '" + dir_.Path("missing.tif") + "' (no file by that name)"},
        {dir_.Path("a\nb.tif"), 1,
         "Chart refused: '" + dir_.Path("a\\nb.tif") + "' (not a raster file of an accepted format)"},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        int result = 0;
        const std::string printed = Open(c.path, result);
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(0u, printed.find("planimo: cannot open chart \"")) << printed;
        expected.push_back(c.line);
    }
    EXPECT_EQ(expected, FakeLogFile::Lines());
    for (const std::string& opened : FakeLogFile::OpenedPaths()) {
        EXPECT_EQ(TESSERIN_TEST_LOG_PATH, opened);
    }
    EXPECT_EQ(0, FakeLogFile::OpenCount());
}

TEST_F(PlanimoRefusalLog, WithoutTheLogFileOnlyStderrHearsOfTheRefusal) {
    int result = 0;
    const std::string printed = Open(dir_.Path("missing.tif"), result);
    EXPECT_EQ(1, result);
    EXPECT_EQ("planimo: cannot open chart \"" + dir_.Path("missing.tif") +
                  "\": no file by that name\n",
              printed);
    EXPECT_FALSE(FakeLogFile::Exists());
    EXPECT_EQ("", FakeLogFile::Contents());
}

TEST_F(PlanimoRefusalLog, AnOpenedChartLogsNothing) {
    FakeLogFile::CreateFile();
    WriteChart(dir_.Path("chart.tif"), ChartSpec{});
    int result = 1;
    EXPECT_EQ("", Open(dir_.Path("chart.tif"), result));
    EXPECT_GE(0, result);
    EXPECT_EQ("", FakeLogFile::Contents());
}

}  // namespace
