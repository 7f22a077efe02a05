// Why the chart library refuses a chart name, as its refusal line says: a
// name with nothing behind it, a file the server may not read, a folder it
// may not search, and what is no regular file, each named for what it is.
#include "planimo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "file_hazards.h"
#include "test_charts.h"

namespace {

// What opening path printed, the chart closed again if it opened; the result
// goes to result.
std::string RefusalOf(const std::string& path, int& result) {
    PlanimoSetUp(3, 0);
    PlanimoChart chart = 0;
    ChartInfo* info = nullptr;
    testing::internal::CaptureStderr();
    result = PlanimoOpen(path.c_str(), &chart, &info, 1);
    const std::string printed = testing::internal::GetCapturedStderr();
    if (result <= 0) PlanimoClose(chart);
    return printed;
}

std::string Line(const std::string& path, const std::string& reason) {
    return "planimo: cannot open chart \"" + path + "\": " + reason + "\n";
}

class ChartPathCheck : public ::testing::Test {
protected:
    void SetUp() override {
        GDALAllRegister();
        // Searchable by anyone, so that only the mode of what is inside
        // refuses it.
        chmod(dir_.Path("").c_str(), 0755);
    }
    std::string Path(const std::string& name) const { return dir_.Path(name); }

    CTempDir dir_;
};

TEST_F(ChartPathCheck, NamesOfNoRegularFileSayWhatIsThere) {
    WriteChart(Path("chart.tif"), ChartSpec{});
    ASSERT_TRUE(hazards::MakeFifo(Path("fifo.tif")));
    hazards::CBoundSocket socket(Path("socket.tif"));
    ASSERT_TRUE(socket.Bound());
    mkdir(Path("folder.tif").c_str(), 0755);
    struct Case { std::string name; std::string reason; };
    const Case cases[] = {
        {"missing.tif", "no file by that name"},
        {"chart.tif/inside.tif", "no file by that name"},
        {"fifo.tif", "not a regular file"},
        {"socket.tif", "not a regular file"},
        {"folder.tif", "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int result = 0;
        std::string printed;
        EXPECT_TRUE(hazards::ReturnsWithoutWaiting([&] { printed = RefusalOf(Path(c.name), result); },
                                                   hazards::FifoRelease(Path(c.name))));
        EXPECT_EQ(1, result);
        EXPECT_EQ(Line(Path(c.name), c.reason), printed);
    }
}

TEST_F(ChartPathCheck, ChartsTheServerMayNotReadAreRefusedForPermission) {
    // An unreadable chart is no "raster of an unknown format", and a chart in
    // a folder the server may not search is there all the same.
    WriteChart(Path("locked.tif"), ChartSpec{});
    chmod(Path("locked.tif").c_str(), 0000);
    mkdir(Path("closed").c_str(), 0755);
    WriteChart(Path("closed/chart.tif"), ChartSpec{});
    chmod(Path("closed").c_str(), 0700);
    const std::string lockedLine = Line(Path("locked.tif"), "permission denied");
    const std::string closedLine = Line(Path("closed/chart.tif"), "permission denied");
    EXPECT_TRUE(hazards::HoldsWithoutPrivilege([&] {
        int lockedResult = 0, closedResult = 0;
        const bool locked = RefusalOf(Path("locked.tif"), lockedResult) == lockedLine;
        const bool closed = RefusalOf(Path("closed/chart.tif"), closedResult) == closedLine;
        return locked && closed && lockedResult == 1 && closedResult == 1;
    }));
}

}  // namespace
