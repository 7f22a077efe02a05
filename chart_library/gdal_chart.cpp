// Opening a chart through GDAL: afresh, as a new version of its file, or as
// one more chart of a version already described.
#include "gdal_chart.h"

#include <gdal_frmts.h>

#include <cmath>
#include <cstdint>

#include "chart_file_system.h"
#include "gdal_chart_tile.h"
#include "proj_data.h"

namespace {

// Budgets of what GDAL decodes to read a chart: one natural block of every
// band (a pixel-interleaved file decodes all bands of a block at once), and
// all the blocks one of our tiles touches, which sit in GDAL's block cache
// together. A tiny file can claim a block of gigabytes (one compressed strip
// of a chart two billion pixels wide); such a chart is refused before any
// pixel is read, and GDAL, which aborts the process when an allocation of its
// fails, is never asked for one.
constexpr std::uint64_t BlockBudgetBytes = std::uint64_t{64} << 20;
constexpr std::uint64_t TileReadBudgetBytes = std::uint64_t{128} << 20;

// The longitude one or more full turns away from longitude that lies within
// half a turn of reference.
double RunOnLongitude(double longitude, double reference) {
    return longitude - 360.0 * std::round((longitude - reference) / 360.0);
}

// Blocks of blockSize that a span of spanLength pixels can touch, in a raster
// of rasterLength: wherever the span starts, at most one block more than it
// fills.
std::uint64_t BlocksTouched(std::int64_t spanLength, std::int64_t blockSize,
                            std::int64_t rasterLength) {
    const std::int64_t inRaster = (rasterLength + blockSize - 1) / blockSize;
    const std::int64_t touched = (spanLength - 1) / blockSize + 2;
    return static_cast<std::uint64_t>(touched < inRaster ? touched : inRaster);
}

// Ok when a block and the blocks of one tile fit their budgets, else
// the refusal.
CChartStatus CheckReadBudget(GDALDatasetH dataset, int width, int height) {
    int firstBlockWidth = 0, firstBlockHeight = 0;
    GDALGetBlockSize(GDALGetRasterBand(dataset, 1), &firstBlockWidth, &firstBlockHeight);
    const TileShape tile = ChooseTileShape(firstBlockWidth, firstBlockHeight, width);
    std::uint64_t blockBytes = 0;
    std::uint64_t tileBytes = 0;
    for (int band = 1; band <= GDALGetRasterCount(dataset); ++band) {
        GDALRasterBandH bandHandle = GDALGetRasterBand(dataset, band);
        int blockWidth = 0, blockHeight = 0;
        GDALGetBlockSize(bandHandle, &blockWidth, &blockHeight);
        if (blockWidth < 1 || blockHeight < 1) {
            return CChartStatus::OverBudget("its file gives no block size");
        }
        const std::uint64_t bytes = static_cast<std::uint64_t>(blockWidth) *
                                    static_cast<std::uint64_t>(blockHeight) *
                                    static_cast<std::uint64_t>(GDALGetDataTypeSizeBytes(
                                        GDALGetRasterDataType(bandHandle)));
        blockBytes += bytes;
        tileBytes += bytes * BlocksTouched(tile.width, blockWidth, width) *
                     BlocksTouched(tile.height, blockHeight, height);
    }
    if (blockBytes > BlockBudgetBytes) {
        return CChartStatus::OverBudget(
            "one block of its file needs more than the 64 MiB a block may take");
    }
    if (tileBytes > TileReadBudgetBytes) {
        return CChartStatus::OverBudget(
            "one tile needs more than the 128 MiB of blocks a tile may take");
    }
    return CChartStatus::Ok();
}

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

CChartStatus NotAcceptedRaster() {
    return CChartStatus::NotRaster("not a raster file of an accepted format");
}

CChartStatus NoConvertingGeoreference() {
    return CChartStatus::NotGeoreferenced("no georeferencing that converts to latitude and longitude");
}

CChartStatus UnsupportedBands() {
    return CChartStatus::BandsUnsupported("bands are not 8-bit RGB, RGBA, paletted or grey");
}

// Ok with bands filled in when the chart's bands are of a kind it can be
// drawn from.
CChartStatus ClassifyBands(GDALDatasetH dataset, ChartBands& bands) {
    const int bandCount = GDALGetRasterCount(dataset);
    if (bandCount < 1 || bandCount > 4) return UnsupportedBands();
    for (int band = 1; band <= bandCount; ++band) {
        if (GDALGetRasterDataType(GDALGetRasterBand(dataset, band)) != GDT_Byte) return UnsupportedBands();
    }
    if (bandCount >= 3) {
        if (bandCount == 4 && !IsAlphaOrUnnamed(GDALGetRasterBand(dataset, 4))) return UnsupportedBands();
        bands.pixels = ChartPixels::Rgb;
        return CChartStatus::Ok();
    }
    GDALRasterBandH first = GDALGetRasterBand(dataset, 1);
    if (bandCount == 2 && !IsAlphaOrUnnamed(GDALGetRasterBand(dataset, 2))) return UnsupportedBands();
    bands.pixels = ChartPixels::Indexed;
    GDALColorTableH palette = GDALGetRasterColorTable(first);
    if (palette == nullptr) {
        for (int value = 0; value < 256; ++value) {
            for (int channel = 0; channel < 3; ++channel) {
                bands.bgrTable[value * 3 + channel] = static_cast<unsigned char>(value);
            }
        }
        return CChartStatus::Ok();
    }
    // Values past the palette's end have no colour; they show black.
    const int entries = GDALGetColorEntryCount(palette);
    for (int value = 0; value < entries && value < 256; ++value) {
        GDALColorEntry rgb;
        if (GDALGetColorEntryAsRGB(palette, value, &rgb) == 0) return UnsupportedBands();
        bands.bgrTable[value * 3 + 0] = static_cast<unsigned char>(rgb.c3);
        bands.bgrTable[value * 3 + 1] = static_cast<unsigned char>(rgb.c2);
        bands.bgrTable[value * 3 + 2] = static_cast<unsigned char>(rgb.c1);
    }
    return CChartStatus::Ok();
}

}  // namespace

void RegisterChartDrivers() {
    // Just the accepted formats: registering every driver GDAL has (and
    // loading its plug-ins) would cost a fresh server process tens of
    // milliseconds for formats that are never opened.
    UseOwnProjDataInGdal();
    GDALRegister_GTiff();
    GDALRegister_PNG();
    GDALRegister_JPEG();
    GDALRegister_GIF();
    GDALRegister_BMP();
    GDALRegister_BSB();
}

GDALDatasetH OpenChartDataset(const std::string& gdalName) {
    // Every file GDAL reads for the chart goes through the chart file system.
    InstallChartFileSystem();
    const std::string fileSystemName = ChartFileSystemName(gdalName);
    if (fileSystemName.empty()) return nullptr;
    // GDAL_OF_VERBOSE_ERROR stays off: a file of no accepted format is an
    // ordinary refusal, not an error for GDAL to report.
    return GDALOpenEx(fileSystemName.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, AllowedDrivers,
                      nullptr, nullptr);
}

CChartStatus CGdalChart::Open(const std::string& gdalName, const FileIdentity& identity,
                              std::unique_ptr<CGdalChart>& chart) {
    InstallChartFileSystem();
    if (ChartFileSystemName(gdalName).empty()) {
        return CChartStatus::NotRaster("the working directory cannot be read");
    }
    const SideFileSnapshot sideFiles = CChartSource::SnapshotSideFiles(gdalName);
    // The side files GDAL finds at open, and those on its file list, are held
    // to the chart file system's rules by the audit.
    CChartOpenAudit audit(gdalName);
    CDatasetOwner dataset(OpenChartDataset(gdalName));
    if (!audit.Refusal().empty()) return CChartStatus::FileRefused(audit.Refusal());
    if (dataset.Get() == nullptr) return NotAcceptedRaster();
    const int width = GDALGetRasterXSize(dataset.Get());
    const int height = GDALGetRasterYSize(dataset.Get());
    if (width <= 0 || height <= 0) return NotAcceptedRaster();
    ChartBands bands;
    const CChartStatus bandsTaken = ClassifyBands(dataset.Get(), bands);
    if (!bandsTaken.IsOk()) return bandsTaken;
    const CChartStatus withinBudget = CheckReadBudget(dataset.Get(), width, height);
    if (!withinBudget.IsOk()) return withinBudget;
    std::unique_ptr<CChartTransform> transform = CChartTransform::Build(dataset.Get());
    // A transformer can be built and still fail on every point (a CRS that
    // PROJ cannot take to WGS 84); the chart's centre must convert.
    double latitude, longitude;
    if (transform == nullptr || transform->PixelToGeo(width / 2.0, height / 2.0, latitude, longitude) == 0) {
        return NoConvertingGeoreference();
    }
    std::unique_ptr<CChartTransform> own = transform->Copy(dataset.Get());
    if (own == nullptr) return NoConvertingGeoreference();
    auto source = std::make_shared<CChartSource>(dataset.Get(), gdalName, identity, sideFiles, bands,
                                                 std::move(transform));
    dataset.Release();  // the version's now
    // Its file list, read by the version, is audited too.
    if (!audit.Refusal().empty()) return CChartStatus::FileRefused(audit.Refusal());
    chart.reset(new CGdalChart(std::move(source), std::move(own)));
    return CChartStatus::Ok();
}

CChartStatus CGdalChart::OpenAnother(const std::shared_ptr<CChartSource>& source,
                                     std::unique_ptr<CGdalChart>& chart) {
    std::unique_ptr<CChartTransform> own;
    if (source->Transform().CopiesCheaply()) {
        own = source->Transform().Copy(nullptr);
    } else {
        // GDAL's own transformer is built from a dataset of the version.
        CChartSource::CDatasetLoan loan(*source);
        if (loan.Get() == nullptr) {
            return CChartStatus::NotRaster("no dataset of its version can be opened");
        }
        own = source->Transform().Copy(loan.Get());
    }
    if (own == nullptr) {
        return CChartStatus::NotGeoreferenced("its version's transformation cannot be copied");
    }
    chart.reset(new CGdalChart(source, std::move(own)));
    return CChartStatus::Ok();
}

CGdalChart::CGdalChart(std::shared_ptr<CChartSource> source, std::unique_ptr<CChartTransform> transform)
    : source_(std::move(source)), transform_(std::move(transform)) {
    double latitude, longitude;
    if (transform_->PixelToGeo(source_->Width() / 2.0, source_->Height() / 2.0, latitude, longitude)) {
        centreLongitude_ = longitude;
    }
}

int CGdalChart::PixelToGeo(double x, double y, double& latitude, double& longitude) {
    // PROJ wraps longitudes into -180 to 180; a chart across 180 degrees gets
    // its own run on instead (170 to 190, not 170 to 180 and -180 to -170),
    // so that its edges bound its centre and nearby longitudes are near each
    // other.
    if (transform_->PixelToGeo(x, y, latitude, longitude) == 0) return 0;
    if (std::isfinite(centreLongitude_)) longitude = RunOnLongitude(longitude, centreLongitude_);
    return 1;
}

int CGdalChart::GeoToPixel(double latitude, double longitude, double& x, double& y) {
    // Either form of a longitude across 180 degrees (-177 or 183) is the
    // chart's own; a chart in degrees stored as 170 to 190 needs the latter.
    const double given = std::isfinite(longitude) && std::isfinite(centreLongitude_)
                             ? RunOnLongitude(longitude, centreLongitude_)
                             : longitude;
    return transform_->GeoToPixel(latitude, given, x, y);
}
