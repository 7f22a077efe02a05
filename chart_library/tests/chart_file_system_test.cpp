// The files GDAL opens for a chart, through the chart library's open: a FIFO
// or a device under a side file's name refuses the chart at once, naming the
// file, instead of holding the request; an over-large side file is refused
// before GDAL reads it; a side file within its budget is read as before.
#include "planimo.h"

#include <gtest/gtest.h>
#include <cpl_string.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "file_hazards.h"
#include "test_charts.h"

namespace {

struct OpenOutcome {
    int result = -99;
    std::string printed;
};

// Opens and closes path through the library; what it returned and printed.
OpenOutcome OpenAndClose(const std::string& path) {
    OpenOutcome outcome;
    PlanimoSetUp(3, 0);
    PlanimoChart chart = 0;
    ChartInfo* info = nullptr;
    testing::internal::CaptureStderr();
    outcome.result = PlanimoOpen(path.c_str(), &chart, &info, 1);
    outcome.printed = testing::internal::GetCapturedStderr();
    if (outcome.result <= 0) PlanimoClose(chart);
    return outcome;
}

// Opens path, releasing whatever a stuck open waits on after a while.
OpenOutcome OpenWithoutWaiting(const std::string& path, const std::string& fifo) {
    OpenOutcome outcome;
    EXPECT_TRUE(hazards::ReturnsWithoutWaiting([&] { outcome = OpenAndClose(path); },
                                               hazards::FifoRelease(fifo)))
        << "the open of " << path << " waited on " << fifo;
    return outcome;
}

class ChartFileSystem : public ::testing::Test {
protected:
    void SetUp() override { GDALAllRegister(); }
    std::string Path(const std::string& name) const { return dir_.Path(name); }

    CTempDir dir_;
};

TEST_F(ChartFileSystem, FifoUnderASideFilesNameRefusesTheChartWithoutWaiting) {
    ChartSpec geotiff;
    geotiff.width = 64;
    geotiff.height = 48;
    // A PNG holds no georeferencing; its world file and .aux.xml do.
    ChartSpec png = geotiff;
    png.driver = "PNG";
    png.worldFile = true;
    struct Case { const char* chart; const char* sideFile; };
    const Case cases[] = {
        {"c.tif", "c.tif.aux.xml"}, {"c.tif", "c.tif.ovr"}, {"c.tif", "c.tif.msk"},
        {"c.tif", "c.aux"},         {"p.png", "p.pgw"},
        {"p.png", "p.png.aux.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sideFile);
        CTempDir dir;
        WriteChart(dir.Path(c.chart), std::string(c.chart) == "p.png" ? png : geotiff);
        unlink(dir.Path(c.sideFile).c_str());
        ASSERT_TRUE(hazards::MakeFifo(dir.Path(c.sideFile)));
        const OpenOutcome outcome = OpenWithoutWaiting(dir.Path(c.chart), dir.Path(c.sideFile));
        EXPECT_EQ(4, outcome.result);
        EXPECT_EQ("planimo: cannot open chart \"" + dir.Path(c.chart) + "\": side file " +
                      dir.Path(c.sideFile) + " is not a regular file\n",
                  outcome.printed);
    }
}

TEST_F(ChartFileSystem, DeviceUnderASideFilesNameIsNotRead) {
    // /dev/zero would give bytes without end.
    ChartSpec spec;
    spec.width = 64;
    spec.height = 48;
    WriteChart(Path("c.tif"), spec);
    ASSERT_EQ(0, symlink("/dev/zero", Path("c.tif.aux.xml").c_str()));
    const OpenOutcome outcome = OpenAndClose(Path("c.tif"));
    EXPECT_EQ(4, outcome.result);
    EXPECT_EQ("planimo: cannot open chart \"" + Path("c.tif") + "\": side file " +
                  Path("c.tif.aux.xml") + " is not a regular file\n",
              outcome.printed);
}

TEST_F(ChartFileSystem, SideFileOverItsBudgetIsRefusedUnread) {
    // Sparse files: their size is all that is claimed, nothing is written.
    // Overviews are read a block at a time, like the chart, and may be large.
    ChartSpec spec;
    spec.width = 64;
    spec.height = 48;
    struct Case { const char* name; std::uint64_t bytes; int result; };
    const Case cases[] = {
        {"c.tif.aux.xml", 16u << 20, 0},
        {"c.tif.aux.xml", (16u << 20) + 1, 4},
        {"c.tif.aux.xml", std::uint64_t{3} << 30, 4},
        {"c.tif.ovr", std::uint64_t{3} << 30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.bytes));
        CTempDir dir;
        WriteChart(dir.Path("c.tif"), spec);
        std::ofstream(dir.Path(c.name)) << "<PAMDataset></PAMDataset>";
        ASSERT_EQ(0, truncate(dir.Path(c.name).c_str(), static_cast<off_t>(c.bytes)));
        const OpenOutcome outcome = OpenAndClose(dir.Path("c.tif"));
        EXPECT_EQ(c.result, outcome.result);
        if (c.result != 0) {
            EXPECT_EQ("planimo: cannot open chart \"" + dir.Path("c.tif") + "\": side file " +
                          dir.Path(c.name) + " is larger than the 16 MiB a side file may be\n",
                      outcome.printed);
        }
    }
}

TEST_F(ChartFileSystem, SideFilesWithinTheirBudgetStillGeoreferenceTheChart) {
    // A PNG, relative to the working directory, whose only georeferencing is
    // its world file and its coordinate system in .aux.xml.
    ChartSpec png;
    png.driver = "PNG";
    png.worldFile = true;
    png.width = 64;
    png.height = 48;
    WriteChart(Path("p.png"), png);
    char* previous = getcwd(nullptr, 0);
    ASSERT_EQ(0, chdir(Path("").c_str()));
    PlanimoSetUp(3, 0);
    PlanimoChart chart = 0;
    ChartInfo* info = nullptr;
    EXPECT_EQ(0, PlanimoOpen("p.png", &chart, &info, 1));
    ChartConversion corner{0.0, 0.0, 48.0, 64.0};
    PlanimoPixelToGeo(&corner, info, 1);
    EXPECT_NEAR(50.0 - 0.048, corner.latitude, 1e-9);
    EXPECT_NEAR(10.0 + 0.064, corner.longitude, 1e-9);
    PlanimoClose(chart);
    ASSERT_EQ(0, chdir(previous));
    free(previous);
}

}  // namespace
