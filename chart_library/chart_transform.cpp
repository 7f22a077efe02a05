// The copyable chart transformation; see chart_transform.h.
//
// What GDAL chose for the chart is read from its transformer's own
// description (GDALSerializeTransformer, the form warped VRT files store), so
// that the copied form starts from GDAL's numbers and options rather than
// from a second guess at them.
#include "chart_transform.h"

#include <cpl_conv.h>
#include <cpl_minixml.h>
#include <cpl_string.h>
#include <gdal_alg.h>
#include <ogr_spatialref.h>
#include <ogr_srs_api.h>
#include <proj.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "proj_data.h"

namespace {

constexpr double NotANumber = std::numeric_limits<double>::quiet_NaN();

struct XmlTree {
    explicit XmlTree(CPLXMLNode* node) : root(node) {}
    ~XmlTree() {
        if (root != nullptr) CPLDestroyXMLNode(root);
    }
    XmlTree(const XmlTree&) = delete;
    XmlTree& operator=(const XmlTree&) = delete;
    CPLXMLNode* root;
};

struct StringList {
    explicit StringList(char** list) : items(list) {}
    ~StringList() { CSLDestroy(items); }
    StringList(const StringList&) = delete;
    StringList& operator=(const StringList&) = delete;
    char** items;
};

// Six numbers separated by commas, as GDAL writes a geotransform.
bool ReadSix(const CPLXMLNode* parent, const char* element, double (&values)[6]) {
    const char* text = CPLGetXMLValue(parent, element, nullptr);
    if (text == nullptr) return false;
    StringList tokens(CSLTokenizeString2(text, ",", 0));
    if (CSLCount(tokens.items) != 6) return false;
    for (int i = 0; i < 6; ++i) values[i] = CPLAtof(tokens.items[i]);
    return true;
}

bool IsIdentity(const double (&values)[6]) {
    const double identity[6] = {0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 6; ++i) {
        if (values[i] != identity[i]) return false;
    }
    return true;
}

bool IsElement(const CPLXMLNode* node, const char* name) {
    return node->eType == CXT_Element && std::strcmp(node->pszValue, name) == 0;
}

// What the reprojection step of GDAL's transformer was built with. Only the
// options below are copied; a transformer with any other is not.
struct ReprojectionOptions {
    bool present = false;
    bool hasArea = false;
    double area[4] = {};  // west, south, east, north, in degrees
    bool hasCentre = false;
    double centreLongitude = 0;
};

bool ReadReprojection(const CPLXMLNode* container, ReprojectionOptions& options) {
    const CPLXMLNode* reprojection = CPLGetXMLNode(container, "ReprojectionTransformer");
    if (reprojection == nullptr) return false;
    options.present = true;
    for (const CPLXMLNode* child = reprojection->psChild; child != nullptr; child = child->psNext) {
        if (child->eType != CXT_Element) continue;
        if (IsElement(child, "SourceSRS") || IsElement(child, "TargetSRS")) continue;
        if (!IsElement(child, "Options")) return false;
        for (const CPLXMLNode* option = child->psChild; option != nullptr; option = option->psNext) {
            if (option->eType != CXT_Element) continue;
            const char* key = CPLGetXMLValue(option, "key", "");
            const char* value = CPLGetXMLValue(option, nullptr, "");
            if (std::strcmp(key, "AREA_OF_INTEREST") == 0) {
                // Split as GDAL splits it.
                StringList tokens(CSLTokenizeString2(value, ", ", 0));
                if (CSLCount(tokens.items) != 4) return false;
                for (int i = 0; i < 4; ++i) options.area[i] = CPLAtof(tokens.items[i]);
                options.hasArea = true;
            } else if (std::strcmp(key, "CENTER_LONG") == 0) {
                options.centreLongitude = CPLAtof(value);
                options.hasCentre = true;
            } else {
                return false;
            }
        }
    }
    return true;
}

void Affine(const double (&transform)[6], double& x, double& y) {
    const double newX = transform[0] + x * transform[1] + y * transform[2];
    const double newY = transform[3] + x * transform[4] + y * transform[5];
    x = newX;
    y = newY;
}

const char* MethodOf(GDALDatasetH dataset) {
    // The method is named rather than left to GDAL: left alone it would also
    // take RPCs or geolocation arrays, and the latter name other datasets to
    // open. Either way a coordinate system is required, or the "latitude and
    // longitude" would be the chart's own units.
    double geoTransform[6];
    if (GDALGetGeoTransform(dataset, geoTransform) == CE_None && GDALGetSpatialRef(dataset) != nullptr) {
        return "SRC_METHOD=GEOTRANSFORM";
    }
    if (GDALGetGCPCount(dataset) > 0 && GDALGetGCPSpatialRef(dataset) != nullptr) {
        return "SRC_METHOD=GCP_POLYNOMIAL";
    }
    return nullptr;
}

// One PROJ context for the library's lookups, made on first use and destroyed
// when the library is unloaded. PROJ's contexts are not for two threads at
// once, and a lookup runs once for each version of a chart file.
class CCodeLookup {
public:
    CCodeLookup() : context_(proj_context_create()) {
        if (context_ == nullptr) return;
        proj_log_level(context_, PJ_LOG_NONE);
        UseOwnProjData(context_);
    }
    ~CCodeLookup() {
        if (context_ != nullptr) proj_context_destroy(context_);
    }
    CCodeLookup(const CCodeLookup&) = delete;
    CCodeLookup& operator=(const CCodeLookup&) = delete;

    // Whether the database holds a geocentric system under authority:code;
    // true when there is no context to ask, since guessing wrong costs the
    // process.
    bool IsGeocentric(const char* authority, const char* code) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (context_ == nullptr) return true;
        PJ* named = proj_create_from_database(context_, authority, code, PJ_CATEGORY_CRS, 0, nullptr);
        if (named == nullptr) return false;
        const bool geocentric = proj_get_type(named) == PJ_TYPE_GEOCENTRIC_CRS;
        proj_destroy(named);
        return geocentric;
    }

private:
    std::mutex mutex_;
    PJ_CONTEXT* const context_;
};

// Whether PROJ's database holds a geocentric system under the code that the
// chart's coordinate system names as its own. PROJ 9.1 takes that code's
// definition beside the chart's on the way to WGS 84, and when the chart
// describes latitude and longitude it dereferences a null pointer there,
// ending the process. The code is looked up with PROJ's own lookup, which is
// the one that would find it: it is lenient about case and spaces.
bool CodeNamesGeocentricSystem(OGRSpatialReferenceH system) {
    const char* authority = OSRGetAuthorityName(system, nullptr);
    const char* code = OSRGetAuthorityCode(system, nullptr);
    if (authority == nullptr || code == nullptr) return false;
    static CCodeLookup lookup;
    return lookup.IsGeocentric(authority, code);
}

// Coordinates from the earth's centre georeference no flat chart, whether
// the chart's coordinate system is such a system or only carries the code of
// one.
bool IsGeocentric(OGRSpatialReferenceH system) {
    return system != nullptr && (OSRIsGeocentric(system) != 0 || CodeNamesGeocentricSystem(system));
}

// Whether the chart's georeference stays within what any chart on the earth
// can have: its corners (or control points) no further out than a hundred
// times the earth's circumference in metres, or a thousand turns in degrees.
// GDAL brings a longitude into range by adding whole turns one at a time, so
// a chart that claims a corner at 1e180 degrees would hold its request for
// good; no real chart comes near these bounds.
bool GeoreferenceIsEarthly(GDALDatasetH dataset) {
    OGRSpatialReferenceH system = GDALGetSpatialRef(dataset);
    if (system == nullptr) system = GDALGetGCPSpatialRef(dataset);
    const double bound = system != nullptr && OSRIsGeographic(system) != 0 ? 360.0e3 : 4.0e9;
    const auto earthly = [bound](double value) {
        return std::isfinite(value) && std::fabs(value) <= bound;
    };
    double geoTransform[6];
    if (GDALGetGeoTransform(dataset, geoTransform) == CE_None) {
        const double width = GDALGetRasterXSize(dataset);
        const double height = GDALGetRasterYSize(dataset);
        const double corners[][2] = {{0, 0}, {width, 0}, {0, height}, {width, height}};
        for (const auto& corner : corners) {
            const double x =
                geoTransform[0] + corner[0] * geoTransform[1] + corner[1] * geoTransform[2];
            const double y =
                geoTransform[3] + corner[0] * geoTransform[4] + corner[1] * geoTransform[5];
            if (!earthly(x) || !earthly(y)) return false;
        }
    }
    const int gcpCount = GDALGetGCPCount(dataset);
    const GDAL_GCP* gcps = GDALGetGCPs(dataset);
    for (int i = 0; i < gcpCount && gcps != nullptr; ++i) {
        if (!earthly(gcps[i].dfGCPX) || !earthly(gcps[i].dfGCPY)) return false;
    }
    return true;
}

// Whether GDAL may be asked for the chart's transformer at all. Checked once
// for each version of a chart file; its copies are built from the same
// dataset.
bool GeoreferenceIsTakeable(GDALDatasetH dataset) {
    if (!GeoreferenceIsEarthly(dataset)) return false;
    // On the way from some geocentric systems to WGS 84 PROJ 9.1 recurses
    // until the stack runs out, ending the process.
    return !IsGeocentric(GDALGetSpatialRef(dataset)) && !IsGeocentric(GDALGetGCPSpatialRef(dataset));
}

void* BuildGdalTransformer(GDALDatasetH dataset) {
    const char* method = MethodOf(dataset);
    if (method == nullptr) return nullptr;
    const char* options[] = {method, "DST_SRS=EPSG:4326", nullptr};
    return GDALCreateGenImgProjTransformer2(dataset, nullptr, const_cast<char**>(options));
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The numbers and options of the transformer GDAL built, as its description
// gives them: what the copied form is made of.
struct GdalDescription {
    double sourceGeoTransform[6] = {};
    double sourceInverse[6] = {};
    double destinationGeoTransform[6] = {};
    double destinationInverse[6] = {};
    // Set for a chart georeferenced by control points, whose polynomial
    // replaces the geotransform.
    std::shared_ptr<const std::vector<GDAL_GCP>> controlPoints;
    int polynomialOrder = 0;
    int polynomialReversed = 0;
    ReprojectionOptions reprojection;
};

// The polynomial of the chart's control points, from the description's
// GCPTransformer. The points are the dataset's own, with empty ids and
// infos. False for a polynomial of a form not copied (a refined fit, say).
bool ReadControlPoints(const CPLXMLNode* sourceTransformer, GDALDatasetH dataset,
                       GdalDescription& description) {
    const CPLXMLNode* gcp = CPLGetXMLNode(sourceTransformer, "GCPTransformer");
    if (gcp == nullptr) return false;
    for (const CPLXMLNode* field = gcp->psChild; field != nullptr; field = field->psNext) {
        if (field->eType != CXT_Element) continue;
        if (!IsElement(field, "Order") && !IsElement(field, "Reversed") && !IsElement(field, "GCPList")) {
            return false;
        }
    }
    description.polynomialOrder = std::atoi(CPLGetXMLValue(gcp, "Order", "0"));
    description.polynomialReversed = std::atoi(CPLGetXMLValue(gcp, "Reversed", "0"));
    const int count = GDALGetGCPCount(dataset);
    const GDAL_GCP* points = GDALGetGCPs(dataset);
    if (count <= 0 || points == nullptr) return false;
    auto list = std::make_shared<std::vector<GDAL_GCP>>(points, points + count);
    for (GDAL_GCP& point : *list) {
        point.pszId = const_cast<char*>("");
        point.pszInfo = const_cast<char*>("");
    }
    description.controlPoints = std::move(list);
    return true;
}

// Reads the description GDAL gives of its transformer (root). False when
// anything in it is not understood, or the chart's step or the destination's
// identity is missing.
bool ReadGdalDescription(const CPLXMLNode* root, GDALDatasetH dataset, GdalDescription& description) {
    bool haveSource = false;
    bool haveDestination = false;
    for (const CPLXMLNode* child = root->psChild; child != nullptr; child = child->psNext) {
        if (child->eType != CXT_Element) continue;
        if (IsElement(child, "SrcGeoTransform") || IsElement(child, "SrcInvGeoTransform")) {
            haveSource = ReadSix(root, "SrcGeoTransform", description.sourceGeoTransform) &&
                         ReadSix(root, "SrcInvGeoTransform", description.sourceInverse);
            if (!haveSource) return false;
        } else if (IsElement(child, "DstGeoTransform") || IsElement(child, "DstInvGeoTransform")) {
            haveDestination = ReadSix(root, "DstGeoTransform", description.destinationGeoTransform) &&
                              ReadSix(root, "DstInvGeoTransform", description.destinationInverse) &&
                              IsIdentity(description.destinationGeoTransform) &&
                              IsIdentity(description.destinationInverse);
            if (!haveDestination) return false;
        } else if (IsElement(child, "SrcGCPTransformer")) {
            if (!ReadControlPoints(child, dataset, description)) return false;
            haveSource = true;
        } else if (IsElement(child, "ReprojectTransformer")) {
            if (!ReadReprojection(child, description.reprojection)) return false;
        } else {
            return false;
        }
    }
    return haveSource && haveDestination;
}

// GDAL's own pair of coordinate operations: the chart's coordinate system to
// WGS 84 in GIS order with the chart's options, and that operation's
// inverse. False when either cannot be made.
bool BuildReprojection(GDALDatasetH dataset, const GdalDescription& description,
                       std::unique_ptr<OGRCoordinateTransformation>& forward,
                       std::unique_ptr<OGRCoordinateTransformation>& reverse) {
    OGRSpatialReferenceH chartSystem = description.controlPoints != nullptr
                                           ? GDALGetGCPSpatialRef(dataset)
                                           : GDALGetSpatialRef(dataset);
    if (chartSystem == nullptr) return false;
    const OGRSpatialReference* source = OGRSpatialReference::FromHandle(chartSystem);
    OGRSpatialReference wgs84;
    if (wgs84.SetFromUserInput("EPSG:4326") != OGRERR_NONE) return false;
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    const ReprojectionOptions& reprojection = description.reprojection;
    OGRCoordinateTransformationOptions forwardOptions;
    if (reprojection.hasArea) {
        forwardOptions.SetAreaOfInterest(reprojection.area[0], reprojection.area[1],
                                         reprojection.area[2], reprojection.area[3]);
    }
    if (reprojection.hasCentre) forwardOptions.SetSourceCenterLong(reprojection.centreLongitude);
    forward.reset(OGRCreateCoordinateTransformation(source, &wgs84, forwardOptions));
    if (forward != nullptr) reverse.reset(forward->GetInverse());
    return forward != nullptr && reverse != nullptr;
}

// Whether own gives gdal's answers at the chart's corners and centre, bit
// for bit and failure for failure, both ways.
bool GivesSameAnswers(GDALDatasetH dataset, CChartTransform& gdal, CChartTransform& own) {
    const double width = GDALGetRasterXSize(dataset);
    const double height = GDALGetRasterYSize(dataset);
    const double points[][2] = {{0, 0}, {width, 0}, {0, height}, {width, height}, {width / 2, height / 2}};
    for (const auto& point : points) {
        double gdalLatitude, gdalLongitude, ownLatitude, ownLongitude;
        const int gdalDone = gdal.PixelToGeo(point[0], point[1], gdalLatitude, gdalLongitude);
        const int ownDone = own.PixelToGeo(point[0], point[1], ownLatitude, ownLongitude);
        if (gdalDone != ownDone) return false;
        if (!gdalDone) continue;
        if (!SameBits(gdalLatitude, ownLatitude) || !SameBits(gdalLongitude, ownLongitude)) return false;
        double gdalX, gdalY, ownX, ownY;
        const int gdalBack = gdal.GeoToPixel(gdalLatitude, gdalLongitude, gdalX, gdalY);
        const int ownBack = own.GeoToPixel(ownLatitude, ownLongitude, ownX, ownY);
        if (gdalBack != ownBack) return false;
        if (gdalBack && (!SameBits(gdalX, ownX) || !SameBits(gdalY, ownY))) return false;
    }
    return true;
}

}  // namespace

CChartTransform::~CChartTransform() {
    if (gdalTransformer_ != nullptr) GDALDestroyGenImgProjTransformer(gdalTransformer_);
    if (polynomial_ != nullptr) GDALDestroyGCPTransformer(polynomial_);
}

std::unique_ptr<CChartTransform> CChartTransform::Build(GDALDatasetH dataset) {
    if (!GeoreferenceIsTakeable(dataset)) return nullptr;
    void* gdal = BuildGdalTransformer(dataset);
    if (gdal == nullptr) return nullptr;
    std::unique_ptr<CChartTransform> transform(new CChartTransform);
    transform->gdalTransformer_ = gdal;

    // The copied form, from GDAL's description of what it built. Anything
    // not understood leaves GDAL's transformer in charge.
    XmlTree tree(GDALSerializeTransformer(GDALGenImgProjTransform, gdal));
    GdalDescription description;
    if (tree.root == nullptr || !ReadGdalDescription(tree.root, dataset, description)) return transform;

    std::unique_ptr<CChartTransform> copied(new CChartTransform);
    std::memcpy(copied->sourceGeoTransform_, description.sourceGeoTransform,
                sizeof copied->sourceGeoTransform_);
    std::memcpy(copied->sourceInverse_, description.sourceInverse, sizeof copied->sourceInverse_);
    std::memcpy(copied->destinationGeoTransform_, description.destinationGeoTransform,
                sizeof copied->destinationGeoTransform_);
    std::memcpy(copied->destinationInverse_, description.destinationInverse,
                sizeof copied->destinationInverse_);
    if (description.controlPoints != nullptr) {
        copied->controlPoints_ = description.controlPoints;
        copied->polynomialOrder_ = description.polynomialOrder;
        copied->polynomialReversed_ = description.polynomialReversed;
        copied->polynomial_ = GDALCreateGCPTransformer(
            static_cast<int>(copied->controlPoints_->size()), copied->controlPoints_->data(),
            copied->polynomialOrder_, copied->polynomialReversed_);
        if (copied->polynomial_ == nullptr) return transform;
    }
    if (description.reprojection.present &&
        !BuildReprojection(dataset, description, copied->forward_, copied->reverse_)) {
        return transform;
    }
    // The copied form is kept only where it gives GDAL's own answers.
    if (!GivesSameAnswers(dataset, *transform, *copied)) return transform;
    return copied;
}

std::unique_ptr<CChartTransform> CChartTransform::Copy(GDALDatasetH dataset) const {
    // GDAL does not promise that one coordinate operation may be cloned on
    // many threads at once: one copy of this transformation at a time.
    std::lock_guard<std::mutex> lock(copying_);
    std::unique_ptr<CChartTransform> copy(new CChartTransform);
    if (gdalTransformer_ != nullptr) {
        if (dataset == nullptr) return nullptr;
        copy->gdalTransformer_ = BuildGdalTransformer(dataset);
        if (copy->gdalTransformer_ == nullptr) return nullptr;
        return copy;
    }
    std::memcpy(copy->sourceGeoTransform_, sourceGeoTransform_, sizeof sourceGeoTransform_);
    std::memcpy(copy->sourceInverse_, sourceInverse_, sizeof sourceInverse_);
    std::memcpy(copy->destinationGeoTransform_, destinationGeoTransform_, sizeof destinationGeoTransform_);
    std::memcpy(copy->destinationInverse_, destinationInverse_, sizeof destinationInverse_);
    if (controlPoints_ != nullptr) {
        copy->controlPoints_ = controlPoints_;
        copy->polynomialOrder_ = polynomialOrder_;
        copy->polynomialReversed_ = polynomialReversed_;
        copy->polynomial_ = GDALCreateGCPTransformer(static_cast<int>(controlPoints_->size()),
                                                     controlPoints_->data(), polynomialOrder_,
                                                     polynomialReversed_);
        if (copy->polynomial_ == nullptr) return nullptr;
    }
    if (forward_ != nullptr) {
        copy->forward_.reset(forward_->Clone());
        copy->reverse_.reset(reverse_->Clone());
        if (copy->forward_ == nullptr || copy->reverse_ == nullptr) return nullptr;
    }
    return copy;
}

int CChartTransform::Run(bool inverse, double& x, double& y) {
    double z = 0.0;
    int success = 0;
    if (gdalTransformer_ != nullptr) {
        return GDALGenImgProjTransform(gdalTransformer_, inverse ? TRUE : FALSE, 1, &x, &y, &z, &success) != 0 &&
               success != 0;
    }
    // GDAL's steps in GDAL's order. Going back, the destination's (identity)
    // inverse comes first and the chart's own inverse last.
    success = x != HUGE_VAL && y != HUGE_VAL;
    if (!inverse) {
        if (polynomial_ != nullptr) {
            if (!GDALGCPTransform(polynomial_, FALSE, 1, &x, &y, &z, &success)) return 0;
        } else if (success) {
            Affine(sourceGeoTransform_, x, y);
        }
    } else if (success) {
        Affine(destinationGeoTransform_, x, y);
    }
    if (forward_ != nullptr) {
        OGRCoordinateTransformation* step = inverse ? reverse_.get() : forward_.get();
        if (!step->Transform(1, &x, &y, &z, nullptr, &success)) return 0;
    }
    if (!inverse) {
        if (success) Affine(destinationInverse_, x, y);
    } else if (polynomial_ != nullptr) {
        if (!GDALGCPTransform(polynomial_, TRUE, 1, &x, &y, &z, &success)) return 0;
    } else if (success) {
        Affine(sourceInverse_, x, y);
    }
    return success;
}

int CChartTransform::PixelToGeo(double x, double y, double& latitude, double& longitude) {
    // With DST_SRS=EPSG:4326 the transformer works in GIS order: x is the
    // longitude, y the latitude.
    double px = x, py = y;
    if (!Run(false, px, py) || !std::isfinite(px) || !std::isfinite(py)) {
        latitude = longitude = NotANumber;
        return 0;
    }
    longitude = px;
    latitude = py;
    return 1;
}

int CChartTransform::GeoToPixel(double latitude, double longitude, double& x, double& y) {
    double px = longitude, py = latitude;
    if (!Run(true, px, py) || !std::isfinite(px) || !std::isfinite(py)) {
        x = y = NotANumber;
        return 0;
    }
    x = px;
    y = py;
    return 1;
}
