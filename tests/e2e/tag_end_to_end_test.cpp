// The shipped tag, libtesserin.so, run through the command-line host on small
// GeoTIFFs made here and on the sample chart, and judged from outside: the
// decoded JPEG against the chart's own pixels, the exported coefficients and
// the pan against GDAL's transformer, and the charts that must be refused.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "e2e_charts.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string Program = TESSERIN_BINARY_DIR "/bin/tesserin";
const std::string TagLibrary = TESSERIN_BINARY_DIR "/lib/libtesserin.so";
const std::string SampleDirectory = TESSERIN_SOURCE_DIR "/samples/charts/puget-sound/";

// JPEG at quality 60 with 4:2:0 chroma keeps these synthetic charts, whose
// position-telling waves are in brightness (periods of 16 to 32 pixels) and
// whose colour varies slowly, at 35.7 to 44 dB at every zoom. A reference
// that is wrong in any way (another window, a missing resampling, a flipped
// row order) falls far below 32 dB. A window one chart pixel off comes
// closest: at least 4 dB below the right one (the paletted chart, whose
// index steps every 2 pixels, has the smallest gap), so the right window
// must also beat each one-pixel shift by 2 dB.
const double SyntheticPsnrFloor = 32.0;
const double AlignmentMargin = 2.0;
// The real chart has one-pixel coastlines and lettering, which quality 60
// blurs: the Seattle view decodes at about 30 dB against the chart with the
// watermark blended in, and a window one pixel off scores about 20 dB.
const double SampleChartPsnrFloor = 26.0;

struct ChartCase {
    const char* name;
    SyntheticChart chart;
};

const ChartCase Charts[] = {
    {"rgb.tif", {ChartColours::Rgb, 800, 640, 4326, {-122.6, 0.0005, 0, 47.8, 0, -0.0004}}},
    {"paletted.tif", {ChartColours::Paletted, 600, 500, 4326, {10.0, 0.001, 0, 50.0, 0, -0.0007}}},
    // 701 x 517 is no multiple of any tile size, so the last tile column and
    // row are partial.
    {"grey.tif", {ChartColours::Grey, 701, 517, 4326, {-3.0, 0.0008, 0, 56.0, 0, -0.0005}}},
    {"mercator.tif", {ChartColours::Rgb, 800, 640, 3395, {-13650000.0, 40.0, 0, 6050000.0, 0, -40.0}}},
};

// Charts of every shape the tag must show right, each with the chart pixels
// to centre views on: away from the edges, and across an edge, a wrap or a
// pole where the chart has one.
const double WebMercatorHalf = 20037508.342789244;
struct GeometryCase {
    const char* name;
    SyntheticChart chart;
    bool wrapsAround;
    std::vector<std::pair<double, double>> centres;
};
const GeometryCase Geometries[] = {
    {"world.tif", {ChartColours::Rgb, 720, 360, 4326, {-180.0, 0.5, 0, 90.0, 0, -0.5}}, true,
     {{360.3, 160.4}, {700.3, 160.4}, {160.3, 120.4}, {20.3, 200.4}}},
    {"world-0-360.tif", {ChartColours::Rgb, 720, 360, 4326, {0.0, 0.5, 0, 90.0, 0, -0.5}}, true,
     {{360.3, 160.4}, {10.3, 160.4}, {710.3, 200.4}}},
    {"web-mercator.tif",
     {ChartColours::Rgb, 800, 800, 3857,
      {-WebMercatorHalf, 2 * WebMercatorHalf / 800, 0, WebMercatorHalf, 0, -2 * WebMercatorHalf / 800}},
     true, {{733.3, 377.7}, {790.3, 300.4}, {400.3, 380.4}}},
    {"south-up.tif", {ChartColours::Rgb, 600, 500, 4326, {10.0, 0.001, 0, 49.6, 0, 0.0008}}, false,
     {{300.3, 250.4}, {40.3, 30.4}}},
    {"right-to-left.tif", {ChartColours::Rgb, 600, 500, 4326, {10.6, -0.001, 0, 50.0, 0, -0.0008}},
     false, {{300.3, 250.4}, {560.3, 470.4}}},
    // Arctic polar stereographic, 5 km pixels, the pole at the chart's middle.
    {"polar.tif", {ChartColours::Rgb, 800, 800, 3995, {-2000000.0, 5000.0, 0, 2000000.0, 0, -5000.0}},
     false, {{400.3, 400.4}, {400.3, 100.4}, {700.3, 420.4}}},
    // The same projection south of the pole, 2.5 km pixels: parallels bow
    // far above the chart's top corners.
    {"polar-sector.tif",
     {ChartColours::Rgb, 800, 640, 3995, {-1000000.0, 2500.0, 0, -500000.0, 0, -2500.0}}, false,
     {{400.3, 100.4}, {400.3, 400.4}, {20.3, 600.4}}},
};

typedef std::map<std::string, std::string> Variables;

Variables ParseVariables(const std::string& out) {
    Variables variables;
    std::string::size_type start = 0;
    while (start < out.size()) {
        std::string::size_type end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(start, end - start);
        const std::string::size_type equals = line.find('=');
        if (equals != std::string::npos) variables[line.substr(0, equals)] = line.substr(equals + 1);
        start = end + 1;
    }
    return variables;
}

std::string Degrees(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.12f", value);
    return text;
}

// The chart library may write a line of its own on stderr before the host's
// error line; the host's line is the last.
std::string LastLine(const std::string& text) {
    if (text.empty()) return text;
    const std::string::size_type end = text.back() == '\n' ? text.size() - 1 : text.size();
    const std::string::size_type start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1);
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The page's quadratic: c0 + c1 u + c2 v + c3 u^2 + c4 u v + c5 v^2 with the
// coefficients of the variables PREFIX0 to PREFIX5.
double EvaluateQuadratic(const Variables& variables, const std::string& prefix, double u, double v) {
    double c[6];
    for (int i = 0; i < 6; ++i) c[i] = std::atof(variables.at(prefix + std::to_string(i)).c_str());
    return c[0] + c[1] * u + c[2] * v + c[3] * u * u + c[4] * u * v + c[5] * v * v;
}

class TagEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!fs::exists(TagLibrary)) return;
        folder_ = new CTempDir;
        directory_ = folder_->Path();
        for (const ChartCase& c : Charts) WriteSyntheticChart(directory_ + c.name, c.chart);
        for (const GeometryCase& c : Geometries) WriteSyntheticChart(directory_ + c.name, c.chart);
    }

    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
        directory_.clear();
    }

    void SetUp() override {
        if (!fs::exists(TagLibrary)) GTEST_SKIP() << "libtesserin.so was not built: " << TagLibrary;
    }

    static std::string NewJpegPath() {
        static int serial = 0;
        return directory_ + "view-" + std::to_string(++serial) + ".jpg";
    }

    static ProgramRun RunTag(const std::vector<std::string>& attributes) {
        std::vector<std::string> arguments = {Program, "--lib", TagLibrary};
        arguments.insert(arguments.end(), attributes.begin(), attributes.end());
        return RunProgram(arguments);
    }

    // The tag's view of the chart in directory + file centred on chart pixel
    // (cx, cy), whose fractions keep every truncation of the window clear of
    // a whole number.
    static ProgramRun RunView(const std::string& directory, const std::string& file, double cx,
                              double cy, int zoom, int width, int height, const std::string& jpegPath,
                              const std::string& pan = "") {
        const CChartGeoreference georeference(directory + file);
        double latitude = 0, longitude = 0;
        georeference.PixelToGeo(cx, cy, latitude, longitude);
        return RunTag({"JPGPATH=" + jpegPath, "DIR=" + pan, "DIRECTORY=" + directory, "FILENAME=" + file,
                       "LATITUDE=" + Degrees(latitude), "LONGITUDE=" + Degrees(longitude),
                       "ZOOM=" + std::to_string(zoom), "WIDTH=" + std::to_string(width),
                       "HEIGHT=" + std::to_string(height)});
    }

    // What the picture must show: the chart's own pixels of the window of
    // width x height output pixels centred on (cx, cy), resampled for the
    // zoom, shifted by (shiftX, shiftY) chart pixels to show what a window
    // one pixel off would score.
    static RgbImage ExpectedView(const std::string& path, double cx, double cy, int zoom, int width,
                                 int height, int shiftX = 0, int shiftY = 0, bool anywhere = false,
                                 bool wrapsAround = false) {
        const int renderWidth = width * 100 / zoom, renderHeight = height * 100 / zoom;
        const int x0 = static_cast<int>(std::floor(cx - renderWidth / 2)) + shiftX;
        const int y0 = static_cast<int>(std::floor(cy - renderHeight / 2)) + shiftY;
        const RgbImage window =
            anywhere ? ReadChartWindowAnywhere(path, x0, y0, renderWidth, renderHeight, wrapsAround)
                     : ReadChartWindow(path, x0, y0, renderWidth, renderHeight);
        if (zoom == 50) return HalveImage(window);
        if (zoom == 200) return DoubleImage(window);
        return window;
    }

    // The picture must match the expected view well, and better than the
    // same view taken one chart pixel off in any direction.
    static void ExpectPictureShowsView(const std::string& jpegPath, const std::string& chartPath,
                                       double cx, double cy, int zoom, int width, int height,
                                       bool anywhere = false, bool wrapsAround = false) {
        const RgbImage picture = DecodeJpegFile(jpegPath);
        ASSERT_EQ(width, picture.width);
        ASSERT_EQ(height, picture.height);
        const double psnr = Psnr(picture,
                                 ExpectedView(chartPath, cx, cy, zoom, width, height, 0, 0, anywhere,
                                              wrapsAround),
                                 0, 0, width, height);
        EXPECT_GT(psnr, SyntheticPsnrFloor);
        const int shifts[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto& shift : shifts) {
            const double off = Psnr(picture, ExpectedView(chartPath, cx, cy, zoom, width, height,
                                                          shift[0], shift[1], anywhere, wrapsAround),
                                    0, 0, width, height);
            EXPECT_GT(psnr, off + AlignmentMargin)
                << "a window off by (" << shift[0] << ", " << shift[1] << ") scores " << off;
        }
    }

    static CTempDir* folder_;
    static std::string directory_;
};

CTempDir* TagEndToEnd::folder_ = nullptr;
std::string TagEndToEnd::directory_;

TEST_F(TagEndToEnd, PictureIsTheChartsOwnWindowAtEachZoom) {
    struct Centre { const char* name; double cx; double cy; };
    // The grey chart's view crosses its tile columns and rows and reaches
    // into the partial last ones.
    const Centre centres[] = {{"rgb.tif", 400.3, 320.4}, {"paletted.tif", 300.3, 250.4},
                              {"grey.tif", 480.3, 340.4}, {"mercator.tif", 400.3, 320.4}};
    for (const Centre& centre : centres) {
        for (int zoom : {50, 100, 200}) {
            SCOPED_TRACE(std::string(centre.name) + " zoom " + std::to_string(zoom));
            const std::string jpegPath = NewJpegPath();
            const ProgramRun run = RunView(directory_, centre.name, centre.cx, centre.cy, zoom, 200, 160,
                                           jpegPath);
            ASSERT_EQ(0, run.exitCode) << run.err;
            ExpectPictureShowsView(jpegPath, directory_ + centre.name, centre.cx, centre.cy, zoom, 200, 160);
        }
    }
}

TEST_F(TagEndToEnd, ChartAcrossTheAntimeridianShowsItsCentre) {
    // Mercator about 150 E, 4 km pixels, 167.97 E to 156.10 W; the view
    // centred at 49.65 N, 177 W reaches across 180 degrees.
    const SyntheticChart chart{ChartColours::Rgb, 1000, 600, 3832,
                               {2000000.0, 4000.0, 0, 7600000.0, 0, -4000.0}};
    WriteSyntheticChart(directory_ + "antimeridian.tif", chart);
    for (int zoom : {50, 100, 200}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        const std::string jpegPath = NewJpegPath();
        const ProgramRun run =
            RunView(directory_, "antimeridian.tif", 418.3, 300.4, zoom, 200, 160, jpegPath);
        ASSERT_EQ(0, run.exitCode) << run.err;
        ExpectPictureShowsView(jpegPath, directory_ + "antimeridian.tif", 418.3, 300.4, zoom, 200,
                               160);
    }
}

// The longitude whole turns away from longitude that lies within half a turn
// of reference.
double Near(double longitude, double reference) {
    return reference + std::remainder(longitude - reference, 360.0);
}

// The figure of the tag's debug line on a picture whose coefficients stray
// from the chart, or -1 when it wrote none.
double ReportedFitError(const std::string& err) {
    const std::string prefix = "tesserin: debug: ";
    const std::string::size_type at = err.find(prefix);
    if (at == std::string::npos) return -1;
    return std::atof(err.c_str() + at + prefix.size());
}

// The worst distance, in output pixels, over a 5 x 5 grid of the picture,
// between where the page's coefficients put a point and where GDAL does, both
// ways. Longitudes are taken near the picture's centre's, as a page takes
// them; on a chart around the earth, x a chart's width apart is one place.
double WorstCoefficientError(const Variables& variables, const CChartGeoreference& georeference,
                             double cx, double cy, int zoom, int width, int height,
                             int wrapWidth) {
    const double perOutputPixel = 100.0 / zoom;
    const double centreLongitude = EvaluateQuadratic(variables, "LON", 0, 0);
    double worst = 0;
    const auto far = [&](double dx, double dy) {
        if (wrapWidth > 0) dx = std::remainder(dx, wrapWidth * zoom / 100.0);
        worst = std::max(worst, std::hypot(dx, dy));
    };
    for (int i = -2; i <= 2; ++i) {
        for (int j = -2; j <= 2; ++j) {
            const double x = i * (width / 2) / 2.0, y = j * (height / 2) / 2.0;
            double latitude = 0, longitude = 0;
            georeference.PixelToGeo(cx + x * perOutputPixel, cy + y * perOutputPixel, latitude, longitude);
            longitude = Near(longitude, centreLongitude);
            far(EvaluateQuadratic(variables, "X", longitude, latitude) - x,
                EvaluateQuadratic(variables, "Y", longitude, latitude) - y);
            double px = 0, py = 0;
            georeference.GeoToPixel(EvaluateQuadratic(variables, "LAT", x, y),
                                    EvaluateQuadratic(variables, "LON", x, y), px, py);
            far((px - cx) / perOutputPixel - x, (py - cy) / perOutputPixel - y);
        }
    }
    return worst;
}

TEST_F(TagEndToEnd, EveryChartGeometryShowsWhereItsCoefficientsSay) {
    const int width = 200, height = 160;
    for (const GeometryCase& chart : Geometries) {
        const std::string chartPath = directory_ + chart.name;
        const CChartGeoreference georeference(chartPath);
        for (const auto& centre : chart.centres) {
            for (int zoom : {50, 100, 200}) {
                SCOPED_TRACE(std::string(chart.name) + " at chart pixel " + std::to_string(centre.first) +
                             ", " + std::to_string(centre.second) + " zoom " + std::to_string(zoom));
                const std::string jpegPath = NewJpegPath();
                const ProgramRun run = RunView(directory_, chart.name, centre.first, centre.second, zoom,
                                               width, height, jpegPath);
                ASSERT_EQ(0, run.exitCode) << run.err;
                const Variables variables = ParseVariables(run.out);
                ASSERT_EQ(50u, variables.size());
                ExpectPictureShowsView(jpegPath, chartPath, centre.first, centre.second, zoom, width,
                                       height, true, chart.wrapsAround);
                // The coefficients follow GDAL within 2 output pixels, or
                // the tag says how far off they are.
                const double error =
                    WorstCoefficientError(variables, georeference, centre.first, centre.second, zoom,
                                          width, height, chart.wrapsAround ? chart.chart.width : 0);
                const double reported = ReportedFitError(run.err);
                if (reported < 0) {
                    EXPECT_LE(error, 2.0) << "no debug line, yet the coefficients are this far off";
                } else {
                    EXPECT_GT(reported, 2.0);
                    EXPECT_GT(error, 1.0) << "the debug line reports " << reported;
                }
            }
        }
    }
}

TEST_F(TagEndToEnd, DirectionsMeanTheCompassOnEveryChart) {
    struct Pan { const char* direction; double north; double east; };
    const Pan pans[] = {{"North", 1, 0}, {"South", -1, 0}, {"East", 0, 1}, {"West", 0, -1}};
    const int width = 200, height = 160;  // steps of 160 and 128 chart pixels
    for (const GeometryCase& chart : Geometries) {
        const std::string chartPath = directory_ + chart.name;
        const CChartGeoreference georeference(chartPath);
        // The polar chart's pole is its middle; north is down from its top.
        const std::pair<double, double> centre = chart.centres.size() > 1 ? chart.centres[1] : chart.centres[0];
        double latitude = 0, longitude = 0;
        georeference.PixelToGeo(centre.first, centre.second, latitude, longitude);
        for (const Pan& pan : pans) {
            SCOPED_TRACE(std::string(chart.name) + " " + pan.direction);
            const ProgramRun run = RunView(directory_, chart.name, centre.first, centre.second, 100,
                                           width, height, NewJpegPath(), pan.direction);
            ASSERT_EQ(0, run.exitCode) << run.err;
            const Variables variables = ParseVariables(run.out);
            const double movedLatitude = std::atof(variables.at("Session.Latitude").c_str());
            const double movedLongitude = std::atof(variables.at("Session.Longitude").c_str());
            EXPECT_LE(std::fabs(movedLatitude), 90.0);
            if (pan.north != 0) {
                EXPECT_GT(pan.north * (movedLatitude - latitude), 0.1 * std::fabs(latitude - movedLatitude));
                EXPECT_GT(pan.north * (movedLatitude - latitude), 0);
            } else {
                EXPECT_GT(pan.east * std::remainder(movedLongitude - longitude, 360.0), 0);
            }
            double x = 0, y = 0;
            georeference.GeoToPixel(movedLatitude, movedLongitude, x, y);
            const double step = pan.north != 0 ? 128 : 160;
            double dx = x - centre.first;
            if (chart.wrapsAround) dx = std::remainder(dx, chart.chart.width);
            EXPECT_NEAR(step, std::hypot(dx, y - centre.second), 0.05);
        }
    }
}

TEST_F(TagEndToEnd, CentreOffTheEarthIsRefusedOrKeptOnIt) {
    // A Mercator chart cannot place latitude 91: the request ends with the
    // tag's caption, no variables and no picture.
    struct Refused { const char* latitude; const char* named; };
    const Refused refused[] = {{"91", "91"}, {"1e308", "1e+308"}, {"-95.5", "-95.5"}};
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.latitude);
        const std::string jpegPath = NewJpegPath();
        const ProgramRun run = RunTag({"JPGPATH=" + jpegPath, "DIR=", "DIRECTORY=" + directory_,
                                       "FILENAME=mercator.tif", std::string("LATITUDE=") + c.latitude,
                                       "LONGITUDE=-122.4"});
        EXPECT_EQ(1, run.exitCode);
        EXPECT_EQ("", run.out);
        EXPECT_EQ(std::string("Error occurred in CFX_TESSERIN tag: Cannot place latitude ") + c.named +
                      ", longitude -122.4 on the chart\n",
                  LastLine(run.err));
        EXPECT_FALSE(fs::exists(jpegPath));
    }
    // A pan past the pole stops on it: 200 chart pixels are 100 degrees of
    // the world chart and about 1000 km of the polar one.
    for (const char* file : {"world.tif", "polar.tif"}) {
        SCOPED_TRACE(file);
        const ProgramRun run = RunTag({"JPGPATH=" + NewJpegPath(), "DIR=North", "DIRECTORY=" + directory_,
                                       std::string("FILENAME=") + file, "LATITUDE=85", "LONGITUDE=10",
                                       "ZOOM=200"});
        ASSERT_EQ(0, run.exitCode) << run.err;
        EXPECT_EQ("90.000000", ParseVariables(run.out).at("Session.Latitude"));
    }
}

TEST_F(TagEndToEnd, PanMovesByFourFifthsOfTheOutputSizeInChartPixels) {
    struct Case { const char* direction; int zoom; double dx; double dy; };
    // 250 x 200 output pixels: steps of 200 and 160 chart pixels whatever
    // the zoom.
    const Case cases[] = {{"North", 100, 0, -160},  {"SouthEast", 100, 200, 160},
                          {"NorthWest", 100, -200, -160}, {"Northwest", 100, 0, -160},
                          {"West", 200, -200, 0},   {"", 100, 0, 0}, {"South", 50, 0, 160}};
    const std::string chartPath = directory_ + "rgb.tif";
    const CChartGeoreference georeference(chartPath);
    const double cx = 400.3, cy = 320.4;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("DIR=") + c.direction + " zoom " + std::to_string(c.zoom));
        const std::string jpegPath = NewJpegPath();
        const ProgramRun run = RunView(directory_, "rgb.tif", cx, cy, c.zoom, 250, 200, jpegPath, c.direction);
        ASSERT_EQ(0, run.exitCode) << run.err;
        const Variables variables = ParseVariables(run.out);
        double x = 0, y = 0;
        georeference.GeoToPixel(std::atof(variables.at("Session.Latitude").c_str()),
                                std::atof(variables.at("Session.Longitude").c_str()), x, y);
        // Six decimals of a degree are within 0.0025 of these charts' pixels.
        EXPECT_NEAR(cx + c.dx, x, 0.01);
        EXPECT_NEAR(cy + c.dy, y, 0.01);
        if (c.zoom == 100) ExpectPictureShowsView(jpegPath, chartPath, cx + c.dx, cy + c.dy, 100, 250, 200);
    }
}

TEST_F(TagEndToEnd, CoefficientsAgreeWithGdalsTransformerWithinHalfAnOutputPixel) {
    struct Case { std::string directory; const char* file; double cx; double cy; };
    const Case cases[] = {{directory_, "rgb.tif", 400.3, 320.4},
                          {directory_, "mercator.tif", 400.3, 320.4},
                          {SampleDirectory, "puget-sound.tif", 1735.8, 1767.6}};
    const int width = 250, height = 200;
    for (const Case& c : cases) {
        const CChartGeoreference georeference(c.directory + c.file);
        for (int zoom : {50, 100, 200}) {
            SCOPED_TRACE(std::string(c.file) + " zoom " + std::to_string(zoom));
            const ProgramRun run = RunView(c.directory, c.file, c.cx, c.cy, zoom, width, height, NewJpegPath());
            ASSERT_EQ(0, run.exitCode) << run.err;
            const Variables variables = ParseVariables(run.out);
            ASSERT_EQ(50u, variables.size());
            const double chartPixelsPerOutputPixel = 100.0 / zoom;
            // A 5 x 5 grid over the picture, in output pixels from its centre.
            for (int i = -2; i <= 2; ++i) {
                for (int j = -2; j <= 2; ++j) {
                    const double x = i * (width / 2) / 2.0, y = j * (height / 2) / 2.0;
                    SCOPED_TRACE("offset " + std::to_string(x) + ", " + std::to_string(y));
                    double latitude = 0, longitude = 0;
                    georeference.PixelToGeo(c.cx + x * chartPixelsPerOutputPixel,
                                            c.cy + y * chartPixelsPerOutputPixel, latitude, longitude);
                    // Geographic to picture: X and Y take the longitude first.
                    EXPECT_NEAR(x, EvaluateQuadratic(variables, "X", longitude, latitude), 0.5);
                    EXPECT_NEAR(y, EvaluateQuadratic(variables, "Y", longitude, latitude), 0.5);
                    // Picture to geographic, measured back in output pixels.
                    double px = 0, py = 0;
                    georeference.GeoToPixel(EvaluateQuadratic(variables, "LAT", x, y),
                                            EvaluateQuadratic(variables, "LON", x, y), px, py);
                    EXPECT_NEAR(x, (px - c.cx) / chartPixelsPerOutputPixel, 0.5);
                    EXPECT_NEAR(y, (py - c.cy) / chartPixelsPerOutputPixel, 0.5);
                }
            }
        }
    }
}

TEST_F(TagEndToEnd, ChartsTheLibraryCannotReadAreReportedAsCannotOpen) {
    WriteUngeoreferencedPng(directory_ + "plain.png");
    WriteSixteenBitChart(directory_ + "sixteen.tif");
    for (const char* file : {"missing.tif", "plain.png", "sixteen.tif"}) {
        SCOPED_TRACE(file);
        const std::string jpegPath = NewJpegPath();
        const ProgramRun run = RunTag({"JPGPATH=" + jpegPath, "DIR=", "DIRECTORY=" + directory_,
                                       std::string("FILENAME=") + file, "LATITUDE=47.7", "LONGITUDE=-122.45"});
        EXPECT_EQ(1, run.exitCode);
        EXPECT_EQ("", run.out);
        EXPECT_EQ("Error occurred in CFX_TESSERIN tag: Cannot open " + directory_ + file + "\n",
                  LastLine(run.err));
        EXPECT_FALSE(fs::exists(jpegPath));
    }
}

TEST_F(TagEndToEnd, NetworkNamesAreRefusedWithoutConnecting) {
    // A listener of our own on an ephemeral loopback port: any attempt to
    // fetch the chart would leave a connection waiting in its queue.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, listen(listener, 8));
    socklen_t length = sizeof address;
    ASSERT_EQ(0, getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length));
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";

    struct Case { std::string directory; std::string file; };
    const Case cases[] = {{"", "/vsicurl/" + url + "x.tif"}, {"/vsicurl/" + url, "x.tif"},
                          {"", "/vsicurl_streaming/" + url + "x.tif"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory + c.file);
        const ProgramRun run = RunTag({"JPGPATH=" + NewJpegPath(), "DIR=", "DIRECTORY=" + c.directory,
                                       "FILENAME=" + c.file, "LATITUDE=47.7", "LONGITUDE=-122.45"});
        EXPECT_EQ(1, run.exitCode);
        EXPECT_EQ("Error occurred in CFX_TESSERIN tag: Cannot open " + c.directory + c.file + "\n",
                  LastLine(run.err));
    }
    const int connection = accept(listener, nullptr, nullptr);
    EXPECT_LT(connection, 0) << "the tag connected to " << url;
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
    if (connection >= 0) close(connection);
    close(listener);
}

TEST_F(TagEndToEnd, ExistingOutputFileIsLeftByteForByte) {
    const std::string jpegPath = NewJpegPath();
    const std::string before = std::string("not a picture\n\0\xff\xd8 kept", 20);
    std::ofstream(jpegPath, std::ios::binary) << before;
    const ProgramRun run = RunView(directory_, "rgb.tif", 400.3, 320.4, 100, 250, 250, jpegPath);
    // A refused save is logged, not reported: the page still gets its variables.
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ(50u, ParseVariables(run.out).size());
    EXPECT_EQ(before, ReadFile(jpegPath));
}

TEST_F(TagEndToEnd, PictureThatCannotBeSavedEndsTheHostWithExitThree) {
    // The page still gets its variables; the host says that no picture came.
    const std::string paths[] = {directory_ + "no/such/folder/view.jpg", ""};
    for (const std::string& jpegPath : paths) {
        SCOPED_TRACE(jpegPath);
        const ProgramRun run = RunView(directory_, "rgb.tif", 400.3, 320.4, 100, 250, 250, jpegPath);
        EXPECT_EQ(3, run.exitCode) << run.err;
        EXPECT_EQ(50u, ParseVariables(run.out).size());
        EXPECT_EQ("tesserin: no picture was written at '" + jpegPath + "' (the tag's log says why)\n",
                  LastLine(run.err));
    }
}

TEST_F(TagEndToEnd, SampleChartShowsTheSeattleWaterfrontWithTheWatermark) {
    const std::string jpegPath = NewJpegPath();
    const ProgramRun run = RunTag({"JPGPATH=" + jpegPath, "DIR=", "DIRECTORY=" + SampleDirectory,
                                   "FILENAME=puget-sound.tif", "LATITUDE=47.6062", "LONGITUDE=-122.3321",
                                   "ZOOM=100", "WIDTH=250", "HEIGHT=250"});
    ASSERT_EQ(0, run.exitCode) << run.err;
    const Variables variables = ParseVariables(run.out);
    EXPECT_EQ(50u, variables.size());
    EXPECT_EQ("47.606200", variables.at("Session.Latitude"));
    EXPECT_EQ("-122.332100", variables.at("Session.Longitude"));
    EXPECT_EQ("0.00000000000000000000", variables.at("LON11"));

    const std::string chartPath = SampleDirectory + "puget-sound.tif";
    const CChartGeoreference georeference(chartPath);
    double cx = 0, cy = 0;
    georeference.GeoToPixel(47.6062, -122.3321, cx, cy);
    RgbImage expected = ExpectedView(chartPath, cx, cy, 100, 250, 250);
    const RgbImage unmarked = expected;
    BlendWatermark(expected, SampleDirectory + "mark.bmp");
    const RgbImage picture = DecodeJpegFile(jpegPath);
    ASSERT_EQ(250, picture.width);
    ASSERT_EQ(250, picture.height);
    const double psnr = Psnr(picture, expected, 0, 0, 250, 250);
    EXPECT_GT(psnr, SampleChartPsnrFloor);
    for (const auto& shift : {std::make_pair(1, 0), std::make_pair(0, 1)}) {
        RgbImage off = ExpectedView(chartPath, cx, cy, 100, 250, 250, shift.first, shift.second);
        BlendWatermark(off, SampleDirectory + "mark.bmp");
        EXPECT_GT(psnr, Psnr(picture, off, 0, 0, 250, 250) + AlignmentMargin);
    }
    // The mark's 122 x 40 corner, bottom left: the blended chart fits it far
    // better than the bare chart does.
    EXPECT_GT(Psnr(picture, expected, 0, 210, 122, 40), Psnr(picture, unmarked, 0, 210, 122, 40) + 3.0);
}

}  // namespace
