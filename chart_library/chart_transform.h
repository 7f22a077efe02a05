// The conversion between one chart's pixels and WGS 84 latitude/longitude,
// as GDAL's generic image-to-projection transformer computes it, in a form
// that can be copied cheaply. Building it asks PROJ's database for the
// chart's coordinate systems and the operation between them: milliseconds,
// and on many threads at once a wait on the database's single lock. A copy
// clones the finished coordinate operations and asks the database nothing.
//
// One transformation is built for each version of a chart file and each
// handle gets a copy. A transformation, like each of its copies, is used by
// one caller at a time; it may move between threads between uses. Copies of
// one transformation may be asked for on many threads at once: they are
// made one at a time.
//
// The arithmetic is GDAL's own, step for step: the chart's geotransform (or
// the polynomial of its control points), then the coordinate operation with
// the options GDAL chose for the chart (its area of interest; the centre
// longitude of a geographic chart), then the identity of a transformer
// without a destination dataset. Building compares it with GDAL's own
// transformer at the chart's corners and centre, both ways, bit for bit; a
// chart where anything differs, or whose transformer takes a form not
// copied here, keeps GDAL's transformer instead, built afresh for each copy.
#ifndef TESSERIN_CHART_LIBRARY_CHART_TRANSFORM_H
#define TESSERIN_CHART_LIBRARY_CHART_TRANSFORM_H

#include <gdal.h>

#include <memory>
#include <mutex>
#include <vector>

class OGRCoordinateTransformation;

class CChartTransform {
public:
    // The transformation of dataset's georeferencing to WGS 84: its
    // geotransform with its coordinate system, or else its control points
    // with theirs. Null when it has neither, when GDAL cannot build it, and
    // for a georeference that no chart on the earth has (see the source).
    static std::unique_ptr<CChartTransform> Build(GDALDatasetH dataset);

    ~CChartTransform();
    CChartTransform(const CChartTransform&) = delete;
    CChartTransform& operator=(const CChartTransform&) = delete;

    // A copy for another handle of the same version of the chart. A chart
    // that keeps GDAL's transformer builds one on dataset, a dataset of that
    // version which the copy does not keep; a cheap copy needs none. Null
    // when it cannot be made.
    std::unique_ptr<CChartTransform> Copy(GDALDatasetH dataset) const;

    // True when copies clone the coordinate operations; false when each copy
    // builds GDAL's transformer afresh.
    bool CopiesCheaply() const { return gdalTransformer_ == nullptr; }

    // Chart pixels (0, 0 the top-left corner of the top-left pixel) to WGS 84
    // degrees and back. 1 on success; 0 leaves NaN in both outputs.
    int PixelToGeo(double x, double y, double& latitude, double& longitude);
    int GeoToPixel(double latitude, double longitude, double& x, double& y);

private:
    CChartTransform() = default;
    // GDAL's order: x is the longitude, y the latitude. 1 on success.
    int Run(bool inverse, double& x, double& y);

    // GDAL's own transformer, kept only where the copied form differs.
    void* gdalTransformer_ = nullptr;
    mutable std::mutex copying_;

    double sourceGeoTransform_[6] = {};
    double sourceInverse_[6] = {};
    double destinationGeoTransform_[6] = {};
    double destinationInverse_[6] = {};
    // Control points: the polynomial built from them replaces the
    // geotransform. Ids and infos are empty; the points are shared by copies.
    std::shared_ptr<const std::vector<GDAL_GCP>> controlPoints_;
    int polynomialOrder_ = 0;
    int polynomialReversed_ = 0;
    void* polynomial_ = nullptr;
    // Null when the chart's coordinate system is WGS 84 degrees already.
    std::unique_ptr<OGRCoordinateTransformation> forward_;
    std::unique_ptr<OGRCoordinateTransformation> reverse_;
};

#endif  // TESSERIN_CHART_LIBRARY_CHART_TRANSFORM_H
