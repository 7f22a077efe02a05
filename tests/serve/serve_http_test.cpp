// tesserin-serve over HTTP, run as a child process on a free loopback port
// with the real tag: the listing and the views against GDAL and the
// command-line host, every error status, requests that are too large or
// malformed, chart names that look like paths, the picture folder's bound,
// concurrent views, a full queue and a stop under load. Views that must be
// held back go through the gated stand-in of the tag (gated_tag.cpp).
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e_charts.h"
#include "loopback_client.h"
#include "run_program.h"
#include "serve_process.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Drives the running server from outside, by requests and signals, and judges it by its answers,
// its stderr, its exit code and the files it leaves. The ServeHttp tests share one process and
// must leave it as they found it; the others start their own. Reference values come from GDAL,
// from the command-line host or from the source tree. For the gated tests two files link test and
// server: views wait while the gate file exists, and each one adds a line to the started file.
const std::string SampleCharts = TESSERIN_SOURCE_DIR "/samples/charts";
// The closing slash is needed: the file name is appended directly, here and in the DIRECTORY
// attribute. SampleChart below is built from this constant, so it has to come after it.
const std::string SampleDirectory = TESSERIN_SOURCE_DIR "/samples/charts/puget-sound/";
const std::string SampleChart = SampleDirectory + "puget-sound.tif";
const std::string CommandLineHost = TESSERIN_BINARY_DIR "/bin/tesserin";
const std::string GatedTag = TESSERIN_GATED_TAG;

// Has no leading &, so it can open a query; what the tests append brings its own.
const char Seattle[] = "chart=puget-sound&lat=47.6062&lon=-122.3321";

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that does not exist reads as empty. StartedCount relies on this before the first view
    // has started.
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The picture's pixels, decoded by TurboJPEG through a file.
RgbImage Decode(const CTempDir& folder, const std::string& bytes) {
    // The name is fixed, so calls that share a folder must not overlap.
    const std::string path = folder.Path("decode.jpg");
    WriteFile(path, bytes);
    RgbImage image = DecodeJpegFile(path);
    fs::remove(path);
    return image;
}

std::size_t FileCount(const std::string& folder) {
    std::size_t count = 0;
    // Counts regular files of whatever kind, so a foreign file in the picture folder adds one.
    for (const auto& entry : fs::directory_iterator(folder)) count += entry.is_regular_file() ? 1 : 0;
    return count;
}

// The status line's code of a raw answer, 0 when there is none.
int StatusOf(const std::string& answer) {
    // The prefix is 9 characters long and atoi stops at the blank, so "HTTP/1.1 404 Not Found"
    // gives 404.
    return answer.compare(0, 9, "HTTP/1.1 ") == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

std::string BodyOf(const std::string& answer) {
    const std::string::size_type end = answer.find("\r\n\r\n");
    // Skips the 4 bytes of the blank line that ends the headers; an answer without one has no
    // body.
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

// Checks that an error answer is JSON with the two texts.
void ExpectJsonError(const std::string& body, const std::string& error, const std::string& diagnostics) {
    // The last argument turns exceptions off: text that is not JSON comes back as a discarded
    // value, which the next check catches.
    const Json parsed = Json::parse(body, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << body;
    EXPECT_EQ(error, parsed.value("error", "(none)")) << body;
    // An empty text means that the caller does not compare the diagnostics.
    if (!diagnostics.empty()) {
        EXPECT_EQ(diagnostics, parsed.value("diagnostics", "(none)")) << body;
    }
}

// Where a view's picture is served: its URL is relative to the answer's own,
// /api/view.
std::string PicturePath(const Json& view) {
    const std::string url = view["picture"]["url"].get<std::string>();
    EXPECT_EQ(0u, url.rfind("../views/", 0)) << url;
    return url.rfind("../", 0) == 0 ? url.substr(2) : url;
}

// One server on the sample charts for the tests that change nothing.
class ServeHttp : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Made before the server, which writes its pictures there.
        out_ = new CTempDir;
        server_ = new CServeProcess;
        ASSERT_EQ(1, server_->Start({"--charts", SampleCharts, "--threads", "2", "--out", out_->Path()}))
            << server_->Errors();
    }
    static void TearDownTestSuite() {
        // The server must have ended before its folder is removed. Its exit code is checked here,
        // once for all tests of the suite.
        EXPECT_EQ(0, server_->Stop(SIGTERM)) << server_->Errors();
        delete server_;
        delete out_;
    }
    // Each call makes a new client, so no test depends on a connection left by another.
    static httplib::Client Client() { return httplib::Client("127.0.0.1", server_->Port()); }

    // Valid from SetUpTestSuite to TearDownTestSuite. Static, because gtest makes a new fixture
    // object for every test.
    static CTempDir* out_;
    static CServeProcess* server_;
};
CTempDir* ServeHttp::out_ = nullptr;
CServeProcess* ServeHttp::server_ = nullptr;

TEST_F(ServeHttp, ListsEachChartWithItsSizeBoundsAndCentre) {
    const httplib::Result result = Client().Get("/api/charts");
    ASSERT_TRUE(result);
    EXPECT_EQ(200, result->status);
    const Json charts = Json::parse(result->body)["charts"];
    ASSERT_EQ(1u, charts.size());
    const Json& chart = charts[0];
    EXPECT_EQ("puget-sound", chart["name"]);
    EXPECT_EQ(2400, chart["width"]);
    EXPECT_EQ(3550, chart["height"]);
    EXPECT_EQ(true, chart["watermark"]);
    EXPECT_EQ("Coastline, lakes and rivers: GSHHG 2.3.7 (P. Wessel, W. H. F. Smith), LGPL-3+; rendered with GMT 6.4.0",
              chart["attribution"]);
    // The chart's corners and middle by GDAL; 1e-9 degrees is far below a
    // pixel (3e-4 degrees here).
    CChartGeoreference georeference(SampleChart);
    double northLatitude, westLongitude, southLatitude, eastLongitude, centreLatitude, centreLongitude;
    georeference.PixelToGeo(0, 0, northLatitude, westLongitude);
    georeference.PixelToGeo(2400, 3550, southLatitude, eastLongitude);
    georeference.PixelToGeo(1200, 1775, centreLatitude, centreLongitude);
    EXPECT_NEAR(northLatitude, chart["bounds"]["north"].get<double>(), 1e-9);
    EXPECT_NEAR(southLatitude, chart["bounds"]["south"].get<double>(), 1e-9);
    EXPECT_NEAR(eastLongitude, chart["bounds"]["east"].get<double>(), 1e-9);
    EXPECT_NEAR(westLongitude, chart["bounds"]["west"].get<double>(), 1e-9);
    EXPECT_NEAR(centreLatitude, chart["centre"]["latitude"].get<double>(), 1e-9);
    EXPECT_NEAR(centreLongitude, chart["centre"]["longitude"].get<double>(), 1e-9);
}

// The same attributes through the command-line host give the same centre,
// the same 48 numbers and the same picture, byte for byte.
TEST_F(ServeHttp, ViewAnswersWhatTheTagSetAndServesItsPicture) {
    const httplib::Result result =
        Client().Get(std::string("/api/view?") + Seattle + "&dir=East&zoom=50&width=300&height=200");
    ASSERT_TRUE(result);
    ASSERT_EQ(200, result->status) << result->body;
    EXPECT_EQ("no-store", result->get_header_value("Cache-Control"));
    const Json view = Json::parse(result->body);

    CTempDir cliOut;
    const ProgramRun cli = RunProgram({CommandLineHost, "JPGPATH=" + cliOut.Path("view.jpg"), "DIR=East",
                                       "DIRECTORY=" + SampleDirectory, "FILENAME=puget-sound.tif",
                                       "LATITUDE=47.6062", "LONGITUDE=-122.3321", "ZOOM=50", "WIDTH=300",
                                       "HEIGHT=200"});
    ASSERT_EQ(0, cli.exitCode) << cli.err;
    std::map<std::string, double> expected;
    std::string::size_type start = 0;
    while (start < cli.out.size()) {
        const std::string::size_type end = cli.out.find('\n', start);
        const std::string line = cli.out.substr(start, end - start);
        const std::string::size_type equals = line.find('=');
        expected[line.substr(0, equals)] = std::strtod(line.c_str() + equals + 1, nullptr);
        start = end + 1;
    }
    ASSERT_EQ(50u, expected.size());
    EXPECT_EQ(expected["Session.Latitude"], view["centre"]["latitude"].get<double>());
    EXPECT_EQ(expected["Session.Longitude"], view["centre"]["longitude"].get<double>());
    for (const char* polynomial : {"X", "Y", "LAT", "LON"}) {
        ASSERT_EQ(12u, view["coefficients"][polynomial].size());
        for (int k = 0; k < 12; ++k) {
            EXPECT_EQ(expected[polynomial + std::to_string(k)],
                      view["coefficients"][polynomial][static_cast<std::size_t>(k)].get<double>())
                << polynomial << k;
        }
    }
    EXPECT_EQ("East", view["dir"]);
    EXPECT_EQ(50, view["zoom"]);

    const std::string url = PicturePath(view);
    EXPECT_EQ(300, view["picture"]["width"]);
    EXPECT_EQ(200, view["picture"]["height"]);
    const httplib::Result picture = Client().Get(url.c_str());
    ASSERT_TRUE(picture);
    EXPECT_EQ(200, picture->status);
    EXPECT_EQ("image/jpeg", picture->get_header_value("Content-Type"));
    EXPECT_EQ("public, max-age=31536000, immutable", picture->get_header_value("Cache-Control"));
    EXPECT_EQ(ReadFile(cliOut.Path("view.jpg")), picture->body);

    // One byte range is served as asked; several get the whole picture,
    // never an answer of a part for each.
    const std::string whole = picture->body;
    httplib::Result part = Client().Get(url.c_str(), {{"Range", "bytes=2-9"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(206, part->status);
    EXPECT_TRUE(whole.substr(2, 8) == part->body);
    std::string many = "bytes=0-0";
    for (int k = 1; k < 300; ++k) many += "," + std::to_string(k) + "-" + std::to_string(k);
    part = Client().Get(url.c_str(), {{"Range", many}});
    ASSERT_TRUE(part);
    EXPECT_EQ(200, part->status);
    EXPECT_TRUE(whole == part->body) << part->body.size() << " bytes, the picture " << whole.size();

    // The picture's corners, where the chart has the outer edges of its
    // corner pixels: 150 and 100 output pixels, 300 and 200 chart pixels at
    // zoom 50, from the centre. A chart pixel is about 3e-4 degrees.
    const CChartGeoreference georeference(SampleChart);
    double cx = 0, cy = 0;
    georeference.GeoToPixel(view["centre"]["latitude"].get<double>(),
                            view["centre"]["longitude"].get<double>(), cx, cy);
    struct Corner { const char* name; double dx, dy; };
    const Corner corners[] = {{"topLeft", -300, -200}, {"topRight", 300, -200},
                              {"bottomRight", 300, 200}, {"bottomLeft", -300, 200}};
    for (const Corner& corner : corners) {
        SCOPED_TRACE(corner.name);
        double latitude = 0, longitude = 0;
        georeference.PixelToGeo(cx + corner.dx, cy + corner.dy, latitude, longitude);
        EXPECT_NEAR(latitude, view["corners"][corner.name]["latitude"].get<double>(), 1e-4);
        EXPECT_NEAR(longitude, view["corners"][corner.name]["longitude"].get<double>(), 1e-4);
    }
    EXPECT_FALSE(result->has_header("Access-Control-Allow-Origin"));
}

TEST_F(ServeHttp, PictureSizeIsTheOneTheTagWrote) {
    struct Case {
        const char* query;
        int width;
        int height;
    };
    const Case cases[] = {{"", 250, 250},
                          {"&zoom=50&width=500&height=100", 500, 100},
                          // At zoom 200 an odd size loses a pixel: the tag
                          // doubles a render of (size - 1) / 2.
                          {"&zoom=200&width=251&height=101", 250, 100},
                          {"&zoom=100&width=100&height=500&dir=", 100, 500}};
    CTempDir scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const httplib::Result result = Client().Get(std::string("/api/view?") + Seattle + c.query);
        ASSERT_TRUE(result);
        ASSERT_EQ(200, result->status) << result->body;
        const Json view = Json::parse(result->body);
        EXPECT_EQ(c.width, view["picture"]["width"]);
        EXPECT_EQ(c.height, view["picture"]["height"]);
        const httplib::Result picture = Client().Get(PicturePath(view).c_str());
        ASSERT_TRUE(picture);
        const RgbImage decoded = Decode(scratch, picture->body);
        EXPECT_EQ(c.width, decoded.width);
        EXPECT_EQ(c.height, decoded.height);
    }
}

TEST_F(ServeHttp, MissingOrMalformedParametersAre400WithTheReason) {
    struct Case {
        std::string query;
        std::string diagnostics;
    };
    const std::string tooLong(129, '7');
    const Case cases[] = {
        {"lat=47.6&lon=-122.3", "chart is required"},
        {"chart=&lat=47.6&lon=-122.3", "chart is required"},
        {"chart=puget-sound&lon=-122.3", "lat is required"},
        {"chart=puget-sound&lat=47.6", "lon is required"},
        {"chart=puget-sound&lat=north&lon=-122.3", "lat must be a decimal number from -90 to 90"},
        {"chart=puget-sound&lat=4.7e1&lon=-122.3", "lat must be a decimal number from -90 to 90"},
        {"chart=puget-sound&lat=90.5&lon=-122.3", "lat must be a decimal number from -90 to 90"},
        {"chart=puget-sound&lat=47.6&lon=nan", "lon must be a decimal number"},
        {"chart=puget-sound&lat=47.6&lon=%20-122", "lon must be a decimal number"},
        {"chart=puget-sound&lat=47.6&lon=-122.3&lat=47.7", "lat is given more than once"},
        // The HTTP layer keeps an exact repeat only once; it is refused all
        // the same.
        {"chart=puget-sound&lat=47.6&lon=-122.3&lat=47.6", "lat is given more than once"},
        {"chart=puget-sound&lat=47.6&lon=-122.3&%6Con=-122.3", "lon is given more than once"},
        {"chart=puget-sound&lat=" + tooLong + "&lon=-122.3", "lat is too long"},
        {"chart=" + std::string(129, 'a') + "&lat=47.6&lon=-122.3", "chart is too long"},
        {std::string(Seattle) + "&dir=Up",
         "dir must be empty or one of North, South, East, West, NorthEast, NorthWest, SouthEast, SouthWest"},
        {std::string(Seattle) + "&dir=north",
         "dir must be empty or one of North, South, East, West, NorthEast, NorthWest, SouthEast, SouthWest"},
        {std::string(Seattle) + "&zoom=75", "zoom must be 50, 100 or 200"},
        {std::string(Seattle) + "&zoom=", "zoom must be 50, 100 or 200"},
        {std::string(Seattle) + "&width=99", "width must be a whole number from 100 to 500"},
        {std::string(Seattle) + "&width=501", "width must be a whole number from 100 to 500"},
        {std::string(Seattle) + "&width=250.0", "width must be a whole number from 100 to 500"},
        {std::string(Seattle) + "&height=-250", "height must be a whole number from 100 to 500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const httplib::Result result = Client().Get("/api/view?" + c.query);
        ASSERT_TRUE(result);
        EXPECT_EQ(400, result->status);
        ExpectJsonError(result->body, "Bad request", c.diagnostics);
    }
}

// Only names of the catalogue are charts; whatever else a client sends never
// reaches the chart library, which would say so on stderr.
TEST_F(ServeHttp, UnknownAndPathLikeChartNamesAre404AndReachNoFile) {
    // SampleChart is the path of a chart that exists and that the server itself offers, yet only
    // its catalogue name may reach it. Names are compared as they stand: case, a closing slash, a
    // blank or a newline make another name.
    const std::vector<std::string> names = {
        "nope", "PUGET-SOUND", "puget-sound/", "./puget-sound", "../puget-sound",
        "puget-sound/puget-sound.tif", "../../../../etc/passwd", "/etc/passwd", SampleChart,
        "/vsicurl/http://127.0.0.1:9/chart.tif", "/vsizip//tmp/x.zip/a.tif", "puget-sound\n", "puget-sound "};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // Encoded, so that slashes, blanks and the newline arrive as part of the name and do not
        // split the request.
        const httplib::Result result = Client().Get(
            "/api/view?chart=" + httplib::detail::encode_query_param(name) + "&lat=47.6&lon=-122.3");
        ASSERT_TRUE(result);
        EXPECT_EQ(404, result->status);
        ExpectJsonError(result->body, "Not found", "there is no chart named '" + name + "'");
    }
    // Reads all that the shared server has written so far, so no other test of this suite may make
    // the chart library report an error.
    EXPECT_EQ(std::string::npos, server_->Errors().find("planimo:")) << server_->Errors();
}

TEST_F(ServeHttp, PicturesItDidNotWriteAre404) {
    // The first path has the right form but names no picture; the second differs in its upper-case
    // letters. The others are not ids or try to leave the folder.
    for (const char* path : {"/views/0123456789abcdef0123456789abcdef.jpg", "/views/ABCDEF0123456789abcdef0123456789.jpg",
                             "/views/x.jpg", "/views/../../etc/passwd", "/views/%2e%2e/%2e%2e/etc/passwd", "/views/"}) {
        SCOPED_TRACE(path);
        // Sent as raw text, so that the dots and escapes reach the server exactly as written.
        const std::string answer = RawExchange(server_->Port(), std::string("GET ") + path + " HTTP/1.1\r\nHost: t\r\n\r\n");
        EXPECT_EQ(404, StatusOf(answer)) << answer;
        ExpectJsonError(BodyOf(answer), "Not found", "");
    }
}

TEST_F(ServeHttp, OversizedAndMalformedRequestsAreRefused) {
    struct Case {
        std::string name;
        std::string request;
        int status;
    };
    std::string manyHeaders = "GET /api/charts HTTP/1.1\r\nHost: t\r\n";
    for (int k = 0; k < 70; ++k) manyHeaders += "X-Header-" + std::to_string(k) + ": 1\r\n";
    std::string longHeaders = "GET /api/charts HTTP/1.1\r\nHost: t\r\n";
    for (int k = 0; k < 3; ++k) longHeaders += "X-Long-" + std::to_string(k) + ": " + std::string(3000, 'x') + "\r\n";
    const Case cases[] = {
        {"query past our limit", "GET /api/view?chart=" + std::string(2100, 'a') + " HTTP/1.1\r\nHost: t\r\n\r\n", 414},
        {"target past the HTTP layer's limit", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: t\r\n\r\n", 414},
        {"too many headers", manyHeaders + "\r\n", 431},
        {"headers too long together", longHeaders + "\r\n", 431},
        {"no request line", "HELLO\r\n\r\n", 400},
        {"a method that is not answered", "POST /api/view?" + std::string(Seattle) + " HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n", 405},
        // A view writes a picture; only a GET asks for one.
        {"HEAD of a view", "HEAD /api/view?" + std::string(Seattle) + " HTTP/1.1\r\nHost: t\r\n\r\n", 405},
        {"HTTP/1.1 without Host", "GET /api/charts HTTP/1.1\r\n\r\n", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string answer = RawExchange(server_->Port(), c.request);
        EXPECT_EQ(c.status, StatusOf(answer)) << answer.substr(0, 300);
        // An answer to HEAD has no body.
        if (c.request.rfind("HEAD", 0) == 0) continue;
        const std::string body = BodyOf(answer);
        EXPECT_TRUE(!body.empty() && body[0] == '{') << body;
    }
    // The server still answers.
    const httplib::Result result = Client().Get("/api/charts");
    ASSERT_TRUE(result);
    EXPECT_EQ(200, result->status);
}

// Whether value conforms to schema, as far as the description uses OpenAPI:
// $ref, type, nullable, required, properties, items, enum. Each fault goes
// to the test with where it is.
void ExpectConforms(const Json& spec, const Json& schema, const Json& value, const std::string& where) {
    ASSERT_TRUE(schema.is_object()) << where << ": no schema";
    if (schema.contains("$ref")) {
        const std::string reference = schema["$ref"].get<std::string>();
        ASSERT_EQ(0u, reference.rfind("#/", 0)) << where;
        ExpectConforms(spec, spec.at(Json::json_pointer(reference.substr(1))), value, where);
        return;
    }
    if (value.is_null()) {
        EXPECT_TRUE(schema.contains("nullable") && schema["nullable"].get<bool>()) << where << " is null";
        return;
    }
    const std::string type = schema.contains("type") ? schema["type"].get<std::string>() : "";
    if (type == "object") {
        ASSERT_TRUE(value.is_object()) << where;
        if (schema.contains("required")) {
            for (const Json& name : schema["required"]) {
                EXPECT_TRUE(value.contains(name.get<std::string>())) << where << " lacks " << name;
            }
        }
        if (schema.contains("properties")) {
            for (auto property = schema["properties"].begin(); property != schema["properties"].end(); ++property) {
                if (value.contains(property.key())) {
                    ExpectConforms(spec, property.value(), value[property.key()], where + "." + property.key());
                }
            }
        }
    } else if (type == "array") {
        ASSERT_TRUE(value.is_array()) << where;
        for (std::size_t k = 0; k < value.size(); ++k) {
            ExpectConforms(spec, schema["items"], value[k], where + "[" + std::to_string(k) + "]");
        }
    } else if (type == "number") {
        EXPECT_TRUE(value.is_number()) << where;
    } else if (type == "integer") {
        EXPECT_TRUE(value.is_number_integer()) << where;
    } else if (type == "string") {
        EXPECT_TRUE(value.is_string()) << where;
    } else if (type == "boolean") {
        EXPECT_TRUE(value.is_boolean()) << where;
    }
}

// The API's description says what the real answers hold.
TEST_F(ServeHttp, DescriptionOfTheApiFitsItsAnswers) {
    const httplib::Result described = Client().Get("/api/openapi.json");
    ASSERT_TRUE(described);
    ASSERT_EQ(200, described->status);
    EXPECT_EQ("application/json", described->get_header_value("Content-Type"));
    const Json spec = Json::parse(described->body);
    EXPECT_EQ("3.0.3", spec["openapi"]);
    const auto schemaOf = [&spec](const char* path, const char* status) {
        Json response = spec.at("paths").at(path).at("get").at("responses").at(status);
        if (response.contains("$ref")) {
            response = spec.at(Json::json_pointer(response["$ref"].get<std::string>().substr(1)));
        }
        return response.at("content").at("application/json").at("schema");
    };
    struct Case { std::string query; const char* path; const char* status; };
    const Case cases[] = {{"/api/charts", "/api/charts", "200"},
                          {std::string("/api/view?") + Seattle + "&dir=North", "/api/view", "200"},
                          {"/api/view?chart=nowhere&lat=1&lon=1", "/api/view", "404"},
                          {"/api/view?lat=1&lon=1", "/api/view", "400"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const httplib::Result answer = Client().Get(c.query.c_str());
        ASSERT_TRUE(answer);
        EXPECT_EQ(std::stoi(c.status), answer->status);
        ExpectConforms(spec, schemaOf(c.path, c.status), Json::parse(answer->body), "answer");
    }
}

TEST_F(ServeHttp, ServesTheViewerPageAndItsScripts) {
    struct Case {
        const char* path;
        const char* file;
        const char* type;
    };
    const Case cases[] = {{"/", "index.html", "text/html; charset=utf-8"},
                          {"/viewer.js", "viewer.js", "text/javascript; charset=utf-8"},
                          {"/viewer.css", "viewer.css", "text/css; charset=utf-8"},
                          {"/chart-coefficients.js", "chart-coefficients.js", "text/javascript; charset=utf-8"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const httplib::Result result = Client().Get(c.path);
        ASSERT_TRUE(result);
        EXPECT_EQ(200, result->status);
        EXPECT_EQ(c.type, result->get_header_value("Content-Type"));
        // The bodies must equal the files in the source tree byte for byte, so a stale copy of the
        // page in the server fails here.
        EXPECT_EQ(ReadFile(TESSERIN_SOURCE_DIR "/web/" + std::string(c.file)), result->body);
        EXPECT_NE("", result->get_header_value("Content-Security-Policy"));
    }
    // A name close to an existing page gets no substitute.
    const httplib::Result missing = Client().Get("/index.htm");
    ASSERT_TRUE(missing);
    EXPECT_EQ(404, missing->status);
}

TEST_F(ServeHttp, ClientThatSendsHalfARequestIsLetGo) {
    // Past the request deadline of 10 seconds the server answers 400 and
    // closes the connection; the other clients are served meanwhile.
    std::string answer;
    std::thread slow([&answer] {
        answer = RawExchange(server_->Port(), "GET /api/charts HTTP/1.1\r\nHost:", 30);
    });
    // These run while the other connection is still half open; a server that waited for it would
    // hold them up.
    for (int k = 0; k < 3; ++k) {
        const httplib::Result result = Client().Get("/api/charts");
        ASSERT_TRUE(result);
        EXPECT_EQ(200, result->status);
    }
    const auto began = std::chrono::steady_clock::now();
    // The thread writes answer, so it may be read only after the join.
    slow.join();
    // Measured from the end of the three requests. 25 seconds leave a slow machine ample room
    // beyond the 5 second timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(25));
    EXPECT_EQ(400, StatusOf(answer)) << answer;
}

// A chart listed at start that can no longer be opened: the tag's own report.
TEST(ServeHttpCharts, ChartThatCannotBeOpenedIs422WithTheTagsTexts) {
    CTempDir charts;
    fs::create_directory(charts.Path("harbour"));
    const std::string chart = charts.Path("harbour/harbour.tif");
    fs::copy_file(SampleChart, chart);
    CServeProcess server;
    ASSERT_EQ(1, server.Start({"--charts", charts.Path(), "--threads", "1"})) << server.Errors();
    // Only after Start, which lists the chart while it still opens. Spoiled earlier, it would
    // leave the folder without a chart, and the server would refuse to start.
    WriteFile(chart, "no longer a chart\n");
    httplib::Client client("127.0.0.1", server.Port());
    const httplib::Result result = client.Get("/api/view?chart=harbour&lat=47.6&lon=-122.3");
    ASSERT_TRUE(result);
    EXPECT_EQ(422, result->status);
    // The tag is given the resolved folder from the catalogue, so the expected path is resolved
    // too.
    ExpectJsonError(result->body, "Error occurred in CFX_TESSERIN tag",
                    "Cannot open " + fs::canonical(charts.Path()).string() + "/harbour/harbour.tif");
    EXPECT_EQ(0, server.Stop(SIGTERM));
}

// A centre that the chart's projection does not reach: an azimuthal chart of
// the north pole has no place for the south pole.
TEST(ServeHttpCharts, CentreTheChartCannotPlaceIs422WithTheTagsTexts) {
    CTempDir charts;
    WriteSyntheticChart(charts.Path("polar.tif"),
                        {ChartColours::Rgb, 800, 800, 6931, {-2000000.0, 5000.0, 0, 2000000.0, 0, -5000.0}});
    CServeProcess server;
    ASSERT_EQ(1, server.Start({"--charts", charts.Path(), "--threads", "1"})) << server.Errors();
    httplib::Client client("127.0.0.1", server.Port());
    const httplib::Result result = client.Get("/api/view?chart=polar&lat=-90&lon=20");
    ASSERT_TRUE(result);
    EXPECT_EQ(422, result->status);
    ExpectJsonError(result->body, "Error occurred in CFX_TESSERIN tag",
                    "Cannot place latitude -90, longitude 20 on the chart");
    EXPECT_EQ(0, server.Stop(SIGTERM));
}

// A polar chart: a view near the pole whose quadratics cannot follow the
// chart says how far off they are, and one they follow says nothing.
TEST(ServeHttpCharts, ViewsSayWhenTheirCoefficientsStrayFromTheChart) {
    CTempDir charts;
    WriteSyntheticChart(charts.Path("polar.tif"),
                        {ChartColours::Rgb, 800, 800, 3995, {-2000000.0, 5000.0, 0, 2000000.0, 0, -5000.0}});
    CServeProcess server;
    ASSERT_EQ(1, server.Start({"--charts", charts.Path(), "--threads", "1"})) << server.Errors();
    httplib::Client client("127.0.0.1", server.Port());

    httplib::Result result = client.Get("/api/view?chart=polar&lat=85&lon=20&zoom=50&width=500&height=500");
    ASSERT_TRUE(result);
    ASSERT_EQ(200, result->status) << result->body;
    EXPECT_GT(Json::parse(result->body)["fitError"].get<double>(), 2.0);
    result = client.Get("/api/view?chart=polar&lat=60&lon=20&zoom=200&width=100&height=100");
    ASSERT_TRUE(result);
    ASSERT_EQ(200, result->status) << result->body;
    EXPECT_TRUE(Json::parse(result->body)["fitError"].is_null());
    EXPECT_EQ(0, server.Stop(SIGTERM));
}

// A chart across 180 degrees: its listed centre, a longitude in either form
// and the centres that pans across the line answer are all taken back.
TEST(ServeHttpCharts, LongitudesAcross180DegreesComeBack) {
    CTempDir charts;
    // Mercator about 150 E, 4 km pixels, 167.97 E to 156.10 W.
    WriteSyntheticChart(charts.Path("pacific.tif"),
                        {ChartColours::Rgb, 1000, 600, 3832, {2000000.0, 4000.0, 0, 7600000.0, 0, -4000.0}});
    CServeProcess server;
    ASSERT_EQ(1, server.Start({"--charts", charts.Path(), "--threads", "1"})) << server.Errors();
    httplib::Client client("127.0.0.1", server.Port());
    httplib::Result result = client.Get("/api/charts");
    ASSERT_TRUE(result);
    const Json chart = Json::parse(result->body)["charts"][0];
    const double centreLongitude = chart["centre"]["longitude"].get<double>();
    // Its bounds run on across the line, on one side or the other.
    EXPECT_TRUE(chart["bounds"]["east"].get<double>() > 180.0 || chart["bounds"]["west"].get<double>() < -180.0)
        << chart.dump();

    const auto view = [&](double longitude, const char* direction) {
        const std::string query = "/api/view?chart=pacific&lat=45&lon=" + std::to_string(longitude) +
                                  "&dir=" + direction + "&zoom=50";
        httplib::Result answer = client.Get(query);
        EXPECT_TRUE(answer);
        if (!answer) return std::nan("");
        EXPECT_EQ(200, answer->status) << query << ": " << answer->body;
        return Json::parse(answer->body)["centre"]["longitude"].get<double>();
    };
    double longitude = view(centreLongitude, "");
    EXPECT_NEAR(centreLongitude, longitude, 1e-5);
    // Either form of one longitude is one place.
    EXPECT_NEAR(view(179.5, ""), view(179.5 - 360.0, ""), 1e-6);
    for (const char* direction : {"East", "East", "West", "West", "West"}) {
        SCOPED_TRACE(direction);
        longitude = view(longitude, direction);
    }
    EXPECT_EQ(0, server.Stop(SIGTERM));
}

// A client that sends its request a byte at a time holds its connection as
// long as it likes; a stop does not wait for it past its deadline, and the
// private picture folder goes with the server.
// Pictures kept for a minute: a folder full of them turns views away for a
// moment rather than answer one whose picture another view took.
TEST(ServeHttpLoad, FolderFullOfKeptPicturesIs503AndEveryAnsweredPictureStays) {
    CTempDir out;
    CServeProcess server;
    // Four clients behind a trusted proxy, each taking its whole share.
    ASSERT_EQ(1, server.Start({"--charts", SampleCharts, "--threads", "4", "--out", out.Path(),
                               "--trusted-proxy", "127.0.0.1"}));
    std::vector<std::string> urls;
    std::vector<std::thread> threads;
    std::mutex mutex;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            httplib::Client client("127.0.0.1", server.Port());
            const httplib::Headers forwarded = {{"X-Forwarded-For", "192.0.2." + std::to_string(t + 1)}};
            for (int k = 0; k < 64; ++k) {
                const httplib::Result view =
                    client.Get(std::string("/api/view?") + Seattle + "&width=100&height=100", forwarded);
                if (!view || view->status != 200) continue;
                std::lock_guard<std::mutex> lock(mutex);
                urls.push_back(PicturePath(Json::parse(view->body)));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    ASSERT_EQ(256u, urls.size());
    httplib::Client client("127.0.0.1", server.Port());
    const httplib::Result refused = client.Get(std::string("/api/view?") + Seattle,
                                               {{"X-Forwarded-For", "192.0.2.9"}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(503, refused->status);
    EXPECT_EQ("1", refused->get_header_value("Retry-After"));
    EXPECT_NE(std::string::npos, refused->body.find("folder is full")) << refused->body;
    int kept = 0;
    for (const std::string& url : urls) {
        const httplib::Result picture = client.Get(url.c_str());
        ASSERT_TRUE(picture);
        kept += picture->status == 200 ? 1 : 0;
    }
    EXPECT_EQ(256, kept);
    EXPECT_EQ(0, server.Stop(SIGTERM));
}

// One client asking fast takes a quarter of the folder's 256 kept pictures
// and then waits, while the others are still answered. A client is the
// peer's address; behind a proxy given by --trusted-proxy, the last address
// of X-Forwarded-For, which from anyone else is the client's own text.
TEST(ServeHttpLoad, OneClientTakesNoMoreThanItsShareOfTheFolder) {
    struct Case {
        std::string what;
        std::vector<std::string> trust;
        // X-Forwarded-For of the greedy client's k-th view, and of another's.
        std::function<std::string(int)> greedy;
        std::string other;
        int otherStatus;
    };
    const Case cases[] = {
        {"behind a trusted proxy", {"--trusted-proxy", "::1", "--trusted-proxy", "127.0.0.1"},
         // What the client wrote itself comes first and does not count.
         [](int k) { return "203.0.113." + std::to_string(k) + ", 192.0.2.1"; }, "192.0.2.2", 200},
        {"no proxy trusted", {}, [](int k) { return "192.0.2." + std::to_string(k); }, "192.0.2.2", 503},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTempDir out;
        CServeProcess server;
        std::vector<std::string> arguments = {"--charts", SampleCharts, "--threads", "2", "--out", out.Path()};
        arguments.insert(arguments.end(), c.trust.begin(), c.trust.end());
        ASSERT_EQ(1, server.Start(arguments)) << server.Errors();
        httplib::Client client("127.0.0.1", server.Port());
        const std::string view = std::string("/api/view?") + Seattle + "&width=100&height=100";
        int answered = 0;
        for (int k = 0; k < 64; ++k) {
            const httplib::Result result = client.Get(view, {{"X-Forwarded-For", c.greedy(k)}});
            answered += result && result->status == 200 ? 1 : 0;
        }
        EXPECT_EQ(64, answered);
        const httplib::Result refused = client.Get(view, {{"X-Forwarded-For", c.greedy(64)}});
        ASSERT_TRUE(refused);
        EXPECT_EQ(503, refused->status);
        EXPECT_EQ("1", refused->get_header_value("Retry-After"));
        EXPECT_NE(std::string::npos, refused->body.find("share of the picture folder")) << refused->body;
        const httplib::Result other = client.Get(view, {{"X-Forwarded-For", c.other}});
        ASSERT_TRUE(other);
        EXPECT_EQ(c.otherStatus, other->status);
        EXPECT_EQ(0, server.Stop(SIGTERM));
    }
}

// A save that finds the disk full makes room from the pictures past their
// keeping time and tries once more, so the server recovers by itself; a view
// that still finds no room is 503, never a view without its picture. The
// folder is a 640 KiB tmpfs in a mount namespace of the server's own, which
// some 30 pictures fill while 10 are kept.
TEST(ServeHttpLoad, FullDiskMakesRoomFromOldPicturesAndNoViewLacksItsPicture) {
    CTempDir probe;
    const std::string mountAndRun = "mount -t tmpfs -o size=640k tmpfs \"$0\" && exec \"$@\"";
    const ProgramRun tried = RunProgram({"/usr/bin/unshare", "-m", "/bin/sh", "-c", mountAndRun, probe.Path(),
                                         "/bin/true"});
    if (tried.exitCode != 0) GTEST_SKIP() << "no mount namespace for a small disk here: " << tried.err;
    CTempDir out;
    CServeProcess server;
    ASSERT_EQ(1, server.Start({"--charts", SampleCharts, "--threads", "1", "--out", out.Path(),
                               "--picture-seconds", "1"},
                              {}, {"/usr/bin/unshare", "-m", "/bin/sh", "-c", mountAndRun, out.Path()}))
        << server.Errors();
    httplib::Client client("127.0.0.1", server.Port());
    const std::string view = std::string("/api/view?") + Seattle + "&width=250&height=250";
    int pictures = 0, refused = 0, bare = 0, lastPictures = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const int views = 60;
    for (int k = 0; k < views && std::chrono::steady_clock::now() < deadline; ++k) {
        const httplib::Result result = client.Get(view);
        ASSERT_TRUE(result);
        if (result->status == 503) {
            EXPECT_EQ("1", result->get_header_value("Retry-After"));
            ++refused;
        } else {
            ASSERT_EQ(200, result->status) << result->body;
            const Json answer = Json::parse(result->body);
            if (answer["picture"].is_null()) {
                ++bare;
            } else {
                ++pictures;
                if (k >= views - 10) ++lastPictures;
                const httplib::Result picture = client.Get(PicturePath(answer));
                EXPECT_TRUE(picture && picture->status == 200);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(0, bare) << "views answered without their picture";
    EXPECT_GE(pictures, 50) << refused << " refused";
    EXPECT_EQ(10, lastPictures);
    EXPECT_EQ(0, server.Stop(SIGTERM));
}

// Pages of the origin given with --cors may call the API.
TEST(ServeHttpCharts, CorsOriginIsAllowedOnEveryAnswer) {
    CServeProcess server;
    ASSERT_EQ(1, server.Start({"--charts", SampleCharts, "--threads", "1", "--cors",
                               "https://maps.example.org"}))
        << server.Errors();
    httplib::Client client("127.0.0.1", server.Port());
    for (const std::string& path : {std::string("/api/charts"), std::string("/api/view?") + Seattle,
                                    std::string("/api/view?chart=nowhere&lat=1&lon=1")}) {
        SCOPED_TRACE(path);
        const httplib::Result result = client.Get(path.c_str());
        ASSERT_TRUE(result);
        EXPECT_EQ("https://maps.example.org", result->get_header_value("Access-Control-Allow-Origin"));
        EXPECT_EQ("Origin", result->get_header_value("Vary"));
    }
    EXPECT_EQ(0, server.Stop(SIGTERM));
}

TEST(ServeHttpStop, SigtermStopsWithinFiveSecondsWhateverAClientDoes) {
    CTempDir charts;
    fs::copy_file(SampleChart, charts.Path("harbour.tif"));
    CServeProcess server;
    ASSERT_EQ(1, server.Start({"--charts", charts.Path(), "--threads", "1"})) << server.Errors();
    const std::string started = server.Errors();
    const std::string marker = "pictures in ";
    const std::string::size_type at = started.find(marker);
    ASSERT_NE(std::string::npos, at) << started;
    const std::string folder = started.substr(at + marker.size(), started.find('\n', at) - at - marker.size());
    ASSERT_TRUE(fs::is_directory(folder)) << folder;

    const int connection = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(connection, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server.Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address));
    std::atomic<bool> stopTrickling{false};
    // A byte every half second, for 20 seconds at most.
    std::thread trickle([&] {
        const std::string request = "GET /api/charts HTTP/1.1\r\nX-Slow: " + std::string(40, 'x');
        for (std::size_t k = 0; k < request.size() && !stopTrickling; ++k) {
            if (send(connection, &request[k], 1, MSG_NOSIGNAL) != 1) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(0, server.Stop(SIGTERM));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    stopTrickling = true;
    trickle.join();
    close(connection);
    EXPECT_LT(seconds, 5.0);
    EXPECT_NE(std::string::npos, server.Errors().find("dropping the connections still open"))
        << server.Errors();
    EXPECT_FALSE(fs::exists(folder));
}

// Whether bytes hold a whole answer: its head and the Content-Length bytes
// that it announces.
bool WholeAnswer(const std::string& bytes) {
    const std::string::size_type end = bytes.find("\r\n\r\n");
    const std::string::size_type length = bytes.find("Content-Length: ");
    if (end == std::string::npos || length == std::string::npos || length > end) return false;
    return bytes.size() >= end + 4 + std::stoul(bytes.substr(length + 16));
}

// What the server sent on connection within milliseconds (or until a whole
// answer), and whether it closed the connection by then.
struct Received {
    std::string bytes;
    bool closed = false;
};
Received ReceiveFor(int connection, int milliseconds) {
    Received received;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!WholeAnswer(received.bytes)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
        pollfd watched{connection, POLLIN, 0};
        if (poll(&watched, 1, static_cast<int>(std::max<long>(0, left.count()))) <= 0) return received;
        char buffer[4096];
        const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) {
            received.closed = true;
            return received;
        }
        received.bytes.append(buffer, static_cast<std::size_t>(got));
    }
    // The answer may be followed by the close.
    pollfd watched{connection, POLLIN, 0};
    char byte = 0;
    received.closed = poll(&watched, 1, 50) > 0 && recv(connection, &byte, 1, MSG_PEEK) == 0;
    return received;
}

// One GET over a fresh connection from source; the status, 0 when there is
// no answer within the time.
int TimedGet(const char* source, int port, const std::string& target, std::string& body, int milliseconds) {
    const int connection = ConnectFrom(source, port);
    if (connection < 0) return 0;
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n";
    if (send(connection, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        close(connection);
        return 0;
    }
    const Received received = ReceiveFor(connection, milliseconds);
    close(connection);
    body = BodyOf(received.bytes);
    return WholeAnswer(received.bytes) ? StatusOf(received.bytes) : 0;
}

// The private picture folder a server started without --out names on stderr.
std::string PrivateFolderOf(CServeProcess& server) {
    const std::string started = server.Errors();
    const std::string marker = "pictures in ";
    const std::string::size_type at = started.find(marker);
    if (at == std::string::npos) return std::string();
    return started.substr(at + marker.size(), started.find('\n', at) - at - marker.size());
}

// 300 sockets of one client address, half of them silent and half trickling
// a header a byte at a time, hold none of the workers: another address's
// views, pictures and listing are answered meanwhile (within a bound only a
// starved server misses; their speed is measured in bench/), the sockets
// past the client's bound are refused at once, and SIGTERM still stops the
// server within 5 seconds and removes its private folder.
TEST(ServeHttpSlowClients, HundredsOfSlowSocketsStarveNoOtherClient) {
    CServeProcess server;
    ASSERT_EQ(1, server.Start({"--charts", SampleCharts, "--threads", "2", "--client-connections", "250"}))
        << server.Errors();
    const std::string folder = PrivateFolderOf(server);
    ASSERT_TRUE(fs::is_directory(folder)) << server.Errors();
    const int port = server.Port();

    std::vector<int> slow;
    for (int k = 0; k < 300; ++k) {
        const int connection = ConnectFrom("127.0.0.1", port);
        ASSERT_GE(connection, 0) << k;
        slow.push_back(connection);
    }
    std::atomic<bool> stopTrickling{false};
    // Every other socket gets the next byte of a header every 50 ms, for
    // 20 seconds at most.
    std::thread trickle([&] {
        const std::string request = "GET /api/charts HTTP/1.1\r\nX-Slow: " + std::string(400, 'x');
        for (std::size_t k = 0; k < request.size() && !stopTrickling; ++k) {
            for (std::size_t s = 1; s < slow.size(); s += 2) send(slow[s], &request[k], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    std::string body;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const auto began = std::chrono::steady_clock::now();
        ASSERT_EQ(200, TimedGet("127.0.0.2", port, std::string("/api/view?") + Seattle, body, 5000));
        const std::string picture = PicturePath(Json::parse(body));
        EXPECT_EQ(200, TimedGet("127.0.0.2", port, picture, body, 5000));
        EXPECT_EQ(200, TimedGet("127.0.0.3", port, "/api/charts", body, 5000));
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
    }

    // The 50 past the bound were answered 503 and closed; the others are
    // still held.
    int refused = 0, held = 0;
    for (const int connection : slow) {
        const Received received = ReceiveFor(connection, 0);
        if (received.closed && StatusOf(received.bytes) == 503) ++refused;
        if (!received.closed && received.bytes.empty()) ++held;
    }
    EXPECT_EQ(50, refused);
    EXPECT_EQ(250, held);

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(0, server.Stop(SIGTERM)) << server.Errors();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    stopTrickling = true;
    trickle.join();
    for (const int connection : slow) close(connection);
    EXPECT_FALSE(fs::exists(folder));
}

// The deadline holds for the whole request: a client that sends a byte of
// its header every 200 ms, never pausing long, is answered 400 and let go
// once --request-seconds have passed since it connected.
TEST(ServeHttpSlowClients, TricklingClientIsLetGoAtTheRequestDeadline) {
    CServeProcess server;
    ASSERT_EQ(1, server.Start({"--charts", SampleCharts, "--threads", "1", "--request-seconds", "2"}))
        << server.Errors();
    const int connection = ConnectFrom("127.0.0.1", server.Port());
    ASSERT_GE(connection, 0);
    const auto began = std::chrono::steady_clock::now();
    const std::string request = "GET /api/charts HTTP/1.1\r\nX-Slow: " + std::string(100, 'x');
    Received received;
    for (std::size_t k = 0; k < request.size() && !received.closed; ++k) {
        send(connection, &request[k], 1, MSG_NOSIGNAL);
        const Received more = ReceiveFor(connection, 200);
        received.bytes += more.bytes;
        received.closed = more.closed;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    close(connection);
    EXPECT_TRUE(received.closed);
    EXPECT_EQ(400, StatusOf(received.bytes)) << received.bytes;
    EXPECT_GE(seconds, 1.9);
    EXPECT_LT(seconds, 5.0);
    EXPECT_EQ(0, server.Stop(SIGTERM));
}

// The bounds on connections: one client address gets --client-connections
// (unless it is a trusted proxy, the one peer of many clients), and when
// --max-connections are open the idle keep-alive connection that waited
// longest is closed to make room for a new one.
TEST(ServeHttpSlowClients, ConnectionBoundsSpareTrustedProxiesAndCloseIdleConnectionsFirst) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        int answered;
    };
    const Case cases[] = {
        {"a client past its bound", {"--client-connections", "3"}, 3},
        {"a trusted proxy", {"--client-connections", "3", "--trusted-proxy", "127.0.0.1"}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = {"--charts", SampleCharts, "--threads", "1"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        CServeProcess server;
        ASSERT_EQ(1, server.Start(arguments)) << server.Errors();
        std::vector<int> connections;
        for (int k = 0; k < 6; ++k) connections.push_back(ConnectFrom("127.0.0.1", server.Port()));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        int answered = 0;
        for (const int connection : connections) {
            const std::string request = "GET /api/charts HTTP/1.1\r\nHost: t\r\n\r\n";
            send(connection, request.data(), request.size(), MSG_NOSIGNAL);
            answered += StatusOf(ReceiveFor(connection, 500).bytes) == 200 ? 1 : 0;
            close(connection);
        }
        EXPECT_EQ(c.answered, answered);
        EXPECT_EQ(0, server.Stop(SIGTERM));
    }

    CServeProcess server;
    ASSERT_EQ(1, server.Start({"--charts", SampleCharts, "--threads", "1", "--max-connections", "4"}))
        << server.Errors();
    // Four idle keep-alive connections, each after one answer, the first
    // the longest idle.
    std::vector<int> idle;
    for (int k = 0; k < 4; ++k) {
        idle.push_back(ConnectFrom("127.0.0.1", server.Port()));
        const std::string request = "GET /api/charts HTTP/1.1\r\nHost: t\r\n\r\n";
        send(idle.back(), request.data(), request.size(), MSG_NOSIGNAL);
        ASSERT_EQ(200, StatusOf(ReceiveFor(idle.back(), 300).bytes));
    }
    std::string body;
    EXPECT_EQ(200, TimedGet("127.0.0.2", server.Port(), "/api/charts", body, 2000));
    EXPECT_TRUE(ReceiveFor(idle[0], 200).closed);
    for (std::size_t k = 1; k < idle.size(); ++k) EXPECT_FALSE(ReceiveFor(idle[k], 0).closed) << k;
    for (const int connection : idle) close(connection);
    EXPECT_EQ(0, server.Stop(SIGTERM));
}

TEST(ServeHttpStart, RefusesAFolderWithoutChartsAndBadUsage) {
    CTempDir empty;
    CServeProcess server;
    // The folder exists but is empty, so the server has nothing to offer and must not come up.
    EXPECT_EQ(0, server.Start({"--charts", empty.Path()}));
    EXPECT_NE(std::string::npos, server.Errors().find("holds no chart that the chart library opens"))
        << server.Errors();
    const ProgramRun usage = RunProgram({TESSERIN_BINARY_DIR "/bin/tesserin-serve", "--threads", "4"});
    // Wrong usage has an exit code of its own, 2.
    EXPECT_EQ(2, usage.exitCode);
    EXPECT_NE(std::string::npos, usage.err.find("--charts DIR is required")) << usage.err;
}

// Four different views, each asked for many times from many threads at once:
// every answer is the picture that view gives when asked alone.
TEST(ServeHttpLoad, ConcurrentViewsOfOneChartGiveCompletePictures) {
    CTempDir out;
    CServeProcess server;
    ASSERT_EQ(1, server.Start({"--charts", SampleCharts, "--threads", "4", "--out", out.Path()})) << server.Errors();
    const std::vector<std::string> queries = {
        "&zoom=100&width=250&height=250", "&zoom=50&width=500&height=500&dir=North",
        "&zoom=200&width=400&height=300&dir=SouthWest", "&zoom=100&width=100&height=100&dir=East"};
    auto fetch = [&](const std::string& query, std::string& picture) {
        httplib::Client client("127.0.0.1", server.Port());
        const httplib::Result view = client.Get(std::string("/api/view?") + Seattle + query);
        if (!view || view->status != 200) return false;
        const httplib::Result bytes = client.Get(PicturePath(Json::parse(view->body)).c_str());
        if (!bytes || bytes->status != 200) return false;
        picture = bytes->body;
        return true;
    };
    std::vector<std::string> references(queries.size());
    for (std::size_t k = 0; k < queries.size(); ++k) ASSERT_TRUE(fetch(queries[k], references[k]));

    const int threadCount = 12;
    const int viewsEach = 4;
    std::atomic<int> matching{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < viewsEach; ++k) {
                const std::size_t which = static_cast<std::size_t>(t + k) % queries.size();
                std::string picture;
                if (fetch(queries[which], picture) && picture == references[which]) ++matching;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(threadCount * viewsEach, matching.load());
    CTempDir scratch;
    const RgbImage decoded = Decode(scratch, references[1]);
    EXPECT_EQ(500, decoded.width);
    EXPECT_EQ(0, server.Stop(SIGTERM)) << server.Errors();
}

// The folder keeps the newest 256 pictures, also across a restart.
TEST(ServeHttpLoad, PictureFolderKeepsOnlyTheNewestPictures) {
    CTempDir out;
    std::vector<std::string> urls;
    {
        // Pictures kept for no time at all: the oldest make room at once.
        CServeProcess server;
        ASSERT_EQ(1, server.Start({"--charts", SampleCharts, "--threads", "4", "--out", out.Path(),
                                   "--picture-seconds", "0"}));
        std::vector<std::thread> threads;
        std::mutex mutex;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                httplib::Client client("127.0.0.1", server.Port());
                for (int k = 0; k < 67; ++k) {
                    const httplib::Result view = client.Get(std::string("/api/view?") + Seattle + "&width=100&height=100");
                    if (!view || view->status != 200) continue;
                    std::lock_guard<std::mutex> lock(mutex);
                    urls.push_back(PicturePath(Json::parse(view->body)));
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        ASSERT_EQ(268u, urls.size());
        EXPECT_EQ(256u, FileCount(out.Path()));
        httplib::Client client("127.0.0.1", server.Port());
        int kept = 0;
        for (const std::string& url : urls) {
            const httplib::Result picture = client.Get(url.c_str());
            ASSERT_TRUE(picture);
            kept += picture->status == 200 ? 1 : 0;
        }
        EXPECT_EQ(256, kept);
        EXPECT_EQ(0, server.Stop(SIGTERM));
    }
    // A file of someone else's is not ours to remove.
    WriteFile(out.Path("notes.txt"), "mine\n");
    CServeProcess again;
    ASSERT_EQ(1, again.Start({"--charts", SampleCharts, "--threads", "1", "--out", out.Path()}));
    httplib::Client client("127.0.0.1", again.Port());
    const httplib::Result last = client.Get(urls.back().c_str());
    ASSERT_TRUE(last);
    EXPECT_EQ(200, last->status);
    for (int k = 0; k < 3; ++k) {
        const httplib::Result view = client.Get(std::string("/api/view?") + Seattle + "&width=100&height=100");
        ASSERT_TRUE(view);
        EXPECT_EQ(200, view->status);
    }
    EXPECT_EQ(257u, FileCount(out.Path()));
    EXPECT_TRUE(fs::exists(out.Path("notes.txt")));
    EXPECT_EQ(0, again.Stop(SIGTERM));
}

// Held views through the gated tag.
class ServeHttpGated : public ::testing::Test {
protected:
    void SetUp() override {
        gate_ = folder_.Path("gate");
        started_ = folder_.Path("started");
        // The file's existence closes the gate; its content does not matter. It must be there
        // before the server gets a view, or that view would pass straight through.
        WriteFile(gate_, "closed\n");
    }
    // Handed to the server process, in which the gated tag reads both variables.
    std::vector<std::pair<std::string, std::string>> Environment() const {
        return {{"TESSERIN_GATE", gate_}, {"TESSERIN_GATE_STARTED", started_}};
    }
    int StartedCount() const {
        const std::string text = ReadFile(started_);
        // The tag appends one line for each view, so the line breaks count the views that have
        // started, held or not.
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
    // Waits up to a minute for count views to have started.
    bool WaitForStarted(int count) const {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (StartedCount() < count) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Lets all held views go on, and later ones pass without a stop, since the tag looks for the
    // file again every few milliseconds.
    void OpenGate() const { fs::remove(gate_); }

    CTempDir folder_;
    std::string gate_;
    std::string started_;
};

TEST_F(ServeHttpGated, FullQueueAnswers503WithRetryAfter) {
    CServeProcess server;
    ASSERT_EQ(1, server.Start({"--charts", SampleCharts, "--threads", "1", "--lib", GatedTag}, Environment()))
        << server.Errors();
    // One view runs, 64 wait; the last six find the queue full.
    const int requestCount = 71;
    // Sized in advance, and each thread writes only its own element, so no lock is needed. A 0
    // that remains means that no answer came.
    std::vector<int> statuses(requestCount, 0);
    std::vector<std::string> retryAfter(requestCount);
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < requestCount; ++k) {
        threads.emplace_back([&, k] {
            httplib::Client client("127.0.0.1", server.Port());
            // Held views answer only once the gate opens, so the client has to wait longer than
            // the minute for which the tag holds them at most.
            client.set_read_timeout(120, 0);
            const httplib::Result result = client.Get(std::string("/api/view?") + Seattle + "&width=100&height=100");
            if (result) {
                statuses[static_cast<std::size_t>(k)] = result->status;
                retryAfter[static_cast<std::size_t>(k)] = result->get_header_value("Retry-After");
                if (result->status == 503) ExpectJsonError(result->body, "Server busy", "");
            }
            ++answered;
        });
        // The only worker must have taken the first view before the others arrive. Otherwise that
        // view would still fill one of the 64 places, and seven requests would be refused instead
        // of six.
        if (k == 0) {
            ASSERT_TRUE(WaitForStarted(1));
        }
    }
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // No view can finish behind the closed gate, so the first six answers are the refusals. If the
    // gate opened sooner, the queue would start to empty and a late request could find room.
    while (answered.load() < 6 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Neither the waiting nor the refused requests have reached the tag.
    EXPECT_EQ(1, StartedCount());
    OpenGate();
    for (std::thread& thread : threads) thread.join();
    int ok = 0, busy = 0;
    for (int k = 0; k < requestCount; ++k) {
        if (statuses[static_cast<std::size_t>(k)] == 200) ++ok;
        if (statuses[static_cast<std::size_t>(k)] == 503) {
            ++busy;
            EXPECT_EQ("1", retryAfter[static_cast<std::size_t>(k)]);
        }
    }
    // The running view and the 64 waiting ones are all answered once the gate is open; being held
    // costs them nothing but time.
    EXPECT_EQ(65, ok);
    EXPECT_EQ(6, busy);
    EXPECT_EQ(0, server.Stop(SIGTERM)) << server.Errors();
}

// SIGTERM while views run: the listener closes, every view is finished and
// answered, every picture is whole, and the exit is clean. (Views still
// waiting in the queue are run the same way; when exactly a request has
// been read cannot be seen from outside, so here all ten run at once.)
TEST_F(ServeHttpGated, StopUnderLoadFinishesEveryAcceptedView) {
    CTempDir out;
    CServeProcess server;
    ASSERT_EQ(1, server.Start({"--charts", SampleCharts, "--threads", "10", "--out", out.Path(), "--lib", GatedTag},
                              Environment()))
        << server.Errors();
    const int port = server.Port();
    const int requestCount = 10;
    std::vector<std::string> urls(requestCount);
    std::vector<std::thread> threads;
    for (int k = 0; k < requestCount; ++k) {
        threads.emplace_back([&, k] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(120, 0);
            const httplib::Result result = client.Get(std::string("/api/view?") + Seattle + "&zoom=50&width=500&height=500");
            if (result && result->status == 200) {
                urls[static_cast<std::size_t>(k)] = PicturePath(Json::parse(result->body));
            }
        });
    }
    ASSERT_TRUE(WaitForStarted(requestCount));

    std::thread stopping([&] { EXPECT_EQ(0, server.Stop(SIGTERM)) << server.Errors(); });
    // The listener closes before the held views end.
    bool refused = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!refused && std::chrono::steady_clock::now() < giveUp) {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(1, 0);
        refused = !client.Get("/api/charts");
        if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(refused);
    OpenGate();
    for (std::thread& thread : threads) thread.join();
    stopping.join();

    std::set<std::string> answered;
    for (const std::string& url : urls) {
        EXPECT_FALSE(url.empty());
        answered.insert(url.substr(url.rfind('/') + 1));
    }
    std::set<std::string> written;
    for (const auto& entry : fs::directory_iterator(out.Path())) {
        written.insert(entry.path().filename().string());
        const RgbImage picture = DecodeJpegFile(entry.path().string());
        EXPECT_EQ(500, picture.width) << entry.path();
        EXPECT_EQ(500, picture.height) << entry.path();
    }
    EXPECT_EQ(answered, written);
}

}  // namespace
