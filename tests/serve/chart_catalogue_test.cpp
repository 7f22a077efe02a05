// The chart catalogue over the real chart library, on small GeoTIFFs made
// here: which files become charts, under which names, and what it notes
// about the files it leaves out.
#include "chart_catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e_charts.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// 400 x 300 pixels of 0.001 degree from 10 E, 50 N.
const SyntheticChart Small = {ChartColours::Rgb, 400, 300, 4326, {10.0, 0.001, 0, 50.0, 0, -0.001}};

// Keeps the order in which Charts() hands them out and sorts nothing, so a comparison with a
// literal list checks the catalogue's order too.
std::vector<std::string> Names(const CChartCatalogue& catalogue) {
    std::vector<std::string> names;
    for (const ChartEntry& chart : catalogue.Charts()) names.push_back(chart.name);
    return names;
}

// A chart alone in its folder takes the folder's name, so one/only.tif becomes "one"; two in a
// folder get folder and stem, as in "two/b".
TEST(ChartCatalogue, NamesFilesByStemAndFoldersByName) {
    CTempDir root;
    for (const char* folder : {"one", "two", "none", ".hidden"}) fs::create_directory(root.Path(folder));
    WriteSyntheticChart(root.Path("top.tif"), Small);
    WriteSyntheticChart(root.Path("one/only.tif"), Small);
    WriteSyntheticChart(root.Path("two/b.tif"), Small);
    WriteSyntheticChart(root.Path("two/c.TIFF"), Small);
    WriteSyntheticChart(root.Path(".hidden/h.tif"), Small);
    WriteSyntheticChart(root.Path("none/chart.dat"), Small);
    // The text is no bitmap, yet hasWatermark is expected below: the flag follows from the file
    // being there, not from its content.
    std::ofstream(root.Path("one/mark.bmp")) << "not read here";
    std::ofstream(root.Path("README.md")) << "no chart";
    // A chart file the chart library refuses: it says why itself.
    WriteUngeoreferencedPng(root.Path("two/plain.png"));

    CChartCatalogue catalogue;
    std::vector<std::string> notes;
    // Leaving files out is no failure, and the hidden folder, the .dat file and the refused PNG
    // add no note.
    ASSERT_EQ(1, catalogue.Scan(root.Path(), notes));
    EXPECT_EQ((std::vector<std::string>{"one", "top", "two/b", "two/c"}), Names(catalogue));
    EXPECT_EQ(std::vector<std::string>{}, notes);

    const ChartEntry* one = catalogue.Find("one");
    ASSERT_NE(nullptr, one);
    // The catalogue holds the resolved path, so a temporary folder reached through a link would
    // not match without canonical().
    EXPECT_EQ(fs::canonical(root.Path()).string() + "/one/", one->directory);
    EXPECT_EQ("only.tif", one->fileName);
    EXPECT_TRUE(one->hasWatermark);
    EXPECT_FALSE(catalogue.Find("top")->hasWatermark);
    EXPECT_EQ(400, one->description.pixelWidth);
    EXPECT_EQ(300, one->description.pixelHeight);
    // Degrees straight from the geotransform; 1e-9 is far below its 1e-3
    // degree pixels.
    EXPECT_NEAR(50.0, one->description.north, 1e-9);
    // 300 rows of 0.001 degree down from 50.0 give 49.7, and 400 columns from 10.0 give 10.4. The
    // centre is midway: (50.0 + 49.7) / 2 = 49.85.
    EXPECT_NEAR(49.7, one->description.south, 1e-9);
    EXPECT_NEAR(10.4, one->description.east, 1e-9);
    EXPECT_NEAR(10.0, one->description.west, 1e-9);
    EXPECT_NEAR(49.85, one->description.centreLatitude, 1e-9);
    EXPECT_NEAR(10.2, one->description.centreLongitude, 1e-9);
    // Lookup takes the catalogue name only: neither the stem of a chart named after its folder nor
    // a relative path finds anything.
    EXPECT_EQ(nullptr, catalogue.Find("only"));
    EXPECT_EQ(nullptr, catalogue.Find("../one"));
}

TEST(ChartCatalogue, BoundsAreEachChartsRealExtent) {
    // Half the side of the web Mercator square, in metres: 256 pixels of a 128th of it span the
    // whole square.
    const double WebMercatorHalf = 20037508.342789244;
    struct Case {
        const char* file;
        SyntheticChart chart;
        double north, south, east, west, tolerance;
    };
    // North is the larger latitude whichever way the rows run: south-up starts at 49.7 and ends at
    // 49.7 + 300 * 0.001 = 50.0. East may pass 180, as in 170 + 400 * 0.05 = 190, so that it stays
    // above west. The polar chart has the pole in its middle, so its corners alone would miss both
    // 90 N and the full circle of longitudes.
    const Case cases[] = {
        {"world.tif", {ChartColours::Rgb, 360, 180, 4326, {-180.0, 1.0, 0, 90.0, 0, -1.0}}, 90, -90, 180,
         -180, 1e-9},
        {"world-0-360.tif", {ChartColours::Rgb, 360, 180, 4326, {0.0, 1.0, 0, 90.0, 0, -1.0}}, 90, -90,
         360, 0, 1e-9},
        {"web-mercator.tif",
         {ChartColours::Rgb, 256, 256, 3857,
          {-WebMercatorHalf, WebMercatorHalf / 128, 0, WebMercatorHalf, 0, -WebMercatorHalf / 128}},
         85.0511287798, -85.0511287798, 180, -180, 1e-6},
        {"south-up.tif", {ChartColours::Rgb, 400, 300, 4326, {10.0, 0.001, 0, 49.7, 0, 0.001}}, 50.0,
         49.7, 10.4, 10.0, 1e-9},
        {"right-to-left.tif", {ChartColours::Rgb, 400, 300, 4326, {10.4, -0.001, 0, 50.0, 0, -0.001}},
         50.0, 49.7, 10.4, 10.0, 1e-9},
        // Around the north pole, to about 64.4 N at its corners.
        {"polar.tif", {ChartColours::Rgb, 400, 400, 3995, {-2000000.0, 10000.0, 0, 2000000.0, 0, -10000.0}},
         90, 64.386, 180, -180, 0.01},
        // A chart across 180 degrees runs on across it.
        {"antimeridian.tif", {ChartColours::Rgb, 400, 300, 4326, {170.0, 0.05, 0, 50.0, 0, -0.05}}, 50.0,
         35.0, 190.0, 170.0, 1e-9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A new folder and catalogue for each case, so that the only entry is this case's chart.
        CTempDir root;
        WriteSyntheticChart(root.Path(c.file), c.chart);
        CChartCatalogue catalogue;
        std::vector<std::string> notes;
        ASSERT_EQ(1, catalogue.Scan(root.Path(), notes));
        ASSERT_EQ(1u, catalogue.Charts().size());
        const ChartEntry& chart = catalogue.Charts()[0];
        EXPECT_NEAR(c.north, chart.description.north, c.tolerance);
        EXPECT_NEAR(c.south, chart.description.south, c.tolerance);
        EXPECT_NEAR(c.east, chart.description.east, c.tolerance);
        EXPECT_NEAR(c.west, chart.description.west, c.tolerance);
    }
}

TEST(ChartCatalogue, AttributionIsTheFirstLineOfTheCreditsBesideTheChart) {
    struct Case { const char* what; std::string credits; bool link; std::string attribution; };
    // Blank lines before the text are skipped and its ends trimmed. A tab or escape character
    // inside becomes a space, which leaves "[31m" as plain text, and 300 characters are cut to
    // 200.
    const Case cases[] = {
        {"none", "", false, ""},
        {"first line", "\n  Data: someone, CC BY 4.0  \nmore\n", false, "Data: someone, CC BY 4.0"},
        {"control characters", "a\tb\x1b[31mc\r\n", false, "a b [31mc"},
        {"too long", std::string(300, 'x'), false, std::string(200, 'x')},
        {"a link is not read", "Data: elsewhere\n", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTempDir root;
        WriteSyntheticChart(root.Path("a.tif"), Small);
        // Empty credits write no file at all, so the first case covers a chart with nothing beside
        // it.
        if (!c.credits.empty()) {
            const std::string target = c.link ? root.Path("elsewhere.txt") : root.Path("credits.txt");
            // The unnamed stream closes at the end of the statement, so the text is on disk before
            // the scan.
            std::ofstream(target, std::ios::binary) << c.credits;
            if (c.link) fs::create_symlink(target, root.Path("credits.txt"));
        }
        CChartCatalogue catalogue;
        std::vector<std::string> notes;
        ASSERT_EQ(1, catalogue.Scan(root.Path(), notes));
        ASSERT_EQ(1u, catalogue.Charts().size());
        EXPECT_EQ(c.attribution, catalogue.Charts()[0].attribution);
    }
}

TEST(ChartCatalogue, NotesNamesTakenTwiceAndPathsTooLongForTheTag) {
    CTempDir root;
    fs::create_directory(root.Path("harbour"));
    WriteSyntheticChart(root.Path("harbour.tif"), Small);
    // The only chart in its folder, so it would be called "harbour", the name that harbour.tif
    // already has from its stem.
    WriteSyntheticChart(root.Path("harbour/chart.tif"), Small);
    // A sub-folder whose chart's path passes the tag's 255 characters.
    const std::string longFolder(200, 'f');
    fs::create_directory(root.Path(longFolder));
    // 200 + 1 + 60 + 4 = 265 characters even before the root is added, while each single name
    // stays short enough for the file system.
    const std::string longPath = root.Path(longFolder + "/" + std::string(60, 'c') + ".tif");
    WriteSyntheticChart(longPath, Small);

    CChartCatalogue catalogue;
    std::vector<std::string> notes;
    ASSERT_EQ(1, catalogue.Scan(root.Path(), notes));
    EXPECT_EQ(std::vector<std::string>{"harbour"}, Names(catalogue));
    EXPECT_EQ("harbour.tif", catalogue.Find("harbour")->fileName);
    const std::string canonical = fs::canonical(root.Path()).string() + "/";
    // Asserted, because the lines below index both notes. Their order is checked as well: the
    // folder of f's comes before "harbour".
    ASSERT_EQ(2u, notes.size());
    EXPECT_EQ("left out " + canonical + longFolder + "/" + std::string(60, 'c') +
                  ".tif: the tag takes paths of at most 255 characters",
              notes[0]);
    EXPECT_EQ("left out " + canonical + "harbour/chart.tif: the name 'harbour' is taken by " + canonical +
                  "harbour.tif",
              notes[1]);
}

TEST(ChartCatalogue, FolderThatCannotBeReadIsAFailure) {
    CChartCatalogue catalogue;
    std::vector<std::string> notes;
    // A root that cannot be read gives 0, unlike a scan that merely leaves charts out, which still
    // gives 1.
    EXPECT_EQ(0, catalogue.Scan("/nonexistent/charts", notes));
}

}  // namespace
