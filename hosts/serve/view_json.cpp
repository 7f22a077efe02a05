// Writing a view's answer; see view_json.h.
#include "view_json.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>

namespace {

void AppendNumber(std::string& text, double value) {
    // nlohmann-json writes what cannot be a JSON number as null.
    if (!std::isfinite(value)) {
        text += "null";
        return;
    }
    char digits[64];
    // The formatter its dump uses, so that the bytes stay the same.
    char* end = nlohmann::detail::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, static_cast<std::size_t>(end - digits));
}

void AppendNumber(std::string& text, int value) {
    char digits[16];
    const std::to_chars_result result = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, static_cast<std::size_t>(result.ptr - digits));
}

// A text as nlohmann-json writes it: bytes that are no UTF-8 replaced, as
// the tag's texts may be of any single-byte encoding.
void AppendString(std::string& text, const std::string& value) {
    text += nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void AppendLatLon(std::string& text, const LatLon& point) {
    text += "{\"latitude\":";
    AppendNumber(text, point.latitude);
    text += ",\"longitude\":";
    AppendNumber(text, point.longitude);
    text += '}';
}

void AppendCoefficients(std::string& text, const std::array<double, 12>& values) {
    text += '[';
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (k > 0) text += ',';
        AppendNumber(text, values[k]);
    }
    text += ']';
}

}  // namespace

std::string ViewAnswerJson(const ViewAnswer& answer) {
    std::string text;
    text.reserve(2048);
    text += "{\"centre\":";
    AppendLatLon(text, answer.centre);
    text += ",\"chart\":";
    AppendString(text, answer.chart);
    // X, Y, LAT, LON held; LAT, LON, X, Y in the keys' order.
    text += ",\"coefficients\":{\"LAT\":";
    AppendCoefficients(text, answer.coefficients[2]);
    text += ",\"LON\":";
    AppendCoefficients(text, answer.coefficients[3]);
    text += ",\"X\":";
    AppendCoefficients(text, answer.coefficients[0]);
    text += ",\"Y\":";
    AppendCoefficients(text, answer.coefficients[1]);
    text += "},\"corners\":{\"bottomLeft\":";
    AppendLatLon(text, answer.bottomLeft);
    text += ",\"bottomRight\":";
    AppendLatLon(text, answer.bottomRight);
    text += ",\"topLeft\":";
    AppendLatLon(text, answer.topLeft);
    text += ",\"topRight\":";
    AppendLatLon(text, answer.topRight);
    text += "},\"dir\":";
    AppendString(text, answer.direction);
    text += ",\"fitError\":";
    if (answer.fitError >= 0) {
        AppendNumber(text, answer.fitError);
    } else {
        text += "null";
    }
    text += ",\"height\":";
    AppendNumber(text, answer.height);
    text += ",\"picture\":";
    if (answer.pictureUrl.empty()) {
        text += "null";
    } else {
        text += "{\"height\":";
        AppendNumber(text, answer.pictureHeight);
        text += ",\"url\":";
        AppendString(text, answer.pictureUrl);
        text += ",\"width\":";
        AppendNumber(text, answer.pictureWidth);
        text += '}';
    }
    text += ",\"width\":";
    AppendNumber(text, answer.width);
    text += ",\"zoom\":";
    AppendNumber(text, answer.zoom);
    text += '}';
    return text;
}
