// The view query as the HTTP layer decodes it: the values it takes, with the
// tag's defaults for those left out. What it refuses, and why, the HTTP
// tests check through the server.
#include "view_parameters.h"

#include <gtest/gtest.h>

namespace {

TEST(ViewParameters, TakesTheValuesAndDefaultsTheRest) {
    struct Case {
        QueryParameters query;
        const char* direction;
        int zoom, width, height;
        double latitude, longitude;
    };
    const Case cases[] = {
        {{{"chart", "c"}, {"lat", "47.6062"}, {"lon", "-122.3321"}}, "", 100, 250, 250, 47.6062, -122.3321},
        {{{"chart", "c"}, {"lat", "-90"}, {"lon", "180"}, {"dir", "SouthWest"}, {"zoom", "50"},
          {"width", "100"}, {"height", "500"}, {"_", "cache-buster"}},
         "SouthWest", 50, 100, 500, -90, 180},
        {{{"chart", "c"}, {"lat", "+.5"}, {"lon", "7."}, {"dir", ""}, {"zoom", "200"}, {"width", "0500"}},
         "", 200, 500, 250, 0.5, 7},
    };
    for (const Case& c : cases) {
        ViewParameters parameters;
        std::string problem;
        ASSERT_EQ(1, ReadViewParameters(c.query, parameters, problem)) << problem;
        EXPECT_EQ("c", parameters.chart);
        EXPECT_EQ(c.direction, parameters.direction);
        EXPECT_EQ(c.zoom, parameters.zoom);
        EXPECT_EQ(c.width, parameters.width);
        EXPECT_EQ(c.height, parameters.height);
        EXPECT_EQ(c.latitude, parameters.latitude);
        EXPECT_EQ(c.longitude, parameters.longitude);
    }
}

}  // namespace
