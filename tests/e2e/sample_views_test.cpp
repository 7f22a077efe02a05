// The views of the sample chart that the Windows build's tests expect of the
// shipped libraries (tests/win32/data/): the shipped libtesserin.so, over
// libplanimo.so on Debian's GDAL and PROJ, run through the command-line host,
// gives these page variables exactly and pictures that decode to the ones
// kept there. The Windows tests hold TESSERIN.dll over the shipped
// PLANIMO.dll (GDAL and PROJ cross-built from Debian's sources and linked
// in) to the same files, so a change on either side shows.
//
// TESSERIN_WRITE_SAMPLE_VIEWS=1 in the environment writes the files anew
// from this build instead of checking them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "e2e_charts.h"
#include "run_program.h"
#include "sample_views.h"

namespace {

const std::string Program = TESSERIN_BINARY_DIR "/bin/tesserin";
const std::string TagLibrary = TESSERIN_BINARY_DIR "/lib/libtesserin.so";
const std::string SampleDirectory = TESSERIN_SOURCE_DIR "/samples/charts/puget-sound/";
const std::string DataDir = TESSERIN_SOURCE_DIR "/tests/win32/data/";

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

TEST(SampleViews, LinuxBuildGivesTheViewsTheWindowsTestsExpect) {
    if (!std::filesystem::exists(TagLibrary)) GTEST_SKIP() << "libtesserin.so was not built";
    const bool write = std::getenv("TESSERIN_WRITE_SAMPLE_VIEWS") != nullptr;
    for (const SampleView& view : SampleViews) {
        SCOPED_TRACE(view.name);
        const std::string jpgPath = TESSERIN_BINARY_DIR "/" + std::string(view.name) + ".jpg";
        std::remove(jpgPath.c_str());
        const ProgramRun run = RunProgram(
            {Program, "--lib", TagLibrary, "JPGPATH=" + jpgPath, "DIR=" + std::string(view.pan),
             "DIRECTORY=" + SampleDirectory, "FILENAME=puget-sound.tif",
             "LATITUDE=" + std::string(SampleLatitude), "LONGITUDE=" + std::string(SampleLongitude),
             "ZOOM=" + std::to_string(view.zoom), "WIDTH=" + std::string(SampleWidth),
             "HEIGHT=" + std::string(SampleHeight)});
        ASSERT_EQ(0, run.exitCode) << run.err;

        const std::string stem = DataDir + view.name;
        if (write) {
            std::ofstream(stem + ".txt", std::ios::binary) << run.out;
            std::ofstream(stem + ".jpg", std::ios::binary) << ReadFile(jpgPath);
            continue;
        }
        EXPECT_EQ(ReadFile(stem + ".txt"), run.out);
        const RgbImage picture = DecodeJpegFile(jpgPath);
        const RgbImage expected = DecodeJpegFile(stem + ".jpg");
        ASSERT_EQ(expected.width, picture.width);
        ASSERT_EQ(expected.height, picture.height);
        // The same encoder from the same picture: equal but for a change of
        // the library's version.
        EXPECT_GE(Psnr(expected, picture, 0, 0, picture.width, picture.height), 50.0);
    }
}

}  // namespace
