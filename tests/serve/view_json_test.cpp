// A view's answer written by hand holds the same bytes as nlohmann-json's
// dump of the same object, which the page, the API's description and the
// clients were built on: for numbers of every kind (integral, tiny, huge,
// negative, not finite), for null fitError and picture, and for chart names
// that need escaping or are no UTF-8.
#include "view_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace {

using Json = nlohmann::json;

// A braced list of name and value pairs becomes a JSON object, here used for the centre and the
// four corners alike.
Json LatLonJson(const LatLon& point) {
    return Json{{"latitude", point.latitude}, {"longitude", point.longitude}};
}

// The answer as the server built it before: an object, dumped.
std::string ThroughTheTree(const ViewAnswer& answer) {
    // nlohmann's default object sorts its keys, so these dump as LAT, LON, X, Y whatever the order
    // of insertion. The same holds for the body, which makes key order part of what is compared.
    Json coefficients = Json::object();
    static const char* const Polynomials[4] = {"X", "Y", "LAT", "LON"};
    for (std::size_t p = 0; p < 4; ++p) coefficients[Polynomials[p]] = answer.coefficients[p];
    Json picture = nullptr;
    // An empty URL alone decides that the picture is null; its width and height are then ignored.
    if (!answer.pictureUrl.empty()) {
        picture = Json{{"url", answer.pictureUrl}, {"width", answer.pictureWidth}, {"height", answer.pictureHeight}};
    }
    const Json body{{"chart", answer.chart},
                    {"dir", answer.direction},
                    {"zoom", answer.zoom},
                    {"width", answer.width},
                    {"height", answer.height},
                    {"centre", LatLonJson(answer.centre)},
                    {"coefficients", coefficients},
                    {"fitError", answer.fitError >= 0 ? Json(answer.fitError) : Json(nullptr)},
                    {"corners",
                     {{"topLeft", LatLonJson(answer.topLeft)},
                      {"topRight", LatLonJson(answer.topRight)},
                      {"bottomRight", LatLonJson(answer.bottomRight)},
                      {"bottomLeft", LatLonJson(answer.bottomLeft)}}},
                    {"picture", picture}};
    // Indent -1 gives compact output, and false leaves valid UTF-8 unescaped. The replace handler
    // writes U+FFFD for invalid bytes, where the default would throw. Numbers that are not finite
    // dump as null.
    return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

ViewAnswer Sample() {
    ViewAnswer answer;
    answer.chart = "puget-sound";
    answer.direction = "NorthEast";
    answer.zoom = 100;
    answer.width = 250;
    answer.height = 249;
    answer.centre = {47.6062, -122.3321};
    // Covers both zeros, the smallest subnormal (5e-324), and values that need an exponent or many
    // digits, where two number writers are most likely to differ.
    const double values[12] = {0.0, 1.0, -1.0, 1e-20, 123456789012345678.0, 0.1, -2.5e-7, 1e300, 3.0,
                               -0.0, 5e-324, 47.60620000000000118234};
    for (std::size_t p = 0; p < 4; ++p) {
        // Scaling by p + 1 gives each polynomial its own values, so a swapped pair shows. It also
        // brings in rounding: 0.1 becomes 0.1, 0.2, 0.30000000000000004 and 0.4. The largest,
        // 4e300, stays finite.
        for (std::size_t k = 0; k < 12; ++k) answer.coefficients[p][k] = values[k] * static_cast<double>(p + 1);
    }
    answer.fitError = 2.75;
    answer.topLeft = {47.7, -122.5};
    answer.topRight = {47.7, -122.1};
    answer.bottomRight = {47.5, -122.1};
    answer.bottomLeft = {47.5, -122.5};
    answer.pictureUrl = "../views/0123456789abcdef0123456789abcdef.jpg";
    answer.pictureWidth = 250;
    answer.pictureHeight = 249;
    return answer;
}

// Compares text rather than parsed JSON, so the spelling of numbers, the escapes and the spacing
// must all agree, not just the values.
TEST(ViewJson, SameBytesAsTheTreeDumped) {
    struct Case {
        const char* name;
        void (*change)(ViewAnswer&);
    };
    // A fitError of -1 gives null, while 0 must remain a number, which pins the boundary. In the
    // escaping case, the space after \x01 ends the hex escape, which would otherwise take in the
    // d.
    const Case cases[] = {
        {"every kind of number", [](ViewAnswer&) {}},
        {"no fit error, no picture", [](ViewAnswer& a) { a.fitError = -1; a.pictureUrl.clear(); }},
        {"a fit error of zero", [](ViewAnswer& a) { a.fitError = 0; }},
        {"corners that are not finite",
         [](ViewAnswer& a) { a.topLeft = {std::numeric_limits<double>::infinity(), std::nan("")}; }},
        {"a name and a direction that need escaping",
         [](ViewAnswer& a) { a.chart = "a \"b\"\\c\n\x01 d\xC3\xA9"; a.direction = ""; }},
        {"a name that is no UTF-8", [](ViewAnswer& a) { a.chart = "harbour\xE9\xFF"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so one case's change does not carry into the next.
        ViewAnswer answer = Sample();
        c.change(answer);
        EXPECT_EQ(ThroughTheTree(answer), ViewAnswerJson(answer));
    }
}

}  // namespace
