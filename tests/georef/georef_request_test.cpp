// A whole request through the entry over the fake chart's default linear
// chart (latitude = 50 - y / 1000, longitude = 10 + x / 1000 in chart
// pixels): the page receives the centre, then the 48 coefficients of the
// picture's georeference, whose values follow from the chart's scale.
#include "process_tag_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "request_test.h"

namespace {

class GeorefRequestTest : public CRequestTest {};

double Number(const CTestRequest& request, const std::string& name) {
    const std::string* text = request.Variable(name);
    return text != nullptr ? std::atof(text->c_str()) : NAN;
}

TEST_F(GeorefRequestTest, PageReceivesTheCentreThenTheCoefficients) {
    for (int zoom : {50, 100, 200}) {
        SCOPED_TRACE(zoom);
        FakeChart::Reset();
        CTestRequest request({{"JPGPATH", "/out/view.jpg"}, {"DIR", ""},
                               {"DIRECTORY", "/charts/"}, {"FILENAME", "a.tif"},
                               {"LATITUDE", "49.5"}, {"LONGITUDE", "11"},
                               {"ZOOM", std::to_string(zoom)}, {"WIDTH", "250"},
                               {"HEIGHT", "250"}});
        ProcessTagRequest(&request);
        const std::vector<CTestRequest::Entry>& variables = request.Variables();
        ASSERT_EQ(50u, variables.size());
        EXPECT_EQ(CTestRequest::Entry("Session.Latitude", "49.500000"), variables[0]);
        EXPECT_EQ(CTestRequest::Entry("Session.Longitude", "11.000000"), variables[1]);
        EXPECT_EQ("X0", variables[2].first);
        EXPECT_EQ("LON11", variables[49].first);

        // One output pixel is 100 / zoom chart pixels, a thousandth of a
        // degree each. The image side is centred on the picture and well
        // conditioned: its coefficients come back to within rounding, and
        // an error of 1e-15 degree per pixel stays below 1e-12 degree over
        // the picture.
        const double degreesPerPixel = 0.001 * 100 / zoom;
        const double lat[6] = {49.5, 0, -degreesPerPixel, 0, 0, 0};
        const double lon[6] = {11, degreesPerPixel, 0, 0, 0, 0};
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(lat[i], Number(request, "LAT" + std::to_string(i)), i == 0 ? 1e-12 : 1e-15);
            EXPECT_NEAR(lon[i], Number(request, "LON" + std::to_string(i)), i == 0 ? 1e-12 : 1e-15);
        }

        // The geographic side takes longitude and latitude as they come,
        // near (11, 49.5) and varying by about 0.1 degree: its normal
        // matrix is badly conditioned, so single coefficients wander (Y0 by
        // tens of pixels at zoom 200) while the polynomial as a whole stays
        // true. X1 and Y2 are checked loosely (1 per cent); the polynomials
        // are checked where they count, over the picture, to 0.001 pixel.
        const double pixelsPerDegree = 1000.0 * zoom / 100;
        EXPECT_NEAR(pixelsPerDegree, Number(request, "X1"), pixelsPerDegree / 100);
        EXPECT_NEAR(-pixelsPerDegree, Number(request, "Y2"), pixelsPerDegree / 100);
        double x[6], y[6];
        for (int i = 0; i < 6; ++i) {
            x[i] = Number(request, "X" + std::to_string(i));
            y[i] = Number(request, "Y" + std::to_string(i));
        }
        for (double offsetY = -125; offsetY <= 125; offsetY += 25) {
            for (double offsetX = -125; offsetX <= 125; offsetX += 25) {
                SCOPED_TRACE(testing::Message() << offsetX << "," << offsetY);
                const double la = 49.5 - offsetY * degreesPerPixel;
                const double lo = 11 + offsetX * degreesPerPixel;
                EXPECT_NEAR(offsetX, x[0] + x[1] * lo + x[2] * la + x[3] * lo * lo +
                                         x[4] * lo * la + x[5] * la * la, 1e-3);
                EXPECT_NEAR(offsetY, y[0] + y[1] * lo + y[2] * la + y[3] * lo * lo +
                                         y[4] * lo * la + y[5] * la * la, 1e-3);
            }
        }
    }
}

}  // namespace
