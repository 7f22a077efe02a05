// The pool of idle charts and of the current version of each chart file:
// who gets an idle chart, how many stay open, and when a version is dropped.
#include "gdal_chart_pool.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_charts.h"

namespace {

class GdalChartPool : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        GDALAllRegister();
        dir_ = new CTempDir;
        ChartSpec spec;
        spec.width = 8;
        spec.height = 8;
        for (int i = 0; i < 6; ++i) WriteChart(Name(i), spec);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    static std::string Name(int i) { return dir_->Path("chart" + std::to_string(i) + ".tif"); }

    static FileIdentity IdentityOf(const std::string& name) {
        FileIdentity identity{};
        bool isRegular = false;
        ReadFileIdentity(name.c_str(), identity, isRegular);
        return identity;
    }

    // What the library does for a request: an idle chart, or one more of
    // the current version, or a chart opened afresh.
    static std::unique_ptr<CGdalChart> OpenThroughPool(CGdalChartPool& pool, int i) {
        std::shared_ptr<CChartSource> source;
        std::unique_ptr<CGdalChart> chart = pool.Take(Name(i), IdentityOf(Name(i)), source);
        if (chart != nullptr) return chart;
        if (source == nullptr || !CGdalChart::OpenAnother(source, chart).IsOk()) {
            EXPECT_TRUE(CGdalChart::Open(Name(i), IdentityOf(Name(i)), chart).IsOk());
        }
        pool.Opened(*chart);
        return chart;
    }

    static CTempDir* dir_;
};

CTempDir* GdalChartPool::dir_ = nullptr;

TEST_F(GdalChartPool, IdleChartGoesToOneTakerAndOthersOpenFromTheSameVersion) {
    CGdalChartPool pool(8, 8);
    std::shared_ptr<CChartSource> source;
    EXPECT_EQ(nullptr, pool.Take(Name(0), IdentityOf(Name(0)), source));
    EXPECT_EQ(nullptr, source);

    std::unique_ptr<CGdalChart> first = OpenThroughPool(pool, 0);
    std::unique_ptr<CGdalChart> second = OpenThroughPool(pool, 0);
    // Opened while the first was in use: one more chart of its version.
    EXPECT_EQ(first->Source(), second->Source());
    const CGdalChart* addresses[2] = {first.get(), second.get()};
    pool.Give(std::move(first));
    pool.Give(std::move(second));
    EXPECT_EQ(2u, pool.IdleCount());

    // Two takers get the two charts, never one chart twice; a third gets the
    // version to open its own from.
    std::unique_ptr<CGdalChart> takenA = pool.Take(Name(0), IdentityOf(Name(0)), source);
    std::unique_ptr<CGdalChart> takenB = pool.Take(Name(0), IdentityOf(Name(0)), source);
    ASSERT_NE(nullptr, takenA);
    ASSERT_NE(nullptr, takenB);
    EXPECT_NE(takenA.get(), takenB.get());
    for (const CGdalChart* taken : {takenA.get(), takenB.get()}) {
        EXPECT_TRUE(taken == addresses[0] || taken == addresses[1]);
    }
    EXPECT_EQ(nullptr, pool.Take(Name(0), IdentityOf(Name(0)), source));
    EXPECT_EQ(takenA->Source(), source);
    EXPECT_EQ(0u, pool.IdleCount());
}

TEST_F(GdalChartPool, FileKeepsAsManyIdleChartsAsItHadInUseAtOnce) {
    CGdalChartPool pool(16, 8);
    // One at a time: one idle chart is enough.
    for (int request = 0; request < 3; ++request) pool.Give(OpenThroughPool(pool, 1));
    EXPECT_EQ(1u, pool.IdleCount());
    // Five at once: five stay, and stay after requests one at a time again.
    std::vector<std::unique_ptr<CGdalChart>> inUse;
    for (int i = 0; i < 5; ++i) inUse.push_back(OpenThroughPool(pool, 1));
    for (auto& chart : inUse) pool.Give(std::move(chart));
    EXPECT_EQ(5u, pool.IdleCount());
    for (int request = 0; request < 3; ++request) pool.Give(OpenThroughPool(pool, 1));
    EXPECT_EQ(5u, pool.IdleCount());
}

TEST_F(GdalChartPool, VersionOfAnotherFileIdentityIsDroppedWithItsIdleCharts) {
    CGdalChartPool pool(8, 8);
    std::unique_ptr<CGdalChart> a = OpenThroughPool(pool, 2);
    std::unique_ptr<CGdalChart> b = OpenThroughPool(pool, 2);
    pool.Give(std::move(a));
    FileIdentity newer = IdentityOf(Name(2));
    newer.modifiedNs += 1000000000;
    std::shared_ptr<CChartSource> source;
    EXPECT_EQ(nullptr, pool.Take(Name(2), newer, source));
    EXPECT_EQ(nullptr, source);
    EXPECT_EQ(0u, pool.IdleCount());
    // The chart still in use is closed when it comes back, not kept.
    pool.Give(std::move(b));
    EXPECT_EQ(0u, pool.IdleCount());
}

TEST_F(GdalChartPool, PastTheBudgetTheFileUsedLongestAgoLosesItsIdleChart) {
    CGdalChartPool pool(3, 8);
    for (int i = 0; i < 5; ++i) pool.Give(OpenThroughPool(pool, i));
    EXPECT_EQ(3u, pool.IdleCount());
    std::shared_ptr<CChartSource> source;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(nullptr, pool.Take(Name(i), IdentityOf(Name(i)), source));
        // Its version is still kept: a chart opens from it.
        EXPECT_NE(nullptr, source);
    }
    for (int i = 2; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(nullptr, pool.Take(Name(i), IdentityOf(Name(i)), source));
    }
}

TEST_F(GdalChartPool, PastTheFileLimitTheFileUsedLongestAgoIsForgotten) {
    CGdalChartPool pool(8, 2);
    std::unique_ptr<CGdalChart> held = OpenThroughPool(pool, 0);  // in use: never forgotten
    pool.Give(OpenThroughPool(pool, 1));
    pool.Give(OpenThroughPool(pool, 2));
    EXPECT_EQ(2u, pool.FileCount());
    std::shared_ptr<CChartSource> source;
    EXPECT_EQ(nullptr, pool.Take(Name(1), IdentityOf(Name(1)), source));
    EXPECT_EQ(nullptr, source);
    EXPECT_NE(nullptr, pool.Take(Name(2), IdentityOf(Name(2)), source));
    pool.Give(std::move(held));
    EXPECT_NE(nullptr, pool.Take(Name(0), IdentityOf(Name(0)), source));
}

}  // namespace
