// Opening a chart through GDAL: afresh, as a new version of its file, or as
// one more chart of a version already described.
#include "gdal_chart.h"

#include <gdal_frmts.h>

namespace {

// File raster formats only. No VRT (it names other files and URLs), no
// network or database driver, no in-memory driver (its names are pointers).
// BSB is the usual format of scanned nautical charts.
// RegisterChartDrivers registers these.
const char* const AllowedDrivers[] = {"GTiff", "PNG", "JPEG", "GIF", "BMP", "BSB", nullptr};

// Owns a dataset until a chart takes it.
class CDatasetOwner {
public:
    explicit CDatasetOwner(GDALDatasetH dataset) : dataset_(dataset) {}
    ~CDatasetOwner() {
        if (dataset_ != nullptr) GDALClose(dataset_);
    }
    CDatasetOwner(const CDatasetOwner&) = delete;
    CDatasetOwner& operator=(const CDatasetOwner&) = delete;
    GDALDatasetH Get() const { return dataset_; }
    GDALDatasetH Release() {
        GDALDatasetH dataset = dataset_;
        dataset_ = nullptr;
        return dataset;
    }

private:
    GDALDatasetH dataset_;
};

// The extra band of RGBA or grey-with-alpha. Files often leave it unnamed; a
// named band of another kind (the black of CMYK) means the others are not
// red, green and blue or grey either.
bool IsAlphaOrUnnamed(GDALRasterBandH band) {
    const GDALColorInterp kind = GDALGetRasterColorInterpretation(band);
    return kind == GCI_AlphaBand || kind == GCI_Undefined;
}

int ClassifyBands(GDALDatasetH dataset, ChartBands& bands) {
    const int bandCount = GDALGetRasterCount(dataset);
    if (bandCount < 1 || bandCount > 4) return 0;
    for (int band = 1; band <= bandCount; ++band) {
        if (GDALGetRasterDataType(GDALGetRasterBand(dataset, band)) != GDT_Byte) return 0;
    }
    if (bandCount >= 3) {
        if (bandCount == 4 && !IsAlphaOrUnnamed(GDALGetRasterBand(dataset, 4))) return 0;
        bands.pixels = ChartPixels::Rgb;
        return 1;
    }
    GDALRasterBandH first = GDALGetRasterBand(dataset, 1);
    if (bandCount == 2 && !IsAlphaOrUnnamed(GDALGetRasterBand(dataset, 2))) return 0;
    bands.pixels = ChartPixels::Indexed;
    GDALColorTableH palette = GDALGetRasterColorTable(first);
    if (palette == nullptr) {
        for (int value = 0; value < 256; ++value) {
            for (int channel = 0; channel < 3; ++channel) {
                bands.bgrTable[value * 3 + channel] = static_cast<unsigned char>(value);
            }
        }
        return 1;
    }
    // Values past the palette's end have no colour; they show black.
    const int entries = GDALGetColorEntryCount(palette);
    for (int value = 0; value < entries && value < 256; ++value) {
        GDALColorEntry rgb;
        if (GDALGetColorEntryAsRGB(palette, value, &rgb) == 0) return 0;
        bands.bgrTable[value * 3 + 0] = static_cast<unsigned char>(rgb.c3);
        bands.bgrTable[value * 3 + 1] = static_cast<unsigned char>(rgb.c2);
        bands.bgrTable[value * 3 + 2] = static_cast<unsigned char>(rgb.c1);
    }
    return 1;
}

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

GDALDatasetH OpenChartDataset(const std::string& gdalName) {
    // GDAL_OF_VERBOSE_ERROR stays off: a file of no accepted format is an
    // ordinary refusal, not an error for GDAL to report.
    return GDALOpenEx(gdalName.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, AllowedDrivers, nullptr,
                      nullptr);
}

int CGdalChart::Open(const std::string& gdalName, const FileIdentity& identity,
                     std::unique_ptr<CGdalChart>& chart, const char*& reason) {
    const SideFileSnapshot sideFiles = CChartSource::SnapshotSideFiles(gdalName);
    CDatasetOwner dataset(OpenChartDataset(gdalName));
    if (dataset.Get() == nullptr) {
        reason = "not a raster file of an accepted format";
        return ChartNotRaster;
    }
    const int width = GDALGetRasterXSize(dataset.Get());
    const int height = GDALGetRasterYSize(dataset.Get());
    if (width <= 0 || height <= 0) {
        reason = "not a raster file of an accepted format";
        return ChartNotRaster;
    }
    ChartBands bands;
    if (ClassifyBands(dataset.Get(), bands) == 0) {
        reason = "bands are not 8-bit RGB, RGBA, paletted or grey";
        return ChartBandsUnsupported;
    }
    std::unique_ptr<CChartTransform> transform = CChartTransform::Build(dataset.Get());
    // A transformer can be built and still fail on every point (a CRS that
    // PROJ cannot take to WGS 84); the chart's centre must convert.
    double latitude, longitude;
    if (transform == nullptr || transform->PixelToGeo(width / 2.0, height / 2.0, latitude, longitude) == 0) {
        reason = "no georeferencing that converts to latitude and longitude";
        return ChartNotGeoreferenced;
    }
    std::unique_ptr<CChartTransform> own = transform->Copy(dataset.Get());
    if (own == nullptr) {
        reason = "no georeferencing that converts to latitude and longitude";
        return ChartNotGeoreferenced;
    }
    auto source = std::make_shared<CChartSource>(dataset.Get(), gdalName, identity, sideFiles, bands,
                                                 std::move(transform));
    dataset.Release();  // the version's now
    chart.reset(new CGdalChart(std::move(source), std::move(own)));
    return ChartOpened;
}

int CGdalChart::OpenAnother(const std::shared_ptr<CChartSource>& source,
                            std::unique_ptr<CGdalChart>& chart) {
    std::unique_ptr<CChartTransform> own;
    if (source->Transform().CopiesCheaply()) {
        own = source->Transform().Copy(nullptr);
    } else {
        // GDAL's own transformer is built from a dataset of the version.
        CChartSource::CDatasetLoan loan(*source);
        if (loan.Get() == nullptr) return ChartNotRaster;
        own = source->Transform().Copy(loan.Get());
    }
    if (own == nullptr) return ChartNotGeoreferenced;
    chart.reset(new CGdalChart(source, std::move(own)));
    return ChartOpened;
}

CGdalChart::CGdalChart(std::shared_ptr<CChartSource> source, std::unique_ptr<CChartTransform> transform)
    : source_(std::move(source)), transform_(std::move(transform)) {}
