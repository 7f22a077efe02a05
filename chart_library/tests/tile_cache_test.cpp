// The chart library's cache of finished tiles: which tiles it keeps and
// drops, its bounds, and that a tile served from it is the tile GDAL cut.
#include "tile_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "global_memory.h"
#include "memory_test_mode.h"
#include "planimo.h"
#include "test_charts.h"

namespace {

constexpr std::size_t SmallTile = 12;

std::vector<unsigned char> Filled(unsigned char value) {
    return std::vector<unsigned char>(SmallTile, value);
}

TEST(TileCache, FullCacheKeepsATileCutTwiceInPlaceOfTheLeastRecentlyUsed) {
    CTileCache cache(SmallTile);
    for (int i = 0; i < static_cast<int>(CTileCache::TileLimit); ++i) {
        cache.Insert(i, 1, Filled(static_cast<unsigned char>(i)).data());
    }
    const int fresh = static_cast<int>(CTileCache::TileLimit) + 100;  // not among them
    std::vector<unsigned char> out(SmallTile);
    ASSERT_TRUE(cache.CopyOut(0, 1, out.data()));  // tile 0 is now the most recent
    EXPECT_EQ(Filled(0), out);
    cache.Insert(fresh, 1, Filled(100).data());  // once: turned away
    EXPECT_FALSE(cache.CopyOut(fresh, 1, out.data()));
    EXPECT_TRUE(cache.CopyOut(1, 1, out.data()));
    cache.Insert(1, 2, Filled(101).data());      // another tile turned away
    cache.Insert(fresh, 1, Filled(100).data());  // twice: drops tile 2, now the oldest
    EXPECT_EQ(CTileCache::TileLimit, cache.TileCount());
    EXPECT_FALSE(cache.CopyOut(2, 1, out.data()));
    EXPECT_TRUE(cache.CopyOut(1, 1, out.data()));
    EXPECT_TRUE(cache.CopyOut(0, 1, out.data()));
    ASSERT_TRUE(cache.CopyOut(fresh, 1, out.data()));
    EXPECT_EQ(Filled(100), out);
}

TEST(TileCache, BytesReturnToTheProcessBudgetWhenTheCacheGoes) {
    const std::size_t before = CTileCache::ProcessBytes();
    {
        CTileCache cache(SmallTile);
        cache.Insert(1, 1, Filled(1).data());
        cache.Insert(1, 1, Filled(2).data());  // already held: kept as it was
        EXPECT_EQ(before + SmallTile, CTileCache::ProcessBytes());
    }
    EXPECT_EQ(before, CTileCache::ProcessBytes());
}

TEST(TileCache, ACacheThatGetsNoRoomKeepsNothing) {
    // One cache holding nearly the whole budget leaves no room for another.
    const std::size_t bigTile = CTileCache::ProcessBudgetBytes - 8;
    std::vector<unsigned char> big(bigTile, 7);
    CTileCache hog(bigTile);
    hog.Insert(1, 1, big.data());
    CTileCache other(SmallTile);
    other.Insert(1, 1, Filled(1).data());
    EXPECT_EQ(0u, other.TileCount());
    // The hog itself makes room by dropping its own oldest tile, for a tile
    // cut twice.
    hog.Insert(2, 1, big.data());
    std::vector<unsigned char> out(bigTile);
    EXPECT_FALSE(hog.CopyOut(2, 1, out.data()));
    hog.Insert(2, 1, big.data());
    EXPECT_EQ(1u, hog.TileCount());
    EXPECT_TRUE(hog.CopyOut(2, 1, out.data()));
    EXPECT_FALSE(hog.CopyOut(1, 1, out.data()));
}

TEST(TileCache, TileReadAgainFromAKeptChartIsTheSameBlock) {
    GDALAllRegister();  // the test charts are written through GDAL's MEM driver
    CTempDir directory;
    ChartSpec rgb;
    ChartSpec paletted;
    paletted.bands = 1;
    paletted.palette = true;
    const struct { const char* name; ChartSpec spec; } charts[] = {{"rgb.tif", rgb},
                                                                   {"paletted.tif", paletted}};
    for (const auto& chart : charts) {
        SCOPED_TRACE(chart.name);
        FakeMemory::Reset();
        const std::string path = directory.Path(chart.name);
        WriteChart(path, chart.spec);
        // Tile (3, 3) reaches past the 700 x 500 chart's right and bottom
        // edges: its white part comes from the cache too.
        std::vector<unsigned char> first[2];
        for (int request = 0; request < 2; ++request) {
            PlanimoSetUp(3, 0);
            PlanimoChart handle = 0;
            ChartInfo* info = nullptr;
            ASSERT_EQ(0, PlanimoOpen(path.c_str(), &handle, &info, 1));
            for (int column = 2; column <= 3; ++column) {
                HGLOBAL tile = PlanimoTile(handle, column, 3, 1);
                ASSERT_NE(nullptr, tile);
                const auto* bytes = static_cast<const unsigned char*>(GlobalLock(tile));
                std::vector<unsigned char> copy(bytes, bytes + GlobalSize(tile));
                GlobalUnlock(tile);
                GlobalFree(tile);
                if (request == 0) {
                    first[column - 2] = copy;
                } else {
                    EXPECT_EQ(first[column - 2], copy) << "column " << column;
                }
            }
            PlanimoClose(handle);
        }
        EXPECT_EQ(0, FakeMemory::LiveCount());
        EXPECT_EQ(0, FakeMemory::LockedCount());
    }
}

}  // namespace
