// Opening a chart through GDAL and converting between its pixels and WGS 84.
#include "gdal_chart.h"

#include "planimo.h"

#include <gdal_alg.h>
#include <gdal_frmts.h>
#include <cpl_string.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <limits>

namespace {

// File raster formats only. No VRT (it names other files and URLs), no
// network or database driver, no in-memory driver (its names are pointers).
// BSB is the usual format of scanned nautical charts.
// RegisterChartDrivers registers these.
const char* const AllowedDrivers[] = {"GTiff", "PNG", "JPEG", "GIF", "BMP", "BSB", nullptr};

// The extra band of RGBA or grey-with-alpha. Files often leave it unnamed; a
// named band of another kind (the black of CMYK) means the others are not
// red, green and blue or grey either.
bool IsAlphaOrUnnamed(GDALRasterBandH band) {
    const GDALColorInterp kind = GDALGetRasterColorInterpretation(band);
    return kind == GCI_AlphaBand || kind == GCI_Undefined;
}

bool IsGeocentric(OGRSpatialReferenceH system) {
    return system != nullptr && OSRIsGeocentric(system) != 0;
}

constexpr double NotANumber = std::numeric_limits<double>::quiet_NaN();

}  // namespace

void RegisterChartDrivers() {
    // Just the accepted formats: registering every driver GDAL has (and
    // loading its plug-ins) would cost a fresh server process tens of
    // milliseconds for formats that are never opened.
    GDALRegister_GTiff();
    GDALRegister_PNG();
    GDALRegister_JPEG();
    GDALRegister_GIF();
    GDALRegister_BMP();
    GDALRegister_BSB();
}

int CGdalChart::Open(const std::string& gdalName, const FileIdentity& identity,
                     std::unique_ptr<CGdalChart>& chart, const char*& reason) {
    // GDAL_OF_VERBOSE_ERROR stays off: a file of no accepted format is an
    // ordinary refusal, not an error for GDAL to report.
    GDALDatasetH dataset = GDALOpenEx(gdalName.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY,
                                      AllowedDrivers, nullptr, nullptr);
    if (dataset == nullptr) {
        reason = "not a raster file of an accepted format";
        return ChartNotRaster;
    }
    std::unique_ptr<CGdalChart> opened(new CGdalChart(dataset, gdalName, identity));
    if (opened->width_ <= 0 || opened->height_ <= 0) {
        reason = "not a raster file of an accepted format";
        return ChartNotRaster;
    }
    if (opened->ClassifyBands() == 0) {
        reason = "bands are not 8-bit RGB, RGBA, paletted or grey";
        return ChartBandsUnsupported;
    }
    if (opened->BuildTransformer() == 0) {
        reason = "no georeferencing that converts to latitude and longitude";
        return ChartNotGeoreferenced;
    }
    opened->RecordSidecars();
    chart = std::move(opened);
    return ChartOpened;
}

CGdalChart::CGdalChart(GDALDatasetH dataset, std::string name, const FileIdentity& identity)
    : dataset_(dataset),
      name_(std::move(name)),
      identity_(identity),
      width_(GDALGetRasterXSize(dataset)),
      height_(GDALGetRasterYSize(dataset)),
      tiles_(PlanimoTileImageBytes) {}

CGdalChart::~CGdalChart() {
    if (transformer_ != nullptr) GDALDestroyGenImgProjTransformer(transformer_);
    GDALClose(dataset_);
}

int CGdalChart::ClassifyBands() {
    const int bandCount = GDALGetRasterCount(dataset_);
    if (bandCount < 1 || bandCount > 4) return 0;
    for (int band = 1; band <= bandCount; ++band) {
        if (GDALGetRasterDataType(GDALGetRasterBand(dataset_, band)) != GDT_Byte) return 0;
    }
    if (bandCount >= 3) {
        if (bandCount == 4 && !IsAlphaOrUnnamed(GDALGetRasterBand(dataset_, 4))) return 0;
        pixels_ = ChartPixels::Rgb;
        return 1;
    }
    GDALRasterBandH first = GDALGetRasterBand(dataset_, 1);
    if (bandCount == 2 && !IsAlphaOrUnnamed(GDALGetRasterBand(dataset_, 2))) return 0;
    pixels_ = ChartPixels::Indexed;
    GDALColorTableH palette = GDALGetRasterColorTable(first);
    if (palette == nullptr) {
        for (int value = 0; value < 256; ++value) {
            for (int channel = 0; channel < 3; ++channel) {
                bgrTable_[value * 3 + channel] = static_cast<unsigned char>(value);
            }
        }
        return 1;
    }
    // Values past the palette's end have no colour; they show black.
    const int entries = GDALGetColorEntryCount(palette);
    for (int value = 0; value < entries && value < 256; ++value) {
        GDALColorEntry rgb;
        if (GDALGetColorEntryAsRGB(palette, value, &rgb) == 0) return 0;
        bgrTable_[value * 3 + 0] = static_cast<unsigned char>(rgb.c3);
        bgrTable_[value * 3 + 1] = static_cast<unsigned char>(rgb.c2);
        bgrTable_[value * 3 + 2] = static_cast<unsigned char>(rgb.c1);
    }
    return 1;
}

int CGdalChart::BuildTransformer() {
    // The method is named rather than left to GDAL: left alone it would also
    // take RPCs or geolocation arrays, and the latter name other datasets to
    // open. Either way a coordinate system is required, or the "latitude and
    // longitude" would be the chart's own units.
    const char* method = nullptr;
    double geoTransform[6];
    if (GDALGetGeoTransform(dataset_, geoTransform) == CE_None &&
        GDALGetSpatialRef(dataset_) != nullptr) {
        method = "SRC_METHOD=GEOTRANSFORM";
    } else if (GDALGetGCPCount(dataset_) > 0 && GDALGetGCPSpatialRef(dataset_) != nullptr) {
        method = "SRC_METHOD=GCP_POLYNOMIAL";
    } else {
        return 0;
    }
    // Coordinates from the earth's centre georeference no flat chart, and
    // on the way from some such systems to WGS 84 PROJ 9.1 recurses until
    // the stack runs out, ending the process.
    if (IsGeocentric(GDALGetSpatialRef(dataset_)) || IsGeocentric(GDALGetGCPSpatialRef(dataset_))) {
        return 0;
    }
    const char* options[] = {method, "DST_SRS=EPSG:4326", nullptr};
    transformer_ = GDALCreateGenImgProjTransformer2(dataset_, nullptr,
                                                    const_cast<char**>(options));
    if (transformer_ == nullptr) return 0;
    // A transformer can be built and still fail on every point (a CRS that
    // PROJ cannot take to WGS 84); the chart's centre must convert.
    double latitude, longitude;
    return PixelToGeo(width_ / 2.0, height_ / 2.0, latitude, longitude);
}

void CGdalChart::RecordSidecars() {
    char** files = GDALGetFileList(dataset_);
    for (char** file = files; file != nullptr && *file != nullptr; ++file) {
        FileIdentity identity;
        bool isRegular = false;
        if (ReadFileIdentity(*file, identity, isRegular) == 0) continue;
        if (identity.device == identity_.device && identity.inode == identity_.inode) continue;
        sidecars_.emplace_back(*file, identity);
    }
    CSLDestroy(files);
}

int CGdalChart::SidecarsUnchanged() const {
    for (const auto& sidecar : sidecars_) {
        FileIdentity now;
        bool isRegular = false;
        if (ReadFileIdentity(sidecar.first.c_str(), now, isRegular) == 0) return 0;
        if (!SameFileIdentity(now, sidecar.second)) return 0;
    }
    return 1;
}

int CGdalChart::PixelToGeo(double x, double y, double& latitude, double& longitude) {
    // With DST_SRS=EPSG:4326 the transformer works in GIS order: x is the
    // longitude, y the latitude.
    double px = x, py = y, pz = 0.0;
    int success = 0;
    if (GDALGenImgProjTransform(transformer_, FALSE, 1, &px, &py, &pz, &success) == 0 ||
        success == 0 || !std::isfinite(px) || !std::isfinite(py)) {
        latitude = longitude = NotANumber;
        return 0;
    }
    longitude = px;
    latitude = py;
    return 1;
}

int CGdalChart::GeoToPixel(double latitude, double longitude, double& x, double& y) {
    double px = longitude, py = latitude, pz = 0.0;
    int success = 0;
    if (GDALGenImgProjTransform(transformer_, TRUE, 1, &px, &py, &pz, &success) == 0 ||
        success == 0 || !std::isfinite(px) || !std::isfinite(py)) {
        x = y = NotANumber;
        return 0;
    }
    x = px;
    y = py;
    return 1;
}
