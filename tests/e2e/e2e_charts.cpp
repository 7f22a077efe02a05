// Charts, pictures and georeferencing for the end-to-end tests; see
// e2e_charts.h. Failures here are test set-up faults and abort the test
// program with a message, so that no test runs on a half-made chart.
#include "e2e_charts.h"

#include <cpl_string.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <ogr_srs_api.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "dib_layout.h"

namespace {

// Makes chart files with GDAL and computes reference pictures and positions from charts. The
// writers fill a raster in GDAL's MEM driver, add its georeferencing where wanted, and hand it to
// CopyAs, which writes the file. The readers and the JPEG decoder return packed RGB images, top
// row first, which the scaling, watermark and PSNR functions work on. CChartGeoreference keeps a
// dataset and a transformer open for conversions in both directions. A GDAL failure that is
// checked ends the program through SetUpFailed, while DecodeJpegFile answers a bad file with an
// image without pixels.
const double Pi = 3.14159265358979323846;

// Being noreturn, it lets callers use a handle right after the null check. It aborts, so no
// destructors run.
[[noreturn]] void SetUpFailed(const std::string& what) {
    std::fprintf(stderr, "end-to-end set-up failed: %s\n", what.c_str());
    std::abort();
}

// Limits before rounding, so the cast cannot wrap: 270.4 gives 255 and -3 gives 0.
unsigned char Clamp(double value) {
    return static_cast<unsigned char>(std::lround(value < 0.0 ? 0.0 : value > 255.0 ? 255.0 : value));
}

// The waves that tell positions apart are in brightness, which JPEG keeps at
// full resolution; the colour varies slowly, since 4:2:0 keeps colour at half
// resolution and quality 60 quantises it coarsely.
double RgbBase(int x, int y) {
    // Stays between 128 - 100 = 28 and 128 + 100 = 228. The pattern repeats every 32 pixels across
    // and every 26 down, so shifts by whole periods look alike in it.
    return 128.0 + 60.0 * std::sin(2.0 * Pi * x / 32.0) + 40.0 * std::sin(2.0 * Pi * y / 26.0);
}

// Owns a GDAL dataset handle.
class CDataset {
public:
    // Takes over the handle. Null is accepted, so a caller can wrap the result of GDALOpen first
    // and test Get() afterwards.
    explicit CDataset(GDALDatasetH dataset) : dataset_(dataset) {}
    ~CDataset() {
        if (dataset_ != nullptr) GDALClose(dataset_);
    }
    // A copy would close the same handle a second time.
    CDataset(const CDataset&) = delete;
    CDataset& operator=(const CDataset&) = delete;
    GDALDatasetH Get() const { return dataset_; }

private:
    GDALDatasetH dataset_;
};

std::string WktOfEpsg(int epsg) {
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    if (OSRImportFromEPSG(srs, epsg) != OGRERR_NONE) SetUpFailed("unknown EPSG code");
    char* wkt = nullptr;
    OSRExportToWkt(srs, &wkt);
    // GDAL allocates the WKT and leaves freeing it to the caller, so the text is copied out first.
    std::string text = wkt;
    CPLFree(wkt);
    OSRDestroySpatialReference(srs);
    return text;
}

void WriteBand(GDALDatasetH dataset, int band, int width, int height, std::vector<unsigned char>& bytes) {
    // GDAL counts bands from 1. The two closing zeros mean packed pixels and rows, so bytes must
    // hold width * height values.
    if (GDALRasterIO(GDALGetRasterBand(dataset, band), GF_Write, 0, 0, width, height, bytes.data(),
                     width, height, GDT_Byte, 0, 0) != CE_None) {
        SetUpFailed("writing a band");
    }
}

void CopyAs(GDALDatasetH source, const char* driverName, const std::string& path,
            const char* const* options) {
    GDALDriverH driver = GDALGetDriverByName(driverName);
    if (driver == nullptr) SetUpFailed(std::string("no GDAL driver ") + driverName);
    // FALSE turns strict mode off: the driver may write a near equivalent where it cannot keep a
    // property exactly.
    GDALDatasetH copy = GDALCreateCopy(driver, path.c_str(), source, FALSE,
                                       const_cast<char**>(options), nullptr, nullptr);
    if (copy == nullptr) SetUpFailed("writing " + path);
    // Closing flushes the copy to disk; a test that opened the path earlier could find a
    // half-written file.
    GDALClose(copy);
}

GDALDatasetH CreateInMemory(int width, int height, int bands, GDALDataType type) {
    // Drivers must be registered before one can be found by name. Repeating the call does no harm,
    // so each entry point can make it for itself.
    GDALAllRegister();
    GDALDatasetH dataset =
        GDALCreate(GDALGetDriverByName("MEM"), "", width, height, bands, type, nullptr);
    if (dataset == nullptr) SetUpFailed("creating an in-memory raster");
    return dataset;
}

}  // namespace

// Fills one byte plane per band, three for Rgb and one otherwise, and moves them into the
// in-memory raster. Palette, geotransform and projection must all be set before CopyAs, since the
// file receives what the raster holds at that moment.
void WriteSyntheticChart(const std::string& path, const SyntheticChart& chart) {
    const int bands = chart.colours == ChartColours::Rgb ? 3 : 1;
    CDataset memory(CreateInMemory(chart.width, chart.height, bands, GDT_Byte));
    const size_t count = static_cast<size_t>(chart.width) * static_cast<size_t>(chart.height);
    std::vector<std::vector<unsigned char>> planes(static_cast<size_t>(bands),
                                                   std::vector<unsigned char>(count));
    for (int y = 0; y < chart.height; ++y) {
        for (int x = 0; x < chart.width; ++x) {
            // The casts come before the multiplication, so a large chart cannot overflow int.
            const size_t at = static_cast<size_t>(y) * static_cast<size_t>(chart.width) + static_cast<size_t>(x);
            switch (chart.colours) {
                case ChartColours::Rgb:
                    // Red and blue drift from green along opposite diagonals by at most 25, so
                    // values stay between 3 and 253 and Clamp cuts off no wave.
                    planes[0][at] = Clamp(RgbBase(x, y) + 25.0 * std::sin(2.0 * Pi * (x + y) / 90.0));
                    planes[1][at] = Clamp(RgbBase(x, y));
                    planes[2][at] = Clamp(RgbBase(x, y) - 25.0 * std::sin(2.0 * Pi * (x - y) / 110.0));
                    break;
                case ChartColours::Paletted:
                    // Index: 16 steps of 2 pixels across, 16 down; the
                    // palette below makes both directions wave smoothly.
                    planes[0][at] = static_cast<unsigned char>((x / 2) % 16 + 16 * ((y / 2) % 16));
                    break;
                case ChartColours::Grey:
                    // The sum stays between 28 and 228, so it fits a byte without Clamp.
                    planes[0][at] = static_cast<unsigned char>(std::lround(
                        128.0 + 60.0 * std::sin(2.0 * Pi * x / 22.0) + 40.0 * std::cos(2.0 * Pi * y / 18.0)));
                    break;
            }
        }
    }
    for (int band = 0; band < bands; ++band) {
        WriteBand(memory.Get(), band + 1, chart.width, chart.height, planes[static_cast<size_t>(band)]);
    }
    if (chart.colours == ChartColours::Paletted) {
        GDALColorTableH table = GDALCreateColorTable(GPI_RGB);
        for (int i = 0; i < 256; ++i) {
            // Splits the index back into its steps: pixel (35, 5) has index 17 % 16 + 16 * 2 = 33,
            // hence step 1 across and 2 down. Each sine completes one period in 16 steps, so the
            // pattern joins up where the index starts again. With the offsets of 20, colours stay
            // between 18 and 238.
            const double base = 128.0 + 55.0 * std::sin(2.0 * Pi * (i % 16) / 16.0) +
                                35.0 * std::sin(2.0 * Pi * (i / 16) / 16.0);
            const GDALColorEntry entry = {Clamp(base + 20.0), Clamp(base), Clamp(base - 20.0), 255};
            GDALSetColorEntry(table, i, &entry);
        }
        GDALSetRasterColorTable(GDALGetRasterBand(memory.Get(), 1), table);
        // The band keeps its own copy of the table, so this one is still ours to free.
        GDALDestroyColorTable(table);
        GDALSetRasterColorInterpretation(GDALGetRasterBand(memory.Get(), 1), GCI_PaletteIndex);
    } else if (chart.colours == ChartColours::Grey) {
        GDALSetRasterColorInterpretation(GDALGetRasterBand(memory.Get(), 1), GCI_GrayIndex);
    }
    double transform[6];
    for (int i = 0; i < 6; ++i) transform[i] = chart.geoTransform[i];
    GDALSetGeoTransform(memory.Get(), transform);
    GDALSetProjection(memory.Get(), WktOfEpsg(chart.epsg).c_str());
    // Tiles of 128 x 128, unlike any tile size the chart library hands out,
    // so the two tile grids do not line up.
    const char* const options[] = {"TILED=YES", "BLOCKXSIZE=128", "BLOCKYSIZE=128",
                                   "COMPRESS=DEFLATE", nullptr};
    CopyAs(memory.Get(), "GTiff", path, options);
}

void WriteUngeoreferencedPng(const std::string& path) {
    // Only the width and height are used from here on. No geotransform or projection is set on the
    // raster, which is what leaves the picture without a position.
    SyntheticChart chart{ChartColours::Rgb, 64, 48, 4326, {0, 1, 0, 0, 0, -1}};
    CDataset memory(CreateInMemory(chart.width, chart.height, 3, GDT_Byte));
    std::vector<unsigned char> plane(static_cast<size_t>(chart.width * chart.height), 200);
    for (int band = 1; band <= 3; ++band) WriteBand(memory.Get(), band, chart.width, chart.height, plane);
    CopyAs(memory.Get(), "PNG", path, nullptr);
}

void WriteSixteenBitChart(const std::string& path) {
    const int width = 64, height = 48;
    CDataset memory(CreateInMemory(width, height, 1, GDT_UInt16));
    // 40000 needs more than eight bits, so the samples cannot pass through a byte unchanged.
    std::vector<unsigned short> plane(static_cast<size_t>(width * height), 40000);
    if (GDALRasterIO(GDALGetRasterBand(memory.Get(), 1), GF_Write, 0, 0, width, height, plane.data(),
                     width, height, GDT_UInt16, 0, 0) != CE_None) {
        SetUpFailed("writing the 16-bit band");
    }
    // GDAL's order is x origin, pixel width, row shear, y origin, column shear, pixel height.
    // Pixel (10, 20) lies at longitude -122.5 + 0.01 = -122.49 and latitude 47.7 - 0.02 = 47.68;
    // the negative height puts north at the top.
    double transform[6] = {-122.5, 0.001, 0, 47.7, 0, -0.001};
    GDALSetGeoTransform(memory.Get(), transform);
    GDALSetProjection(memory.Get(), WktOfEpsg(4326).c_str());
    CopyAs(memory.Get(), "GTiff", path, nullptr);
}

// The window must lie inside the chart, since GDAL refuses one that reaches beyond it and the
// program then ends. Charts with fewer than three bands are expanded to RGB through the palette,
// or as grey if there is none.
RgbImage ReadChartWindow(const std::string& path, int x0, int y0, int width, int height) {
    GDALAllRegister();
    CDataset dataset(GDALOpen(path.c_str(), GA_ReadOnly));
    if (dataset.Get() == nullptr) SetUpFailed("opening " + path);
    RgbImage image;
    image.width = width;
    image.height = height;
    image.rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    if (GDALGetRasterCount(dataset.Get()) >= 3) {
        int bands[3] = {1, 2, 3};
        // The spacings 3, 3 * width and 1 make GDAL interleave the bands. In a window 10 pixels
        // wide, green of pixel (2, 1) lands at byte 3 * 12 + 1 = 37.
        if (GDALDatasetRasterIO(dataset.Get(), GF_Read, x0, y0, width, height, image.rgb.data(), width,
                                height, GDT_Byte, 3, bands, 3, 3 * width, 1) != CE_None) {
            SetUpFailed("reading a window of " + path);
        }
        return image;
    }
    GDALRasterBandH band = GDALGetRasterBand(dataset.Get(), 1);
    std::vector<unsigned char> values(static_cast<size_t>(width) * static_cast<size_t>(height));
    if (GDALRasterIO(band, GF_Read, x0, y0, width, height, values.data(), width, height, GDT_Byte, 0,
                     0) != CE_None) {
        SetUpFailed("reading a window of " + path);
    }
    // The table belongs to the band, so it must not be freed here and is valid only while the
    // dataset is open.
    GDALColorTableH table = GDALGetRasterColorTable(band);
    for (size_t i = 0; i < values.size(); ++i) {
        unsigned char* pixel = &image.rgb[i * 3];
        if (table != nullptr) {
            const GDALColorEntry* entry = GDALGetColorEntry(table, values[i]);
            pixel[0] = static_cast<unsigned char>(entry->c1);
            pixel[1] = static_cast<unsigned char>(entry->c2);
            pixel[2] = static_cast<unsigned char>(entry->c3);
        } else {
            pixel[0] = pixel[1] = pixel[2] = values[i];
        }
    }
    return image;
}

// Loads the whole chart and picks pixels from it, so the window may lie partly or wholly outside.
// Pixels off the chart stay black; wrapping applies to columns alone, never to rows.
RgbImage ReadChartWindowAnywhere(const std::string& path, int x0, int y0, int width, int height,
                                 bool wrapsAround) {
    int chartWidth = 0, chartHeight = 0;
    {
        GDALAllRegister();
        CDataset dataset(GDALOpen(path.c_str(), GA_ReadOnly));
        if (dataset.Get() == nullptr) SetUpFailed("opening " + path);
        chartWidth = GDALGetRasterXSize(dataset.Get());
        chartHeight = GDALGetRasterYSize(dataset.Get());
    }
    const RgbImage chart = ReadChartWindow(path, 0, 0, chartWidth, chartHeight);
    RgbImage image;
    image.width = width;
    image.height = height;
    image.rgb.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
    for (int y = 0; y < height; ++y) {
        const int chartY = y0 + y;
        if (chartY < 0 || chartY >= chartHeight) continue;
        for (int x = 0; x < width; ++x) {
            int chartX = x0 + x;
            // The remainder of a negative number is negative in C++, hence the added width. On a
            // chart 100 wide, column -3 becomes 97 and column 205 becomes 5.
            if (wrapsAround) chartX = ((chartX % chartWidth) + chartWidth) % chartWidth;
            if (chartX < 0 || chartX >= chartWidth) continue;
            const unsigned char* from = chart.At(chartX, chartY);
            std::copy(from, from + 3, image.At(x, y));
        }
    }
    return image;
}

// Averages blocks of 2 x 2 pixels. An odd last column or row is dropped: 5 x 3 becomes 2 x 1.
RgbImage HalveImage(const RgbImage& image) {
    RgbImage half;
    half.width = image.width / 2;
    half.height = image.height / 2;
    half.rgb.resize(static_cast<size_t>(half.width) * static_cast<size_t>(half.height) * 3);
    for (int y = 0; y < half.height; ++y) {
        for (int x = 0; x < half.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                const int sum = image.At(2 * x, 2 * y)[c] + image.At(2 * x + 1, 2 * y)[c] +
                                image.At(2 * x, 2 * y + 1)[c] + image.At(2 * x + 1, 2 * y + 1)[c];
                // The division truncates: 10, 11, 11 and 11 add up to 43 and give 10.
                half.At(x, y)[c] = static_cast<unsigned char>(sum / 4);
            }
        }
    }
    return half;
}

// Repeats each pixel in a 2 x 2 block without smoothing, so HalveImage turns the result back into
// the same image.
RgbImage DoubleImage(const RgbImage& image) {
    RgbImage twice;
    twice.width = image.width * 2;
    twice.height = image.height * 2;
    twice.rgb.resize(static_cast<size_t>(twice.width) * static_cast<size_t>(twice.height) * 3);
    for (int y = 0; y < twice.height; ++y) {
        for (int x = 0; x < twice.width; ++x) {
            for (int c = 0; c < 3; ++c) twice.At(x, y)[c] = image.At(x / 2, y / 2)[c];
        }
    }
    return twice;
}

// A constructed object holds both handles, because either failure ends the program; the other
// methods therefore check neither.
CChartGeoreference::CChartGeoreference(const std::string& path) {
    GDALAllRegister();
    dataset_ = GDALOpen(path.c_str(), GA_ReadOnly);
    if (dataset_ == nullptr) SetUpFailed("opening " + path);
    const char* const options[] = {"DST_SRS=EPSG:4326", nullptr};
    // With no destination dataset, the destination side is coordinates in DST_SRS and not pixels
    // of a second raster.
    transformer_ = GDALCreateGenImgProjTransformer2(static_cast<GDALDatasetH>(dataset_), nullptr,
                                                    const_cast<char**>(options));
    if (transformer_ == nullptr) SetUpFailed("no transformer for " + path);
}

CChartGeoreference::~CChartGeoreference() {
    // The transformer was made from the dataset, so it goes first.
    GDALDestroyGenImgProjTransformer(transformer_);
    GDALClose(static_cast<GDALDatasetH>(dataset_));
}

// With DST_SRS=EPSG:4326 the transformer's x is longitude and y latitude.
void CChartGeoreference::PixelToGeo(double x, double y, double& latitude, double& longitude) const {
    double z = 0.0;
    int ok = 0;
    // FALSE means from pixel to ground. The call overwrites x and y in place, which is why they
    // are taken by value. Whole numbers are pixel corners: the centre of the top left pixel is
    // (0.5, 0.5).
    GDALGenImgProjTransform(transformer_, FALSE, 1, &x, &y, &z, &ok);
    if (!ok) SetUpFailed("pixel to geographic failed");
    longitude = x;
    latitude = y;
}

void CChartGeoreference::GeoToPixel(double latitude, double longitude, double& x, double& y) const {
    double z = 0.0;
    int ok = 0;
    x = longitude;
    y = latitude;
    // TRUE runs the same transformer backwards, from ground to pixel, again in place.
    GDALGenImgProjTransform(transformer_, TRUE, 1, &x, &y, &z, &ok);
    if (!ok) SetUpFailed("geographic to pixel failed");
}

// A missing, empty or undecodable file does not abort: the image comes back without pixels, and
// the caller can test for that. Width and height are set only once decoding has succeeded, so they
// never describe a buffer that was not filled.
RgbImage DecodeJpegFile(const std::string& path) {
    RgbImage image;
    std::ifstream file(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return image;
    tjhandle decoder = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(decoder, bytes.data(), static_cast<unsigned long>(bytes.size()), &width,
                            &height, &subsampling, &colourspace) == 0) {
        image.rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
        // Pitch 0 means rows without padding, matching the buffer size, and flags 0 gives the top
        // row first.
        if (tjDecompress2(decoder, bytes.data(), static_cast<unsigned long>(bytes.size()),
                          image.rgb.data(), width, 0, height, TJPF_RGB, 0) == 0) {
            image.width = width;
            image.height = height;
        } else {
            image.rgb.clear();
        }
    }
    tjDestroy(decoder);
    return image;
}

// Compares the same window in both images over all three channels, in decibels; higher is closer.
// x0 and y0 must not be negative, as only the right and lower edges are tested.
double Psnr(const RgbImage& a, const RgbImage& b, int x0, int y0, int width, int height) {
    double sum = 0.0;
    long count = 0;
    for (int y = y0; y < y0 + height; ++y) {
        for (int x = x0; x < x0 + width; ++x) {
            // Pixels missing from either image are left out, so a smaller picture is judged on the
            // shared part alone; sizes need a check of their own.
            if (x >= a.width || y >= a.height || x >= b.width || y >= b.height) continue;
            for (int c = 0; c < 3; ++c) {
                const double d = double(a.At(x, y)[c]) - double(b.At(x, y)[c]);
                sum += d * d;
                ++count;
            }
        }
    }
    // No shared pixel gives 0, so an empty comparison cannot pass for a good match.
    if (count == 0) return 0.0;
    // Identical windows would divide by zero below.
    if (sum == 0.0) return INFINITY;
    // A mean squared error of 65.025 gives 65025 / 65.025 = 1000, hence 30 dB.
    return 10.0 * std::log10(255.0 * 255.0 / (sum / double(count)));
}

// Lays the mark over the bottom left corner, six parts mark to four parts picture, and cuts off
// what reaches past the picture. The mark must be an uncompressed 24-bit BMP whose pixels start at
// byte 54, after 14 + 40 bytes of headers.
void BlendWatermark(RgbImage& image, const std::string& bmpPath) {
    std::ifstream file(bmpPath, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 54) SetUpFailed("reading " + bmpPath);
    // The DIB header follows the 14 bytes of the file header.
    const DibHeader markHeader = ReadDibHeader(&bytes[14]);
    const int markWidth = markHeader.biWidth;
    const int markHeight = markHeader.biHeight;
    // BMP rows are padded to a multiple of four bytes: 5 pixels fill 15 bytes, yet the next row
    // starts at 16.
    const size_t stride = static_cast<size_t>(RowStride(static_cast<std::uint32_t>(markWidth)));
    // Stored row 0 of the mark is its bottom row and lies on the picture's.
    for (int k = 0; k < markHeight && k < image.height; ++k) {
        for (int j = 0; j < markWidth && j < image.width; ++j) {
            const size_t at = 54 + static_cast<size_t>(k) * stride + 3 * static_cast<size_t>(j);
            if (at + 3 > bytes.size()) SetUpFailed(bmpPath + " is short");
            const unsigned char blue = bytes[at], green = bytes[at + 1], red = bytes[at + 2];
            // Pure white counts as transparent; a near white such as 254 is still blended.
            if (blue == 255 && green == 255 && red == 255) continue;
            unsigned char* pixel = image.At(j, image.height - 1 - k);
            // The file stores blue first and the image red first, so the channels are matched by
            // name. Integer arithmetic truncates: mark 100 on picture 203 gives 1412 / 10 = 141.
            pixel[0] = static_cast<unsigned char>((6 * red + 4 * pixel[0]) / 10);
            pixel[1] = static_cast<unsigned char>((6 * green + 4 * pixel[1]) / 10);
            pixel[2] = static_cast<unsigned char>((6 * blue + 4 * pixel[2]) / 10);
        }
    }
}
