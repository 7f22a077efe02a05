// What the end-to-end tests need to judge the tag from outside, all through
// GDAL and TurboJPEG directly, never through the tag's own code: small
// synthetic charts written as files, the chart's own pixels of a window, the
// chart's georeferencing, the decoded JPEG and the comparison of two
// pictures.
#ifndef TESSERIN_TESTS_E2E_E2E_CHARTS_H
#define TESSERIN_TESTS_E2E_E2E_CHARTS_H

#include <string>
#include <vector>

// Pixels top row first, red, green, blue.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    const unsigned char* At(int x, int y) const {
        return &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
    }
    unsigned char* At(int x, int y) {
        return &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
    }
};

enum class ChartColours { Rgb, Paletted, Grey };

struct SyntheticChart {
    ChartColours colours;
    int width;
    int height;
    int epsg;               // 4326 (degrees) or a projected CRS such as 3395
    double geoTransform[6];  // GDAL's: origin x, pixel width, 0, origin y, 0, -pixel height
};

// Writes the chart as a tiled GeoTIFF at path. Its pixels are smooth waves
// of a few tens of pixels whose phase differs in each channel, so a window
// taken one pixel off shows plainly while JPEG keeps the content well.
void WriteSyntheticChart(const std::string& path, const SyntheticChart& chart);
// A PNG with no georeferencing at all, and a georeferenced 16-bit GeoTIFF.
void WriteUngeoreferencedPng(const std::string& path);
void WriteSixteenBitChart(const std::string& path);

// The chart's pixels x0 <= x < x0 + width, y0 <= y < y0 + height as RGB,
// palette and grey expanded by GDAL.
RgbImage ReadChartWindow(const std::string& path, int x0, int y0, int width, int height);

// The same window anywhere: pixels beyond the chart are black, or, on a chart
// whose right edge meets its left one (wrapsAround), taken from the other
// side.
RgbImage ReadChartWindowAnywhere(const std::string& path, int x0, int y0, int width, int height,
                                 bool wrapsAround);

// The 2 x 2 box average (each channel's sum of four divided by 4,
// truncating) and the 2 x 2 replication.
RgbImage HalveImage(const RgbImage& image);
RgbImage DoubleImage(const RgbImage& image);

// GDAL's own transformer between the chart's pixels and WGS 84 degrees.
class CChartGeoreference {
public:
    explicit CChartGeoreference(const std::string& path);
    ~CChartGeoreference();
    CChartGeoreference(const CChartGeoreference&) = delete;
    CChartGeoreference& operator=(const CChartGeoreference&) = delete;

    void PixelToGeo(double x, double y, double& latitude, double& longitude) const;
    void GeoToPixel(double latitude, double longitude, double& x, double& y) const;

private:
    void* dataset_;
    void* transformer_;
};

// The JPEG at path decoded to RGB; an empty image when it cannot be read.
RgbImage DecodeJpegFile(const std::string& path);

// Peak signal-to-noise ratio in dB over every channel of the rectangle
// x0 <= x < x0 + width, y0 <= y < y0 + height that both images share
// (infinity when equal).
double Psnr(const RgbImage& a, const RgbImage& b, int x0, int y0, int width, int height);

// Blends a 24-bit BMP file over the image's bottom-left corner the way the
// tag's watermark is specified: white is transparent, any other pixel gives
// (6 mark + 4 picture) / 10 per channel.
void BlendWatermark(RgbImage& image, const std::string& bmpPath);

#endif  // TESSERIN_TESTS_E2E_E2E_CHARTS_H
