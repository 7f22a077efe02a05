// The soak run: SOAK_THREADS threads (default 30) send a mix of good and bad
// requests through the dlopen'ed libtesserin.so for SOAK_SECONDS seconds
// (default 120), as a resident server would, while a keeper thread replaces
// the charts, a chart's side file and mark.bmp, and a cleaner empties the
// output folder as it fills.
//
// It reports the requests served and the failures by kind, and checks what a
// server relies on: every request that should leave a picture leaves a
// complete JPEG of the size asked for (none lost, none torn); a file that
// was there is never replaced; no request writes outside its own name (a
// dangling symbolic link, a missing folder); nothing but the pictures is left
// in the output folder at the end; a chart that stayed in place is never
// refused; and memory and open files stay flat once the caches are warm.
// Exit status 0 when every check holds, 1 otherwise.
//
// Frames: the sample chart's centres are picked in latitude/longitude from
// its corners as GDAL's own transformer gives them.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <cpl_string.h>
#include <ogr_srs_api.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "table_request.h"

namespace {

const std::string TagLibrary = TESSERIN_BINARY_DIR "/lib/libtesserin.so";
const std::string SampleChart = TESSERIN_SOURCE_DIR "/samples/charts/puget-sound/puget-sound.tif";
const std::string SampleMark = TESSERIN_SOURCE_DIR "/samples/charts/puget-sound/mark.bmp";

typedef void (*TagEntry)(CCFXRequest*);
typedef std::chrono::steady_clock Clock;

int EnvInt(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(stream)),
                                      std::istreambuf_iterator<char>());
}

bool WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// Replaces path with bytes in one step: the file is written under a name no
// request uses and renamed over the old one, as a chart library's user
// publishes a new chart.
void Replace(const std::string& path, const std::vector<unsigned char>& bytes) {
    const std::string fresh = std::filesystem::path(path).parent_path().string() + "/.replacing-" +
                              std::filesystem::path(path).filename().string();
    if (WriteBytes(fresh, bytes)) std::rename(fresh.c_str(), path.c_str());
}

bool Exists(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

// Resident set and open descriptors of this process.
double ResidentMiB() {
    long pages = 0, resident = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

int OpenDescriptors() {
    int count = 0;
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(folder)) {
            if (entry->d_name[0] != '.') ++count;
        }
        closedir(folder);
    }
    return count - 1;  // the listing's own
}

std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* directory = opendir(folder.c_str())) {
        while (dirent* entry = readdir(directory)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(directory);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A complete JPEG of width x height: the markers at both ends and a full
// decode without error.
bool IsCompleteJpeg(const std::string& path, int width, int height) {
    const std::vector<unsigned char> bytes = ReadBytes(path);
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[bytes.size() - 2] != 0xFF ||
        bytes[bytes.size() - 1] != 0xD9) {
        return false;
    }
    tjhandle decoder = tjInitDecompress();
    int jpegWidth = 0, jpegHeight = 0, subsampling = 0, colourspace = 0;
    bool complete =
        tjDecompressHeader3(decoder, bytes.data(), bytes.size(), &jpegWidth, &jpegHeight,
                            &subsampling, &colourspace) == 0 &&
        jpegWidth == width && jpegHeight == height;
    if (complete) {
        std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
        complete = tjDecompress2(decoder, bytes.data(), bytes.size(), pixels.data(), width, 0,
                                 height, TJPF_BGR, 0) == 0;
    }
    tjDestroy(decoder);
    return complete;
}

// The sample chart's extent in latitude and longitude, from its corners.
struct Extent {
    double south, north, west, east;
};

bool ChartExtent(const std::string& path, Extent& extent) {
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    if (dataset == nullptr) return false;
    const char* options[] = {"DST_SRS=EPSG:4326", nullptr};
    void* transformer = GDALCreateGenImgProjTransformer2(dataset, nullptr, const_cast<char**>(options));
    bool ok = transformer != nullptr;
    if (ok) {
        const double width = GDALGetRasterXSize(dataset), height = GDALGetRasterYSize(dataset);
        double x[4] = {0, width, 0, width}, y[4] = {0, 0, height, height}, z[4] = {};
        int success[4] = {};
        GDALGenImgProjTransform(transformer, FALSE, 4, x, y, z, success);
        // Traditional GIS order: x is the longitude.
        extent = {std::max(y[2], y[3]), std::min(y[0], y[1]), std::max(x[0], x[2]),
                  std::min(x[1], x[3])};
        ok = success[0] && success[1] && success[2] && success[3];
        GDALDestroyGenImgProjTransformer(transformer);
    }
    GDALClose(dataset);
    return ok;
}

// A small georeferenced PNG chart and its .aux.xml, which carries the
// coordinate system: without it the chart cannot be opened. Two versions of
// the side file differ in the chart's origin.
bool WriteGridChart(const std::string& path, double west) {
    const int width = 900, height = 700;
    GDALDatasetH memory = GDALCreate(GDALGetDriverByName("MEM"), "", width, height, 3, GDT_Byte, nullptr);
    if (memory == nullptr) return false;
    std::vector<unsigned char> row(width);
    for (int band = 1; band <= 3; ++band) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) row[static_cast<std::size_t>(x)] = static_cast<unsigned char>((x / 30 + y / 30 + band * 40) * 17);
            if (GDALRasterIO(GDALGetRasterBand(memory, band), GF_Write, 0, y, width, 1, row.data(), width, 1,
                             GDT_Byte, 0, 0) != CE_None) {
                GDALClose(memory);
                return false;
            }
        }
    }
    double transform[6] = {west, 0.0001, 0, 50.0, 0, -0.0001};
    GDALSetGeoTransform(memory, transform);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 4326);
    GDALSetSpatialRef(memory, srs);
    OSRDestroySpatialReference(srs);
    GDALDatasetH copy = GDALCreateCopy(GDALGetDriverByName("PNG"), path.c_str(), memory, FALSE, nullptr,
                                       nullptr, nullptr);
    GDALClose(memory);
    if (copy == nullptr) return false;
    GDALClose(copy);
    return true;
}

// mark.bmp in the forms the keeper swaps in: the sample; the same pixels
// under a 124-byte header, as image editors write it; an 8-bit bitmap, which
// is not used; and the sample cut short.
std::vector<std::vector<unsigned char>> MarkVersions(const std::vector<unsigned char>& sample) {
    std::vector<std::vector<unsigned char>> versions{sample};
    if (sample.size() > 54) {
        std::vector<unsigned char> wide(sample.begin(), sample.begin() + 14);
        std::vector<unsigned char> info(sample.begin() + 14, sample.begin() + 54);
        info[0] = 124;
        info.resize(124, 0);
        wide.insert(wide.end(), info.begin(), info.end());
        wide.insert(wide.end(), sample.begin() + 54, sample.end());
        const std::uint32_t offBits = 14 + 124;
        for (int i = 0; i < 4; ++i) wide[10 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(offBits >> (8 * i));
        versions.push_back(wide);
        std::vector<unsigned char> eightBit = sample;
        eightBit[28] = 8;
        versions.push_back(eightBit);
        versions.emplace_back(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(sample.size() / 3));
    }
    return versions;
}

// The picture's side for an output side and zoom: the window is side x 100
// / zoom chart pixels, halved at zoom 50 and doubled at zoom 200, in integer
// steps, so an odd side at zoom 200 loses a pixel.
int PictureSize(int side, int zoom) {
    const int window = side * 100 / zoom;
    return zoom == 50 ? window / 2 : zoom == 200 ? window * 2 : window;
}

enum Kind {
    GoodSample,      // the sample chart, replaced now and then
    GoodGrid,        // the PNG chart, whose side file comes and goes
    Race,            // a name that other threads ask for at the same time
    MissingRequired, // one required attribute left out
    NoSuchChart,
    NotARaster,
    NameTaken,       // JPGPATH names a file that is there
    MissingFolder,   // JPGPATH in a folder that does not exist
    DanglingLink,    // JPGPATH is a symbolic link to a file that does not exist
    KindCount
};
const char* const KindNames[KindCount] = {
    "good, sample chart", "good, PNG chart with side file", "good, racing for one name",
    "missing attribute", "no such chart", "not a raster", "name taken",
    "folder missing", "dangling symbolic link"};
// Out of 100.
const int KindWeights[KindCount] = {34, 18, 12, 6, 6, 6, 6, 6, 6};

// What a request's host saw.
enum Outcome {
    Picture,         // returned, a complete JPEG at JPGPATH
    NoPicture,       // returned, nothing at JPGPATH
    RaisedMissing,   // "Missing required ... parameter"
    RaisedCannotOpen,
    RaisedOther,
    OutcomeCount
};
const char* const OutcomeNames[OutcomeCount] = {"picture written", "returned without a picture",
                                                "missing attribute", "cannot open", "other error"};

// Faults: what no request may ever do.
enum Fault {
    Lost,            // should have left a picture and did not
    Torn,            // left a file that is not a complete JPEG of the size asked for
    Replaced,        // changed a file that was there
    WroteElsewhere,  // a file appeared behind a link or in a missing folder
    Refused,         // a chart that stayed in place could not be opened
    WrongError,      // an error the request did not call for
    FaultCount
};
const char* const FaultNames[FaultCount] = {"lost", "torn", "replaced", "written elsewhere",
                                            "steady chart refused", "wrong error"};

struct Tally {
    std::int64_t outcomes[KindCount][OutcomeCount] = {};
    std::int64_t faults[FaultCount] = {};
    std::vector<std::string> examples;  // the first few faults, for the report
    void Record(Fault fault, const std::string& what) {
        ++faults[fault];
        if (examples.size() < 8) examples.push_back(std::string(FaultNames[fault]) + ": " + what);
    }
};

struct Shared {
    TagEntry entry = nullptr;
    std::string root, charts, out;
    Extent extent{};
    std::vector<unsigned char> takenBytes;
    Clock::time_point start;
    std::atomic<bool> stop{false};
    // The grid chart's side file: present, and a count of its comings and
    // goings, so that a request can tell that it stayed in place throughout.
    std::atomic<bool> sideFilePresent{true};
    std::atomic<std::int64_t> sideFileMoves{0};
    std::atomic<std::int64_t> chartReplacements{0};
    std::atomic<std::int64_t> sideFileReplacements{0};
    std::atomic<std::int64_t> markReplacements{0};
    // Pictures checked and ready for the cleaner.
    std::mutex doneMutex;
    std::vector<std::string> done;
    std::atomic<std::int64_t> removed{0};
    std::atomic<int> mostFiles{0};
    std::atomic<int> emptied{0};
};

const char* const TakenName = "taken.jpg";
const char* const LinkName = "dangling.jpg";
// Names of the racing requests change every RaceSliceMs; the cleaner leaves
// a slice's file alone for RaceKeepSlices slices, long after its last racer.
const int RaceSliceMs = 50;
const int RaceKeepSlices = 200;

std::int64_t RaceSlice(const Shared& shared) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - shared.start).count() /
           RaceSliceMs;
}

bool IsRaceName(const std::string& name, std::int64_t& slice) {
    if (name.compare(0, 5, "race-") != 0) return false;
    slice = std::atoll(name.c_str() + 5);
    return true;
}

void Worker(Shared& shared, int index, Tally& tally) {
    std::mt19937 random(static_cast<unsigned>(1000 + index));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int sizes[] = {100, 150, 250, 333, 400, 500};
    const int zooms[] = {50, 100, 200};
    const char* const directions[] = {"", "North", "SouthEast", "West", "NorthWest", "East"};
    const char* const required[] = {"JPGPATH", "DIR", "DIRECTORY", "FILENAME", "LATITUDE", "LONGITUDE"};
    std::int64_t serial = 0;
    while (!shared.stop.load()) {
        int pick = static_cast<int>(random() % 100);
        int kind = 0;
        while (pick >= KindWeights[kind]) pick -= KindWeights[kind++];
        // Racers for one name ask for one size, so that whoever wins, every
        // racer finds the picture it asked for.
        const int width = kind == Race ? 250 : sizes[random() % 6];
        const int height = kind == Race ? 250 : sizes[random() % 6];
        const int zoom = kind == Race ? 100 : zooms[random() % 3];
        const Extent& e = shared.extent;
        double latitude = e.south + (e.north - e.south) * (0.2 + 0.6 * unit(random));
        double longitude = e.west + (e.east - e.west) * (0.2 + 0.6 * unit(random));
        std::string fileName = "sound.tif";
        if (kind == GoodGrid) {
            fileName = "grid.png";
            latitude = 50.0 - 0.07 * (0.2 + 0.6 * unit(random));
            longitude = 10.0 + 0.09 * (0.2 + 0.6 * unit(random));
        } else if (kind == NoSuchChart) {
            fileName = "not-there.tif";
        } else if (kind == NotARaster) {
            fileName = "broken.tif";
        }
        std::string jpgPath = shared.out + "/" + std::to_string(index) + "-" + std::to_string(++serial) + ".jpg";
        if (kind == Race) jpgPath = shared.out + "/race-" + std::to_string(RaceSlice(shared)) + ".jpg";
        if (kind == NameTaken) jpgPath = shared.out + "/" + TakenName;
        if (kind == MissingFolder) jpgPath = shared.root + "/no-folder/" + std::to_string(index) + ".jpg";
        if (kind == DanglingLink) jpgPath = shared.out + "/" + LinkName;

        CTableRequest request({{"JPGPATH", jpgPath}, {"DIR", directions[random() % 6]},
                               {"DIRECTORY", shared.charts + "/"}, {"FILENAME", fileName},
                               {"LATITUDE", std::to_string(latitude)},
                               {"LONGITUDE", std::to_string(longitude)},
                               {"ZOOM", std::to_string(zoom)}, {"WIDTH", std::to_string(width)},
                               {"HEIGHT", std::to_string(height)}});
        if (kind == MissingRequired) request.RemoveAttribute(required[random() % 6]);

        // The count first: the keeper marks the file absent before it counts
        // the move, so a removal during the request changes the count.
        const std::int64_t movesBefore = shared.sideFileMoves.load();
        const bool sideFileBefore = shared.sideFilePresent.load();
        Outcome outcome = NoPicture;
        std::string diagnostics;
        try {
            shared.entry(&request);
        } catch (CCFXException* exception) {
            diagnostics = exception->GetDiagnostics();
            delete exception;
            outcome = diagnostics.compare(0, 17, "Missing required ") == 0 ? RaisedMissing
                      : diagnostics.compare(0, 12, "Cannot open ") == 0    ? RaisedCannotOpen
                                                                          : RaisedOther;
        }
        const bool sideFileSteady =
            sideFileBefore && shared.sideFileMoves.load() == movesBefore;
        // The taken file and the link were there before the request.
        if (outcome == NoPicture && kind != NameTaken && kind != DanglingLink && Exists(jpgPath)) {
            outcome = Picture;
        }
        ++tally.outcomes[kind][outcome];

        const std::string what = std::string(KindNames[kind]) + " -> " + jpgPath + " " + diagnostics;
        switch (kind) {
        case GoodSample:
        case GoodGrid:
        case Race:
            if (outcome == RaisedCannotOpen) {
                if (kind != GoodGrid || sideFileSteady) tally.Record(Refused, what);
                break;
            }
            if (outcome != Picture) {
                tally.Record(outcome == NoPicture ? Lost : WrongError, what);
                break;
            }
            if (!IsCompleteJpeg(jpgPath, PictureSize(width, zoom), PictureSize(height, zoom))) {
                tally.Record(Torn, what);
            }
            if (kind != Race) {
                std::lock_guard<std::mutex> guard(shared.doneMutex);
                shared.done.push_back(jpgPath);
            }
            break;
        case MissingRequired:
            if (outcome != RaisedMissing) tally.Record(WrongError, what);
            break;
        case NoSuchChart:
        case NotARaster:
            if (outcome != RaisedCannotOpen) tally.Record(WrongError, what);
            break;
        case NameTaken:
            if (outcome == RaisedOther || outcome == RaisedMissing) tally.Record(WrongError, what);
            if (ReadBytes(jpgPath) != shared.takenBytes) tally.Record(Replaced, what);
            break;
        case MissingFolder:
            if (outcome == RaisedOther || outcome == RaisedMissing) tally.Record(WrongError, what);
            if (Exists(shared.root + "/no-folder")) tally.Record(WroteElsewhere, what);
            break;
        case DanglingLink:
            if (outcome == RaisedOther || outcome == RaisedMissing) tally.Record(WrongError, what);
            if (Exists(shared.root + "/elsewhere/target.jpg")) tally.Record(WroteElsewhere, what);
            break;
        }
    }
}

// Replaces a chart, the grid chart's side file or mark.bmp, or takes the
// side file or the mark away for a while, every few tens of milliseconds.
void Keeper(Shared& shared, const std::vector<unsigned char>& sample,
            const std::vector<unsigned char>& grid,
            const std::vector<std::vector<unsigned char>>& sideFiles,
            const std::vector<std::vector<unsigned char>>& marks) {
    std::mt19937 random(7);
    const std::string sidePath = shared.charts + "/grid.png.aux.xml";
    const std::string markPath = shared.charts + "/mark.bmp";
    while (!shared.stop.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 60));
        switch (random() % 6) {
        case 0:
            Replace(shared.charts + "/sound.tif", sample);
            ++shared.chartReplacements;
            break;
        case 1:
            Replace(shared.charts + "/grid.png", grid);
            ++shared.chartReplacements;
            break;
        case 2:
            Replace(sidePath, sideFiles[random() % sideFiles.size()]);
            ++shared.sideFileReplacements;
            break;
        case 3:
            // Away for a moment: requests that open the chart meanwhile are
            // refused, and only those.
            shared.sideFilePresent = false;
            ++shared.sideFileMoves;
            std::remove(sidePath.c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 30));
            Replace(sidePath, sideFiles[0]);
            ++shared.sideFileMoves;
            shared.sideFilePresent = true;
            ++shared.sideFileReplacements;
            break;
        case 4:
            Replace(markPath, marks[random() % marks.size()]);
            ++shared.markReplacements;
            break;
        default:
            std::remove(markPath.c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 30));
            Replace(markPath, marks[0]);
            ++shared.markReplacements;
            break;
        }
    }
}

// Empties the output folder of checked pictures whenever it holds more than
// FillLimit of them, and of racing names once their racers are long gone.
void Cleaner(Shared& shared) {
    const std::size_t FillLimit = 1500;
    const std::size_t Removers = 4;
    while (!shared.stop.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::vector<std::string> ready;
        {
            std::lock_guard<std::mutex> guard(shared.doneMutex);
            if (shared.done.size() < FillLimit) continue;
            ready.swap(shared.done);
        }
        const std::vector<std::string> names = Listing(shared.out);
        shared.mostFiles = std::max(shared.mostFiles.load(), static_cast<int>(names.size()));
        // Removal on a journalled disk is slower than the tag's writes once
        // thirty threads write: one remover alone falls behind, the folder
        // grows and every listing and removal with it.
        std::vector<std::thread> removers;
        for (std::size_t part = 0; part < Removers; ++part) {
            removers.emplace_back([&shared, &ready, part] {
                for (std::size_t i = part; i < ready.size(); i += Removers) {
                    if (std::remove(ready[i].c_str()) == 0) ++shared.removed;
                }
            });
        }
        for (std::thread& remover : removers) remover.join();
        const std::int64_t now = RaceSlice(shared);
        for (const std::string& name : names) {
            std::int64_t slice = 0;
            if (IsRaceName(name, slice) && slice < now - RaceKeepSlices) {
                if (std::remove((shared.out + "/" + name).c_str()) == 0) ++shared.removed;
            }
        }
        ++shared.emptied;
    }
}

}  // namespace

int main() {
    const int threadCount = EnvInt("SOAK_THREADS", 30);
    const int seconds = EnvInt("SOAK_SECONDS", 120);
    GDALAllRegister();
    CPLPushErrorHandler(CPLQuietErrorHandler);

    Shared shared;
    char pattern[] = "/tmp/tesserin-soak-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("soak: temporary folder");
        return 1;
    }
    shared.root = pattern;
    shared.charts = shared.root + "/charts";
    shared.out = shared.root + "/out";
    mkdir(shared.charts.c_str(), 0755);
    mkdir(shared.out.c_str(), 0755);
    mkdir((shared.root + "/elsewhere").c_str(), 0755);

    void* library = dlopen(TagLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "soak: %s\n", dlerror());
        return 1;
    }
    shared.entry = reinterpret_cast<TagEntry>(dlsym(library, "ProcessTagRequest"));
    const std::vector<unsigned char> sample = ReadBytes(SampleChart);
    const std::vector<unsigned char> sampleMark = ReadBytes(SampleMark);
    if (shared.entry == nullptr || sample.empty() || sampleMark.empty() ||
        !ChartExtent(SampleChart, shared.extent)) {
        std::fprintf(stderr, "soak: cannot load the tag, the sample chart or its mark\n");
        return 1;
    }

    // The charts' folder: the sample, the PNG chart with its side file,
    // a file that is no raster, and the mark.
    const std::string scratch = shared.root + "/scratch";
    mkdir(scratch.c_str(), 0755);
    if (!WriteGridChart(scratch + "/grid.png", 10.0) || !WriteGridChart(scratch + "/shifted.png", 10.0001)) {
        std::fprintf(stderr, "soak: cannot write the PNG chart\n");
        return 1;
    }
    const std::vector<unsigned char> grid = ReadBytes(scratch + "/grid.png");
    const std::vector<std::vector<unsigned char>> sideFiles{ReadBytes(scratch + "/grid.png.aux.xml"),
                                                            ReadBytes(scratch + "/shifted.png.aux.xml")};
    std::filesystem::remove_all(scratch);
    const std::vector<std::vector<unsigned char>> marks = MarkVersions(sampleMark);
    WriteBytes(shared.charts + "/sound.tif", sample);
    WriteBytes(shared.charts + "/grid.png", grid);
    WriteBytes(shared.charts + "/grid.png.aux.xml", sideFiles[0]);
    WriteBytes(shared.charts + "/broken.tif", std::vector<unsigned char>(4096, 'x'));
    WriteBytes(shared.charts + "/mark.bmp", marks[0]);
    shared.takenBytes = std::vector<unsigned char>{'n', 'o', 't', ' ', 'y', 'o', 'u', 'r', 's'};
    WriteBytes(shared.out + "/" + TakenName, shared.takenBytes);
    if (symlink((shared.root + "/elsewhere/target.jpg").c_str(), (shared.out + "/" + LinkName).c_str()) != 0) {
        std::perror("soak: symbolic link");
        return 1;
    }

    // The chart library says on stderr why it refuses a chart; those lines
    // are kept aside and counted by reason.
    const std::string refusalsPath = shared.root + "/stderr.txt";
    std::fflush(stderr);
    const int savedStderr = dup(2);
    const int refusals = open(refusalsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    dup2(refusals, 2);
    close(refusals);

    const int descriptorsBefore = OpenDescriptors();
    std::printf("soak: %d threads for %d s through %s\n", threadCount, seconds, TagLibrary.c_str());
    std::fflush(stdout);
    shared.start = Clock::now();
    std::vector<Tally> tallies(static_cast<std::size_t>(threadCount));
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back(Worker, std::ref(shared), i, std::ref(tallies[static_cast<std::size_t>(i)]));
    }
    std::thread keeper(Keeper, std::ref(shared), std::cref(sample), std::cref(grid), std::cref(sideFiles),
                       std::cref(marks));
    std::thread cleaner(Cleaner, std::ref(shared));

    // Memory and descriptors once a second.
    std::vector<double> resident;
    std::vector<int> descriptors;
    for (int second = 0; second < seconds; ++second) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        resident.push_back(ResidentMiB());
        descriptors.push_back(OpenDescriptors());
    }
    shared.stop = true;
    for (std::thread& thread : threads) thread.join();
    keeper.join();
    cleaner.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - shared.start).count();
    const int descriptorsAfter = OpenDescriptors();

    std::fflush(stderr);
    dup2(savedStderr, 2);
    close(savedStderr);
    std::map<std::string, std::int64_t> reasons;
    {
        std::ifstream lines(refusalsPath);
        std::string line;
        while (std::getline(lines, line)) {
            const std::string::size_type cut = line.find("\": ");
            ++reasons[cut == std::string::npos ? line : line.substr(cut + 3)];
        }
    }

    Tally total;
    for (const Tally& tally : tallies) {
        for (int k = 0; k < KindCount; ++k) {
            for (int o = 0; o < OutcomeCount; ++o) total.outcomes[k][o] += tally.outcomes[k][o];
        }
        for (int f = 0; f < FaultCount; ++f) total.faults[f] += tally.faults[f];
        for (const std::string& example : tally.examples) {
            if (total.examples.size() < 8) total.examples.push_back(example);
        }
    }

    // What is left: the pictures not yet cleaned, the racing names, the
    // taken file and the link. Anything else was left behind by a request.
    std::set<std::string> expected{TakenName, LinkName};
    for (const std::string& path : shared.done) expected.insert(std::filesystem::path(path).filename().string());
    std::vector<std::string> strays;
    for (const std::string& name : Listing(shared.out)) {
        std::int64_t slice = 0;
        if (expected.count(name) == 0 && !IsRaceName(name, slice)) strays.push_back("out/" + name);
    }
    const std::set<std::string> chartNames{"sound.tif", "grid.png", "grid.png.aux.xml", "broken.tif", "mark.bmp"};
    for (const std::string& name : Listing(shared.charts)) {
        if (chartNames.count(name) == 0) strays.push_back("charts/" + name);
    }
    for (const std::string& name : Listing(shared.root + "/elsewhere")) strays.push_back("elsewhere/" + name);

    std::int64_t requests = 0, pictures = 0;
    for (int k = 0; k < KindCount; ++k) {
        for (int o = 0; o < OutcomeCount; ++o) requests += total.outcomes[k][o];
        pictures += total.outcomes[k][Picture];
    }
    std::printf("requests: %lld in %.0f s (%.0f a second), %lld pictures written\n",
                static_cast<long long>(requests), elapsed, static_cast<double>(requests) / elapsed,
                static_cast<long long>(pictures));
    std::printf("%-32s", "by kind");
    for (int o = 0; o < OutcomeCount; ++o) std::printf(" %14s", OutcomeNames[o]);
    std::printf("\n");
    for (int k = 0; k < KindCount; ++k) {
        std::printf("  %-30s", KindNames[k]);
        for (int o = 0; o < OutcomeCount; ++o) std::printf(" %14lld", static_cast<long long>(total.outcomes[k][o]));
        std::printf("\n");
    }
    std::printf("chart refusals by reason (the chart library's stderr):\n");
    for (const auto& reason : reasons) {
        std::printf("  %8lld  %s\n", static_cast<long long>(reason.second), reason.first.c_str());
    }
    std::printf("replaced: %lld charts, %lld side files, %lld marks; output folder emptied %d times "
                "(at most %d files), %lld pictures removed\n",
                static_cast<long long>(shared.chartReplacements.load()),
                static_cast<long long>(shared.sideFileReplacements.load()),
                static_cast<long long>(shared.markReplacements.load()), shared.emptied.load(),
                shared.mostFiles.load(), static_cast<long long>(shared.removed.load()));

    bool pass = true;
    std::printf("faults:");
    for (int f = 0; f < FaultCount; ++f) {
        std::printf(" %s %lld%s", FaultNames[f], static_cast<long long>(total.faults[f]),
                    f + 1 < FaultCount ? "," : "\n");
        if (total.faults[f] != 0) pass = false;
    }
    for (const std::string& example : total.examples) std::printf("  %s\n", example.c_str());
    std::printf("left behind: %zu\n", strays.size());
    for (std::size_t i = 0; i < strays.size() && i < 8; ++i) std::printf("  %s\n", strays[i].c_str());
    if (!strays.empty()) pass = false;

    // Flat: the resident set of the last fifth of the run, on average, is
    // within FlatMiB (or a tenth, whichever is more) of that of the second
    // fifth, once the first has filled GDAL's block cache, the chart
    // library's tile cache and every thread's share of the allocator; and
    // the open descriptors after the run exceed those before it by no more
    // than the charts the library may keep open, and the most open in the
    // last fifth exceed the most in the second fifth by no more than a few.
    const double FlatMiB = 64.0;
    const int ChartLibraryOwnDescriptors = 8;  // PROJ's database, a replaced chart's last version
    const int FlatDescriptors = 8;
    const auto meanOf = [&resident](std::size_t from, std::size_t to) {
        double sum = 0;
        for (std::size_t i = from; i < to; ++i) sum += resident[i];
        return sum / static_cast<double>(to > from ? to - from : 1);
    };
    const std::size_t fifth = resident.size() / 5;
    if (fifth >= 1) {
        const double early = meanOf(fifth, 2 * fifth);
        const double late = meanOf(resident.size() - fifth, resident.size());
        const double peak = *std::max_element(resident.begin(), resident.end());
        const bool flat = late - early < std::max(FlatMiB, early / 10);
        std::printf("memory: resident %.0f MiB on average in the second fifth of the run, %.0f MiB in "
                    "the last, %.0f MiB at most: %s\n",
                    early, late, peak, flat ? "flat" : "GROWING");
        std::printf("resident by tenth of the run (MiB):");
        for (std::size_t tenth = 1; tenth <= 10; ++tenth) {
            std::printf(" %.0f", resident[resident.size() * tenth / 10 - 1]);
        }
        std::printf("\n");
        if (!flat) pass = false;
    }
    // The library keeps a version's datasets for as many requests as read it
    // at once, up to one a thread, for each of the two charts; a descriptor
    // lost for each replaced chart would rather show as growth, since the
    // keeper replaces hundreds.
    const int keptLimit = 2 * threadCount + ChartLibraryOwnDescriptors;
    const bool descriptorsKept = descriptorsAfter - descriptorsBefore <= keptLimit;
    bool descriptorsFlat = true;
    if (fifth >= 1) {
        const auto mostOf = [&descriptors](std::size_t from, std::size_t to) {
            return *std::max_element(descriptors.begin() + static_cast<std::ptrdiff_t>(from),
                                     descriptors.begin() + static_cast<std::ptrdiff_t>(to));
        };
        descriptorsFlat = mostOf(descriptors.size() - fifth, descriptors.size()) <=
                          mostOf(fifth, 2 * fifth) + FlatDescriptors;
    }
    std::printf("open files: %d before the run, %d after it (at most %d kept), %d at most during it: %s\n",
                descriptorsBefore, descriptorsAfter, keptLimit,
                *std::max_element(descriptors.begin(), descriptors.end()),
                !descriptorsKept ? "KEPT OPEN" : descriptorsFlat ? "flat" : "GROWING");
    std::printf("open files by tenth of the run:");
    for (std::size_t tenth = 1; tenth <= 10 && descriptors.size() >= 10; ++tenth) {
        std::printf(" %d", descriptors[descriptors.size() * tenth / 10 - 1]);
    }
    std::printf("\n");
    if (!descriptorsKept || !descriptorsFlat) pass = false;
    std::printf("soak: %s\n", pass ? "PASS" : "FAIL");

    std::error_code ignored;
    std::filesystem::remove_all(shared.root, ignored);
    dlclose(library);
    return pass ? 0 : 1;
}
