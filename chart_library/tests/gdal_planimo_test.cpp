// The chart library on GDAL as its handles see it: a chart replaced on disk
// is read afresh, and handles of one chart do not disturb each other.
#include "planimo_gdal_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

namespace {

TEST_F(PlanimoGdal, ReplacedChartIsReadAfresh) {
    // Each way of replacing a chart between two requests; the second request
    // must see the new file. A request's tile and conversion also load the
    // kept chart's block cache, which must not leak into the next version.
    enum class Replace { Larger, SameSizeInPlace, RenamedOver, NewWorldFile };
    struct Case { const char* name; Replace how; };
    const Case cases[] = {{"larger", Replace::Larger},
                          {"same size, in place", Replace::SameSizeInPlace},
                          {"renamed over", Replace::RenamedOver},
                          {"new world file", Replace::NewWorldFile}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChartSpec spec;
        if (c.how == Replace::NewWorldFile) {
            spec.driver = "PNG";
            spec.worldFile = true;
        }
        const std::string path = Path(c.how == Replace::NewWorldFile ? "replaced.png" : "replaced.tif");
        WriteChart(path, spec);
        struct stat before;
        ASSERT_EQ(0, stat(path.c_str(), &before));
        const OpenedChart first = Open(path);
        ASSERT_EQ(0, first.result);
        { const CTile tile(first.handle, 1, 1); }
        PixelToGeo(first.info, 0, 0);
        PlanimoClose(first.handle);

        ChartSpec next = spec;
        next.patternShift = 7;
        switch (c.how) {
            case Replace::Larger:
                next.width = 800;
                WriteChart(path, next);
                break;
            case Replace::SameSizeInPlace: {
                WriteChart(path, next);
                // Back to the old modification time: the rewrite must still show.
                const timespec times[2] = {before.st_atim, before.st_mtim};
                utimensat(AT_FDCWD, path.c_str(), times, 0);
                break;
            }
            case Replace::RenamedOver: {
                WriteChart(path + ".new", next);
                const timespec times[2] = {before.st_atim, before.st_mtim};
                utimensat(AT_FDCWD, (path + ".new").c_str(), times, 0);
                ASSERT_EQ(0, std::rename((path + ".new").c_str(), path.c_str()));
                break;
            }
            case Replace::NewWorldFile:
                std::ofstream(Path("replaced.wld"), std::ios::trunc)
                    << "0.001\n0\n0\n-0.001\n30.0005\n39.9995\n";  // pixel centres
                break;
        }
        const OpenedChart second = Open(path);
        ASSERT_EQ(0, second.result);
        const CTile tile(second.handle, 1, 1);
        ASSERT_TRUE(tile.Delivered());
        const ChartConversion origin = PixelToGeo(second.info, 0, 0);
        if (c.how == Replace::NewWorldFile) {
            EXPECT_NEAR(40.0, origin.latitude, 1e-9);
            EXPECT_NEAR(30.0, origin.longitude, 1e-9);
        } else {
            EXPECT_EQ(RgbPattern(5, 3, 7), tile.Pixel(5, 3));
            EXPECT_EQ(next.width, second.info->pixelWidth);
        }
        PlanimoClose(second.handle);
    }
}

TEST_F(PlanimoGdal, HandlesOfOneChartAreIndependent) {
    const OpenedChart first = Open(Path("rgb.tif"));
    const OpenedChart second = Open(Path("rgb.tif"));
    ASSERT_EQ(0, first.result);
    ASSERT_EQ(0, second.result);
    EXPECT_NE(first.handle, second.handle);
    EXPECT_NE(first.info, second.info);
    PlanimoClose(first.handle);
    const CTile tile(second.handle, 1, 2);
    ASSERT_TRUE(tile.Delivered());
    EXPECT_EQ(RgbPattern(3, 241, 0), tile.Pixel(3, 1));
    EXPECT_NEAR(49.999, PixelToGeo(second.info, 0, 1).latitude, 1e-9);
    PlanimoClose(second.handle);
}

}  // namespace
