// The pool of idle charts: who gets an idle chart, and how many stay open.
#include "gdal_chart_pool.h"

#include <gtest/gtest.h>

#include "test_charts.h"

namespace {

// The ten small chart files are written once for the suite and shared, so a test takes charts by
// number and must leave the files as they are.
class GdalChartPool : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        GDALAllRegister();
        dir_ = new CTempDir;
        ChartSpec spec;
        spec.width = 8;
        spec.height = 8;
        for (int i = 0; i < 10; ++i) WriteChart(Name(i), spec);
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

    // EXPECT rather than ASSERT, since gtest's fatal checks work only in functions that return
    // void. After a failed open the caller may get null.
    static std::unique_ptr<CGdalChart> OpenChart(int i) {
        std::unique_ptr<CGdalChart> chart;
        std::string reason;
        EXPECT_EQ(ChartOpened, CGdalChart::Open(Name(i), IdentityOf(Name(i)), chart, reason));
        return chart;
    }

    static CTempDir* dir_;
};

CTempDir* GdalChartPool::dir_ = nullptr;

TEST_F(GdalChartPool, IdleChartGoesToOneTakerOfTheSameFileVersion) {
    CGdalChartPool pool(8);
    EXPECT_EQ(nullptr, pool.Take(Name(0), IdentityOf(Name(0))));

    std::unique_ptr<CGdalChart> first = OpenChart(0);
    std::unique_ptr<CGdalChart> second = OpenChart(0);
    // The addresses are noted before the moves, which leave both pointers empty.
    const CGdalChart* firstAddress = first.get();
    const CGdalChart* secondAddress = second.get();
    pool.Give(std::move(first));
    pool.Give(std::move(second));
    pool.Give(OpenChart(1));
    EXPECT_EQ(3u, pool.IdleCount());

    // Two takers of one file get the two charts, never one chart twice.
    std::unique_ptr<CGdalChart> takenA = pool.Take(Name(0), IdentityOf(Name(0)));
    std::unique_ptr<CGdalChart> takenB = pool.Take(Name(0), IdentityOf(Name(0)));
    ASSERT_NE(nullptr, takenA);
    ASSERT_NE(nullptr, takenB);
    EXPECT_NE(takenA.get(), takenB.get());
    EXPECT_TRUE((takenA.get() == firstAddress || takenA.get() == secondAddress) &&
                (takenB.get() == firstAddress || takenB.get() == secondAddress));
    // Both charts of file 0 are out now, so a third request finds nothing; the one idle chart left
    // is that of file 1.
    EXPECT_EQ(nullptr, pool.Take(Name(0), IdentityOf(Name(0))));
    EXPECT_EQ(1u, pool.IdleCount());
}

TEST_F(GdalChartPool, ChartOfAnotherFileVersionIsClosedNotGiven) {
    CGdalChartPool pool(8);
    pool.Give(OpenChart(2));
    pool.Give(OpenChart(2));
    FileIdentity newer = IdentityOf(Name(2));
    // One second on the modification time is enough to make another version. The failed Take also
    // empties the pool of both old charts, so the count falls from 2 to 0.
    newer.modified.tv_sec += 1;
    EXPECT_EQ(nullptr, pool.Take(Name(2), newer));
    EXPECT_EQ(0u, pool.IdleCount());
}

TEST_F(GdalChartPool, LongestIdleIsClosedPastTheLimit) {
    CGdalChartPool pool(8);
    // Ten charts go into eight places: giving chart 8 pushes out chart 0, and giving chart 9
    // pushes out chart 1. Chart 2 is then the oldest one left.
    for (int i = 0; i < 10; ++i) pool.Give(OpenChart(i));
    EXPECT_EQ(8u, pool.IdleCount());
    EXPECT_EQ(nullptr, pool.Take(Name(0), IdentityOf(Name(0))));
    EXPECT_EQ(nullptr, pool.Take(Name(1), IdentityOf(Name(1))));
    EXPECT_NE(nullptr, pool.Take(Name(2), IdentityOf(Name(2))));
    EXPECT_NE(nullptr, pool.Take(Name(9), IdentityOf(Name(9))));
}

}  // namespace
