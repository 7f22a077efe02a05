// The JSON answer of one view, written straight from its numbers: the same
// bytes nlohmann-json's dump gives for the same object (keys in sorted
// order, doubles in its shortest form that reads back to the same double),
// without building the object's tree of maps and strings first, which
// costs a view more than writing the text.
#ifndef TESSERIN_HOSTS_SERVE_VIEW_JSON_H
#define TESSERIN_HOSTS_SERVE_VIEW_JSON_H

#include <array>
#include <string>

struct LatLon {
    double latitude = 0;
    double longitude = 0;
};

struct ViewAnswer {
    std::string chart;
    std::string direction;
    int zoom = 0;
    int width = 0;
    int height = 0;
    LatLon centre;
    // X, Y, LAT and LON, twelve coefficients each.
    std::array<std::array<double, 12>, 4> coefficients{};
    // Below 0: none reported (null).
    double fitError = -1;
    LatLon topLeft, topRight, bottomRight, bottomLeft;
    // Empty: the tag wrote no picture (null).
    std::string pictureUrl;
    int pictureWidth = 0;
    int pictureHeight = 0;
};

std::string ViewAnswerJson(const ViewAnswer& answer);

#endif  // TESSERIN_HOSTS_SERVE_VIEW_JSON_H
