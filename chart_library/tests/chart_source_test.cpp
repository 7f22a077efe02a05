// A version of a chart file: current until the chart, a side file GDAL read
// with it, or the set of its possible side files changes; and the datasets it
// lends read that version even once the file has been replaced.
#include "chart_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "gdal_chart.h"
#include "test_charts.h"

namespace {

FileIdentity IdentityOf(const std::string& path) {
    FileIdentity identity{};
    bool isRegular = false;
    ReadFileIdentity(path.c_str(), identity, isRegular);
    return identity;
}

std::unique_ptr<CGdalChart> OpenAfresh(const std::string& path) {
    std::unique_ptr<CGdalChart> chart;
    EXPECT_TRUE(CGdalChart::Open(path, IdentityOf(path), chart).IsOk());
    return chart;
}

// A PAM file that moves the chart's georeferencing elsewhere.
void WriteAuxXml(const std::string& path) {
    std::ofstream(path) << "<PAMDataset><GeoTransform>30.0, 0.001, 0.0, 40.0, 0.0, -0.001</GeoTransform>"
                           "</PAMDataset>\n";
}

TEST(ChartSource, VersionStaysCurrentUntilWhatItWasMadeFromChanges) {
    GDALAllRegister();
    struct Case {
        const char* name;
        const char* chart;
        bool worldFile;
        std::function<void(const CTempDir&)> change;
        bool current;  // after the change
    };
    const Case cases[] = {
        {"nothing changes", "a.tif", false, [](const CTempDir&) {}, true},
        {"an unrelated file appears", "a.tif", false,
         [](const CTempDir& dir) { std::ofstream(dir.Path("view-1.jpg")) << "x"; }, true},
        {"a file of a similar name appears", "a.tif", false,
         [](const CTempDir& dir) { std::ofstream(dir.Path("ab.tif.aux.xml")) << "x"; }, true},
        {"an .aux.xml appears", "a.tif", false,
         [](const CTempDir& dir) { WriteAuxXml(dir.Path("a.tif.aux.xml")); }, false},
        {"a world file appears", "a.tif", false,
         [](const CTempDir& dir) { std::ofstream(dir.Path("a.tfw")) << "0.001\n0\n0\n-0.001\n30\n40\n"; }, false},
        {"overviews appear", "a.tif", false,
         [](const CTempDir& dir) { std::ofstream(dir.Path("a.tif.ovr")) << "x"; }, false},
        {"the world file it read changes", "w.png", true,
         [](const CTempDir& dir) {
             std::ofstream(dir.Path("w.wld"), std::ios::trunc) << "0.002\n0\n0\n-0.002\n30\n40\n";
         },
         false},
        {"the world file it read goes", "w.png", true,
         [](const CTempDir& dir) { std::remove(dir.Path("w.wld").c_str()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        ChartSpec spec;
        if (c.worldFile) {
            spec.driver = "PNG";
            spec.worldFile = true;
        }
        const std::string path = dir.Path(c.chart);
        WriteChart(path, spec);
        std::unique_ptr<CGdalChart> chart = OpenAfresh(path);
        ASSERT_NE(nullptr, chart);
        CChartSource& source = *chart->Source();
        EXPECT_EQ(1, source.IsCurrent(IdentityOf(path)));
        c.change(dir);
        EXPECT_EQ(c.current ? 1 : 0, source.IsCurrent(IdentityOf(path)));
        // A second look, after the directory's change was noted, agrees.
        EXPECT_EQ(c.current ? 1 : 0, source.IsCurrent(IdentityOf(path)));
    }
}

TEST(ChartSource, ChartFoundWithAnotherIdentityIsNotCurrent) {
    GDALAllRegister();
    CTempDir dir;
    const std::string path = dir.Path("b.tif");
    WriteChart(path, ChartSpec{});
    std::unique_ptr<CGdalChart> chart = OpenAfresh(path);
    ASSERT_NE(nullptr, chart);
    FileIdentity later = IdentityOf(path);
    later.changedNs += 1;
    EXPECT_EQ(0, chart->Source()->IsCurrent(later));
}

TEST(ChartSource, LentDatasetReadsTheVersionAfterTheFileIsReplaced) {
    GDALAllRegister();
    CTempDir dir;
    const std::string path = dir.Path("c.tif");
    WriteChart(path, ChartSpec{});
    std::unique_ptr<CGdalChart> chart = OpenAfresh(path);
    ASSERT_NE(nullptr, chart);
    ChartSpec next;
    next.patternShift = 9;
    WriteChart(path + ".new", next);
    ASSERT_EQ(0, std::rename((path + ".new").c_str(), path.c_str()));
    CChartSource& source = *chart->Source();
    const auto readsFirstVersion = [](GDALDatasetH dataset) {
        unsigned char pixel[3];
        int bands[3] = {3, 2, 1};
        if (GDALDatasetRasterIO(dataset, GF_Read, 5, 3, 1, 1, pixel, 1, 1, GDT_Byte, 3, bands, 3, 3, 1) !=
            CE_None) {
            return false;
        }
        const auto expected = RgbPattern(5, 3, 0);
        return pixel[0] == expected[0] && pixel[1] == expected[1] && pixel[2] == expected[2];
    };
    // A second reader cannot open the replaced file as this version's: it
    // waits for the version's own dataset and reads the first version too.
    std::atomic<bool> givenBack{false};
    std::atomic<bool> secondSawFirstVersion{false};
    std::atomic<bool> secondCameAfter{false};
    std::thread second;
    {
        CChartSource::CDatasetLoan loan(source);
        ASSERT_NE(nullptr, loan.Get());
        EXPECT_TRUE(readsFirstVersion(loan.Get()));
        second = std::thread([&] {
            CChartSource::CDatasetLoan later(source);
            secondCameAfter = givenBack.load();
            secondSawFirstVersion = later.Get() != nullptr && readsFirstVersion(later.Get());
        });
        // Only gives the second reader the time to reach its wait; what is
        // checked does not depend on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        givenBack = true;
    }
    second.join();
    EXPECT_TRUE(secondCameAfter);
    EXPECT_TRUE(secondSawFirstVersion);
}

}  // namespace
