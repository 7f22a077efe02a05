// The table of open handles: every open handle and its ChartInfo lead to its
// own chart, beyond the first segment of slots too; a closed handle, or the
// ChartInfo of a closed handle, leads nowhere; a reused slot gets a handle
// of its own.
#include "chart_handle_table.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "test_charts.h"

namespace {

// Derives many charts from one small GeoTIFF, so that a test can fill a table without opening a
// file for each. Every test builds its own table: Add gives a handle and a ChartInfo pointer, With
// looks a chart up by either, and Remove gives the chart back. Charts are compared by address, so
// a lookup that reached another chart would show.
class ChartHandleTable : public ::testing::Test {
protected:
    void SetUp() override {
        GDALAllRegister();
        const std::string path = dir_.Path("chart.tif");
        ChartSpec spec;
        spec.width = 16;
        spec.height = 16;
        WriteChart(path, spec);
        // Read after the chart is written, so that Open gets the identity of the finished file.
        FileIdentity identity{};
        bool isRegular = false;
        ReadFileIdentity(path.c_str(), identity, isRegular);
        // A fatal failure here keeps the test body from running, so AnotherChart can rely on
        // first_.
        ASSERT_TRUE(CGdalChart::Open(path, identity, first_).IsOk());
    }

    // One more chart of the same version: a chart costs a copy of the
    // transformation, so many are cheap.
    std::unique_ptr<CGdalChart> AnotherChart() {
        std::unique_ptr<CGdalChart> chart;
        EXPECT_TRUE(CGdalChart::OpenAnother(first_->Source(), chart).IsOk());
        return chart;
    }

    // The serial goes into pixelWidth, so that a ChartInfo handed out by the table can be told
    // from the others.
    static ChartInfo Description(int serial) {
        ChartInfo info{};
        info.pixelWidth = serial;
        return info;
    }

    // Declared before first_ and so destroyed after it: the chart goes before its folder does.
    CTempDir dir_;
    std::unique_ptr<CGdalChart> first_;
};

TEST_F(ChartHandleTable, EveryOpenHandleLeadsToItsOwnChart) {
    CChartHandleTable table;
    constexpr int Count = 600;  // more than one segment of slots
    std::vector<PlanimoChart> handles;
    std::vector<ChartInfo*> infos;
    // Bare addresses, kept because Add empties the unique_ptr it is given.
    std::vector<const CGdalChart*> charts;
    for (int i = 0; i < Count; ++i) {
        std::unique_ptr<CGdalChart> chart = AnotherChart();
        charts.push_back(chart.get());
        ChartInfo* info = nullptr;
        handles.push_back(table.Add(chart, Description(i), info));
        infos.push_back(info);
        ASSERT_NE(0u, handles.back());
        ASSERT_EQ(nullptr, chart);
    }
    EXPECT_EQ(static_cast<std::size_t>(Count), std::set<PlanimoChart>(handles.begin(), handles.end()).size());
    // Runs after all 600 additions, so a ChartInfo pointer given early must still hold once the
    // table has grown.
    for (int i = 0; i < Count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(i, infos[static_cast<std::size_t>(i)]->pixelWidth);
        const CGdalChart* byHandle = nullptr;
        const CGdalChart* byInfo = nullptr;
        EXPECT_TRUE(table.With(handles[static_cast<std::size_t>(i)], [&](CGdalChart& c) { byHandle = &c; }));
        EXPECT_TRUE(table.With(infos[static_cast<std::size_t>(i)], [&](CGdalChart& c) { byInfo = &c; }));
        EXPECT_EQ(charts[static_cast<std::size_t>(i)], byHandle);
        EXPECT_EQ(charts[static_cast<std::size_t>(i)], byInfo);
    }
    // Each chart is destroyed as its comparison ends; from here on the kept addresses must not be
    // followed.
    for (int i = 0; i < Count; ++i) {
        EXPECT_EQ(charts[static_cast<std::size_t>(i)], table.Remove(handles[static_cast<std::size_t>(i)]).get());
    }
    const auto never = [](CGdalChart&) { ADD_FAILURE() << "a closed handle led to a chart"; };
    for (int i = 0; i < Count; ++i) {
        EXPECT_FALSE(table.With(handles[static_cast<std::size_t>(i)], never));
        EXPECT_FALSE(table.With(infos[static_cast<std::size_t>(i)], never));
        EXPECT_EQ(nullptr, table.Remove(handles[static_cast<std::size_t>(i)]));
    }
}

TEST_F(ChartHandleTable, HandlesNeverOpenedOrPointersNotOursLeadNowhere) {
    CChartHandleTable table;
    std::unique_ptr<CGdalChart> chart = AnotherChart();
    ChartInfo* info = nullptr;
    const PlanimoChart handle = table.Add(chart, Description(1), info);
    const auto never = [](CGdalChart&) { ADD_FAILURE() << "led to a chart"; };
    ChartInfo elsewhere{};
    // Zero, the next number, the handle with bit 20 flipped and the highest 32-bit value: each
    // differs from the one open handle.
    const PlanimoChart others[] = {0u, handle + 1, handle ^ (1u << 20), 0xFFFFFFFFu};
    for (PlanimoChart other : others) EXPECT_FALSE(table.With(other, never)) << other;
    EXPECT_FALSE(table.With(&elsewhere, never));
    EXPECT_FALSE(table.With(static_cast<const ChartInfo*>(nullptr), never));
    // Inside a slot, but not at its ChartInfo.
    EXPECT_FALSE(table.With(reinterpret_cast<const ChartInfo*>(reinterpret_cast<const char*>(info) + 4), never));
    // The misses above must have left the open handle usable.
    EXPECT_NE(nullptr, table.Remove(handle));
}

TEST_F(ChartHandleTable, ReusedSlotGetsAHandleOfItsOwn) {
    CChartHandleTable table;
    std::set<PlanimoChart> seen;
    // Removing before the next Add leaves the slot free for reuse, while seen keeps the closed
    // handles, so a repeat from any earlier round is caught.
    for (int round = 0; round < 300; ++round) {
        std::unique_ptr<CGdalChart> chart = AnotherChart();
        ChartInfo* info = nullptr;
        const PlanimoChart handle = table.Add(chart, Description(round), info);
        EXPECT_TRUE(seen.insert(handle).second) << "handle given twice: " << handle;
        EXPECT_NE(nullptr, table.Remove(handle));
    }
}

}  // namespace
