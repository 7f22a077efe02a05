// The tag inside a busy server: each figure of the speed goals, measured in
// one run and printed beside its target.
//
//   sizes    one request at every size and zoom at a fixed centre of the
//            sample chart, against its floor (view_floor.h), min and median
//   large    views at random centres of a 19200 x 28400 chart that the
//            benchmark makes from the sample chart (DEFLATE, 256 x 256
//            blocks), against their floor at the same centres
//   bursts   15 threads released together on a chart the process has opened
//            once before, the first burst and a second one, against the warm
//            latency of one thread in the same process
//   scaling  views per second, CPU and context switches per view on 1, 15 and
//            30 threads, with the peak resident memory
//
// Every section runs in a child process of its own, forked before anything
// is loaded, so that it starts as a newly started server does: nothing of
// GDAL, PROJ or the chart library's pool survives from the section before.
// The tag is loaded with dlopen, as the server loads it, and called with a
// table-backed request; every view writes a fresh JPEG in a directory of its
// thread under /dev/shm (TESSERIN_BENCH_DIR chooses another parent), which
// is removed after the view, outside its time.
//
// Ratios against a number of threads need as many cores: the report says how
// many this process may run on, and judges scaling by the cores present as
// well as by the goal's own figure.
#include <dlfcn.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <gdal_utils.h>
#include <sched.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "start_gate.h"
#include "table_request.h"
#include "view_floor.h"

namespace {

namespace fs = std::filesystem;
typedef std::chrono::steady_clock Clock;

const std::string TagLibrary = TESSERIN_BINARY_DIR "/lib/libtesserin.so";
const std::string SampleDirectory = TESSERIN_SOURCE_DIR "/samples/charts/puget-sound/";
const std::string SampleFile = "puget-sound.tif";
const std::string LargeDirectory = TESSERIN_BINARY_DIR "/bench-data/puget-sound-x8/";
const std::string LargeFile = "puget-sound-x8.tif";
constexpr double CentreLatitude = 47.6062;
constexpr double CentreLongitude = -122.3321;

constexpr int Zooms[] = {50, 100, 200};
constexpr int Sizes[] = {100, 250, 500};
// Samples of each view and of its floor at a fixed centre.
constexpr int SizeSamples = 150;
// Random centres of the large chart, each viewed by the tag and the floor,
// at least this many chart pixels from every edge.
constexpr int LargeCentres = 240;
constexpr int LargeMargin = 1200;
// Child processes of the burst section, each with a first and a second burst.
constexpr int BurstProcesses = 8;
constexpr int BurstThreads = 15;
constexpr int WarmRequests = 100;
constexpr int ScalingThreads[] = {1, 15, 30};
constexpr double ScalingSeconds = 1.5;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

double Quantile(std::vector<double> values, double q) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    // The nearest rank: the smallest value with at least q of the sample at
    // or below it.
    std::size_t rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
    if (rank < 1) rank = 1;
    return values[rank - 1];
}
double Median(const std::vector<double>& values) { return Quantile(values, 0.5); }
double Minimum(const std::vector<double>& values) {
    return values.empty() ? NAN : *std::min_element(values.begin(), values.end());
}

int CoresPresent() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return static_cast<int>(std::thread::hardware_concurrency());
    return CPU_COUNT(&set);
}

std::string LoadAverage() {
    double loads[3] = {0, 0, 0};
    if (getloadavg(loads, 3) != 3) return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", loads[0], loads[1], loads[2]);
    return text;
}

// The numbers a child sends back to the parent, one "key value..." line each.
class CReport {
public:
    explicit CReport(int fd) : fd_(fd) {}
    void Send(const std::string& key, const std::vector<double>& values) {
        std::ostringstream line;
        line.precision(17);
        line << key;
        for (double value : values) line << ' ' << value;
        line << '\n';
        const std::string text = line.str();
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t wrote = write(fd_, text.data() + done, text.size() - done);
            if (wrote <= 0) return;
            done += static_cast<std::size_t>(wrote);
        }
    }

private:
    int fd_;
};

typedef std::map<std::string, std::vector<double>> Figures;

// Runs section in a forked child and collects what it sends. A child that
// fails leaves its figures out; the summary then says "not measured".
Figures RunChild(const std::function<int(CReport&)>& section) {
    std::fflush(stdout);
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        CReport report(fds[1]);
        const int ok = section(report);
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(ok ? 0 : 1);
    }
    close(fds[1]);
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    Figures figures;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        double value;
        while (fields >> value) figures[key].push_back(value);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("(a section's process failed)\n");
    }
    return figures;
}

typedef void (*TagEntry)(CCFXRequest*);

// The tag as a resident server holds it.
class CTag {
public:
    int Load() {
        void* library = dlopen(TagLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            std::fprintf(stderr, "server_bench: %s\n", dlerror());
            return 0;
        }
        void* symbol = dlsym(library, "ProcessTagRequest");
        if (symbol == nullptr) return 0;
        entry_ = reinterpret_cast<TagEntry>(reinterpret_cast<uintptr_t>(symbol));
        return 1;
    }
    // One view; 1 when the tag raised nothing and the picture was written.
    int View(const std::string& directory, const std::string& file, double latitude,
             double longitude, int size, int zoom, const std::string& jpegPath) const {
        char latitudeText[32], longitudeText[32];
        std::snprintf(latitudeText, sizeof latitudeText, "%.10f", latitude);
        std::snprintf(longitudeText, sizeof longitudeText, "%.10f", longitude);
        const std::string sizeText = std::to_string(size);
        CTableRequest request({{"JPGPATH", jpegPath}, {"DIR", ""}, {"DIRECTORY", directory},
                               {"FILENAME", file}, {"LATITUDE", latitudeText},
                               {"LONGITUDE", longitudeText}, {"ZOOM", std::to_string(zoom)},
                               {"WIDTH", sizeText}, {"HEIGHT", sizeText}});
        try {
            entry_(&request);
        } catch (CCFXException* exception) {
            std::fprintf(stderr, "server_bench: %s\n", exception->GetDiagnostics());
            delete exception;
            return 0;
        }
        return access(jpegPath.c_str(), F_OK) == 0 ? 1 : 0;
    }

private:
    TagEntry entry_ = nullptr;
};

// A directory for the pictures, removed with everything in it at the end.
class COutputDirectory {
public:
    COutputDirectory() {
        const char* parent = std::getenv("TESSERIN_BENCH_DIR");
        const fs::path base = parent != nullptr                     ? fs::path(parent)
                              : fs::is_directory("/dev/shm") ? fs::path("/dev/shm")
                                                             : fs::temp_directory_path();
        std::string pattern = (base / "tesserin-server-bench-XXXXXX").string();
        if (mkdtemp(&pattern[0]) != nullptr) path_ = pattern;
    }
    ~COutputDirectory() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    COutputDirectory(const COutputDirectory&) = delete;
    COutputDirectory& operator=(const COutputDirectory&) = delete;
    bool Usable() const { return !path_.empty(); }
    // A fresh directory of its own for one thread.
    std::string ThreadDirectory(int thread) const {
        const std::string path = path_ + "/t" + std::to_string(thread);
        fs::create_directories(path);
        return path;
    }

private:
    std::string path_;
};

// Fresh picture names in one directory.
class CNames {
public:
    explicit CNames(std::string directory) : directory_(std::move(directory)) {}
    std::string Next() { return directory_ + "/" + std::to_string(++serial_) + ".jpg"; }

private:
    std::string directory_;
    long serial_ = 0;
};

// Chart pixels to latitude/longitude and back, through GDAL's own transformer.
class CGdalGeo {
public:
    explicit CGdalGeo(GDALDatasetH dataset) {
        const char* const options[] = {"DST_SRS=EPSG:4326", nullptr};
        transformer_ = GDALCreateGenImgProjTransformer2(dataset, nullptr, const_cast<char**>(options));
    }
    ~CGdalGeo() {
        if (transformer_ != nullptr) GDALDestroyGenImgProjTransformer(transformer_);
    }
    CGdalGeo(const CGdalGeo&) = delete;
    CGdalGeo& operator=(const CGdalGeo&) = delete;
    bool ToPixel(double latitude, double longitude, double& x, double& y) const {
        x = longitude;
        y = latitude;
        double z = 0;
        int ok = 0;
        return transformer_ != nullptr && GDALGenImgProjTransform(transformer_, TRUE, 1, &x, &y, &z, &ok) && ok;
    }
    bool ToGeo(double x, double y, double& latitude, double& longitude) const {
        double z = 0;
        int ok = 0;
        if (transformer_ == nullptr || !GDALGenImgProjTransform(transformer_, FALSE, 1, &x, &y, &z, &ok) || !ok) {
            return false;
        }
        longitude = x;
        latitude = y;
        return true;
    }

private:
    void* transformer_ = nullptr;
};

// Runs one timed call and removes its picture afterwards.
template <typename Call>
double TimeView(CNames& names, Call call, bool& failed) {
    const std::string path = names.Next();
    const Clock::time_point start = Clock::now();
    const int ok = call(path);
    const double seconds = Seconds(start, Clock::now());
    if (!ok) failed = true;
    unlink(path.c_str());
    return seconds;
}

// --- sizes -----------------------------------------------------------------

int SizesSection(CReport& report) {
    CTag tag;
    COutputDirectory output;
    if (!tag.Load() || !output.Usable()) return 0;
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpen((SampleDirectory + SampleFile).c_str(), GA_ReadOnly);
    if (dataset == nullptr) return 0;
    double centreX = 0, centreY = 0;
    {
        CGdalGeo geo(dataset);
        if (!geo.ToPixel(CentreLatitude, CentreLongitude, centreX, centreY)) return 0;
    }
    CViewFloor floor(dataset);
    CNames names(output.ThreadDirectory(0));
    bool failed = false;

    std::printf("| view | request min (ms) | request median (ms) | floor min (ms) | floor median (ms) |"
                " ratio of medians | ratio of mins | target <= 1.1 |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---|\n");
    for (int size : Sizes) {
        for (int zoom : Zooms) {
            const auto request = [&](const std::string& path) {
                return tag.View(SampleDirectory, SampleFile, CentreLatitude, CentreLongitude, size,
                                zoom, path);
            };
            const auto floorView = [&](const std::string& path) {
                return floor.Render(centreX, centreY, size, zoom, path);
            };
            std::vector<double> tagTimes, floorTimes;
            for (int i = 0; i < 10; ++i) {
                TimeView(names, request, failed);
                TimeView(names, floorView, failed);
            }
            // In turns of ten, so that a slow spell of the machine falls on
            // both sides.
            while (static_cast<int>(tagTimes.size()) < SizeSamples) {
                for (int i = 0; i < 10; ++i) tagTimes.push_back(TimeView(names, request, failed));
                for (int i = 0; i < 10; ++i) floorTimes.push_back(TimeView(names, floorView, failed));
            }
            const double ratio = Median(tagTimes) / Median(floorTimes);
            const double minRatio = Minimum(tagTimes) / Minimum(floorTimes);
            std::printf("| %dx%d zoom %d | %.3f | %.3f | %.3f | %.3f | %.2f | %.2f | %s |\n", size, size,
                        zoom, Minimum(tagTimes) * 1e3, Median(tagTimes) * 1e3, Minimum(floorTimes) * 1e3,
                        Median(floorTimes) * 1e3, ratio, minRatio, ratio <= 1.1 ? "met" : "missed");
            report.Send("sizes.ratio", {ratio, static_cast<double>(size), static_cast<double>(zoom)});
            if (size == 250 && zoom == 100) report.Send("warm.single", {Median(tagTimes)});
        }
    }
    GDALClose(dataset);
    if (failed) std::printf("(some views or floors failed)\n");
    return failed ? 0 : 1;
}

// --- large -----------------------------------------------------------------

// Makes the large chart once and keeps it in the build tree: the sample
// chart at 8 times its size, nearest neighbour, in 256 x 256 DEFLATE blocks.
int MakeLargeChart(CReport&) {
    const std::string path = LargeDirectory + LargeFile;
    if (fs::exists(path) && fs::exists(LargeDirectory + "mark.bmp")) return 1;
    fs::create_directories(LargeDirectory);
    fs::copy_file(SampleDirectory + "mark.bmp", LargeDirectory + "mark.bmp",
                  fs::copy_options::overwrite_existing);
    GDALAllRegister();
    GDALDatasetH source = GDALOpen((SampleDirectory + SampleFile).c_str(), GA_ReadOnly);
    if (source == nullptr) return 0;
    const char* const arguments[] = {"-of", "GTiff", "-outsize", "800%", "800%", "-r", "nearest",
                                     "-co", "TILED=YES", "-co", "BLOCKXSIZE=256",
                                     "-co", "BLOCKYSIZE=256", "-co", "COMPRESS=DEFLATE",
                                     "-co", "PREDICTOR=2", "-co", "NUM_THREADS=2", nullptr};
    GDALTranslateOptions* options = GDALTranslateOptionsNew(const_cast<char**>(arguments), nullptr);
    const std::string partial = path + ".partial";
    int usageError = 0;
    GDALDatasetH made = GDALTranslate(partial.c_str(), source, options, &usageError);
    GDALTranslateOptionsFree(options);
    GDALClose(source);
    if (made == nullptr) return 0;
    GDALClose(made);
    // Renamed into place whole, so that an interrupted run leaves no chart.
    return std::rename(partial.c_str(), path.c_str()) == 0 ? 1 : 0;
}

struct LargeView {
    int size;
    int zoom;
};
const LargeView LargeViews[] = {{250, 100}, {500, 50}, {500, 200}};
// Each view's centres come in rounds, each round timed in two processes of
// their own, the tag's and the floor's: in one process the floor's dataset
// would keep every block it decoded and grow the heap under the tag.
constexpr int LargeRounds = 3;

// One side of one round: the tag (or the floor) at the round's centres,
// after one untimed view that opens the chart. Sends the times.
int LargeRound(CReport& report, bool tagSide, int viewIndex, int round) {
    const LargeView view = LargeViews[viewIndex];
    CTag tag;
    COutputDirectory output;
    if ((tagSide && !tag.Load()) || !output.Usable()) return 0;
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpen((LargeDirectory + LargeFile).c_str(), GA_ReadOnly);
    if (dataset == nullptr) return 0;
    const int width = GDALGetRasterXSize(dataset);
    const int height = GDALGetRasterYSize(dataset);
    CGdalGeo geo(dataset);
    CViewFloor floor(dataset);
    CNames names(output.ThreadDirectory(0));
    bool failed = false;
    // Centres of its own for each view and round, the same for both sides,
    // so that neither finds blocks or tiles an earlier view left.
    struct Centre { double x, y, latitude, longitude; };
    std::mt19937 random(static_cast<unsigned>(20240611 + 100 * viewIndex + round));
    std::uniform_real_distribution<double> alongX(LargeMargin, width - LargeMargin);
    std::uniform_real_distribution<double> alongY(LargeMargin, height - LargeMargin);
    std::vector<Centre> centres;
    for (int i = 0; i < LargeCentres / LargeRounds; ++i) {
        Centre centre{alongX(random), alongY(random), 0, 0};
        if (!geo.ToGeo(centre.x, centre.y, centre.latitude, centre.longitude)) return 0;
        centres.push_back(centre);
    }
    const auto one = [&](const Centre& centre) {
        return TimeView(names, [&](const std::string& path) {
            return tagSide ? tag.View(LargeDirectory, LargeFile, centre.latitude, centre.longitude, view.size,
                                      view.zoom, path)
                           : floor.Render(centre.x, centre.y, view.size, view.zoom, path);
        }, failed);
    };
    Centre middle{width / 2.0, height / 2.0, 0, 0};
    if (!geo.ToGeo(middle.x, middle.y, middle.latitude, middle.longitude)) return 0;
    one(middle);
    std::vector<double> times;
    for (const Centre& centre : centres) times.push_back(one(centre));
    report.Send("large.times", times);
    GDALClose(dataset);
    return failed ? 0 : 1;
}

void LargeSection(Figures& figures) {
    std::printf("19200 x 28400 pixels, %d random centres for each view, in %d rounds\n\n", LargeCentres,
                LargeRounds);
    std::printf("| view | request min (ms) | request median (ms) | floor min (ms) | floor median (ms) |"
                " ratio of medians | target <= 1.25 |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---|\n");
    for (int v = 0; v < static_cast<int>(sizeof LargeViews / sizeof LargeViews[0]); ++v) {
        std::vector<double> tagTimes, floorTimes;
        for (int round = 0; round < LargeRounds; ++round) {
            // Which side goes first alternates.
            for (int side = 0; side < 2; ++side) {
                const bool tagSide = (side + round) % 2 == 0;
                Figures times = RunChild([&](CReport& report) { return LargeRound(report, tagSide, v, round); });
                std::vector<double>& into = tagSide ? tagTimes : floorTimes;
                into.insert(into.end(), times["large.times"].begin(), times["large.times"].end());
            }
        }
        const LargeView view = LargeViews[v];
        const double ratio = Median(tagTimes) / Median(floorTimes);
        std::printf("| %dx%d zoom %d | %.3f | %.3f | %.3f | %.3f | %.2f | %s |\n", view.size, view.size,
                    view.zoom, Minimum(tagTimes) * 1e3, Median(tagTimes) * 1e3, Minimum(floorTimes) * 1e3,
                    Median(floorTimes) * 1e3, ratio, ratio <= 1.25 ? "met" : "missed");
        figures["large.ratio"].insert(figures["large.ratio"].end(),
                                      {ratio, static_cast<double>(view.size), static_cast<double>(view.zoom)});
    }
}

// --- threads ---------------------------------------------------------------

// This thread's waits (voluntary context switches) and minor page faults so
// far.
struct ThreadCounts {
    long waits;
    long faults;
};

ThreadCounts CountsOfThread() {
    rusage usage;
    getrusage(RUSAGE_THREAD, &usage);
    return {usage.ru_nvcsw, usage.ru_minflt};
}

// One burst: threads fresh threads, each making one view of the chart as
// soon as the gate opens; when warmUpFile is given, each first makes a view of
// that other chart, as a server's pooled thread has served other requests
// before. Latencies in seconds, and each thread's waits and page faults
// during its view: a thread's first view takes the pages of its new
// allocator arena.
void Burst(const CTag& tag, const COutputDirectory& output, const std::string& directory,
           const std::string& file, const std::string& warmUpFile, int threads, int firstThread,
           std::vector<double>& latencies, std::vector<double>& waits, std::vector<double>& faults,
           bool& failed) {
    CStartGate gate;
    std::vector<std::thread> workers;
    std::vector<double> times(static_cast<std::size_t>(threads));
    std::vector<double> switches(static_cast<std::size_t>(threads));
    std::vector<double> pageFaults(static_cast<std::size_t>(threads));
    std::atomic<int> failures{0};
    std::atomic<int> ready{0};
    std::atomic<int> finished{0};
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            CNames names(output.ThreadDirectory(firstThread + t));
            if (!warmUpFile.empty()) {
                const std::string warmPath = names.Next();
                if (!tag.View(directory, warmUpFile, CentreLatitude, CentreLongitude, 250, 100, warmPath)) {
                    ++failures;
                }
                unlink(warmPath.c_str());
            }
            const std::string path = names.Next();
            ++ready;
            gate.Wait();
            const ThreadCounts before = CountsOfThread();
            const Clock::time_point start = Clock::now();
            const int ok = tag.View(directory, file, CentreLatitude, CentreLongitude, 250, 100, path);
            times[static_cast<std::size_t>(t)] = Seconds(start, Clock::now());
            const ThreadCounts after = CountsOfThread();
            switches[static_cast<std::size_t>(t)] = static_cast<double>(after.waits - before.waits);
            pageFaults[static_cast<std::size_t>(t)] = static_cast<double>(after.faults - before.faults);
            if (!ok) ++failures;
            unlink(path.c_str());
            // A server's threads outlive a burst: one that ended now would
            // have the kernel flush the others' memory maps while they run.
            ++finished;
            while (finished.load() < threads) std::this_thread::yield();
        });
    }
    // Every thread is waiting before the gate opens.
    while (ready.load() < threads) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate.Open();
    for (std::thread& worker : workers) worker.join();
    latencies.insert(latencies.end(), times.begin(), times.end());
    waits.insert(waits.end(), switches.begin(), switches.end());
    faults.insert(faults.end(), pageFaults.begin(), pageFaults.end());
    if (failures.load() != 0) failed = true;
}

int BurstSection(CReport& report) {
    CTag tag;
    COutputDirectory output;
    if (!tag.Load() || !output.Usable()) return 0;
    CNames names(output.ThreadDirectory(0));
    bool failed = false;
    const auto view = [&](const std::string& directory, const std::string& file) {
        return TimeView(names, [&](const std::string& path) {
            return tag.View(directory, file, CentreLatitude, CentreLongitude, 250, 100, path);
        }, failed);
    };
    // The chart is opened by one request, then its warm latency is taken on
    // the same thread: one chart is open at a time.
    std::vector<double> warm;
    for (int i = 0; i < WarmRequests; ++i) warm.push_back(view(SampleDirectory, SampleFile));
    report.Send("burst.warm", {Median(std::vector<double>(warm.begin() + 1, warm.end()))});
    // Fresh threads, twice: the first burst opens what the pool lacks, the
    // second finds it kept.
    for (int round = 1; round <= 2; ++round) {
        std::vector<double> latencies, waits, faults;
        Burst(tag, output, SampleDirectory, SampleFile, "", BurstThreads, round * 100, latencies, waits,
              faults, failed);
        report.Send("burst.latency" + std::to_string(round), latencies);
        report.Send("burst.waits" + std::to_string(round), waits);
        report.Send("burst.faults" + std::to_string(round), faults);
    }
    // Threads that have served another chart before, on a copy of the
    // sample chart opened once before.
    const std::string copies = output.ThreadDirectory(90) + "/";
    std::error_code error;
    fs::copy_file(SampleDirectory + "mark.bmp", copies + "mark.bmp", error);
    fs::copy_file(SampleDirectory + SampleFile, copies + "other.tif", error);
    fs::copy_file(SampleDirectory + SampleFile, copies + "burst.tif", error);
    if (error) return 0;
    view(copies, "burst.tif");
    std::vector<double> latencies, waits, faults;
    Burst(tag, output, copies, "burst.tif", "other.tif", BurstThreads, 300, latencies, waits, faults,
          failed);
    report.Send("burst.latency3", latencies);
    report.Send("burst.waits3", waits);
    report.Send("burst.faults3", faults);
    return failed ? 0 : 1;
}

// What threads threads of pure arithmetic gain on the machine right now,
// against one: each runs the same loop for a fixed count. Other work on a
// shared machine, fewer cores, and a clock that slows as more cores run,
// show here as they show in the tag's own scaling.
double ArithmeticGain(int threads) {
    constexpr std::uint64_t Steps = 40000000;
    const auto run = [](int count) {
        std::vector<std::thread> workers;
        std::atomic<std::uint64_t> sink{0};
        const Clock::time_point begin = Clock::now();
        for (int t = 0; t < count; ++t) {
            workers.emplace_back([&sink, t] {
                std::uint64_t x = 88172645463325252ull + static_cast<std::uint64_t>(t);
                for (std::uint64_t i = 0; i < Steps; ++i) {
                    x ^= x << 13;
                    x ^= x >> 7;
                    x ^= x << 17;
                }
                sink += x;
            });
        }
        for (std::thread& worker : workers) worker.join();
        return static_cast<double>(count) / Seconds(begin, Clock::now());
    };
    const double one = run(1);
    return run(threads) / one;
}

// threads threads making views of the sample chart's 250 x 250 zoom-100
// view at its centre, as fast as they can, for seconds after 20 warm views
// each; the process's resource use around the measured time.
struct SteadyViews {
    double count = 0;
    double elapsed = 0;
    rusage before{};
    rusage after{};
    bool failed = false;
};

SteadyViews RunSteadyViews(const CTag& tag, const COutputDirectory& output, int threads, double seconds) {
    SteadyViews run;
    std::atomic<long> views{0};
    std::atomic<int> failures{0};
    std::atomic<bool> measuring{false};
    std::atomic<bool> stop{false};
    std::atomic<int> warmed{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            CNames names(output.ThreadDirectory(1000 * threads + t));
            for (int i = 0; i < 20; ++i) {
                bool warmFailed = false;
                TimeView(names, [&](const std::string& path) {
                    return tag.View(SampleDirectory, SampleFile, CentreLatitude, CentreLongitude, 250,
                                    100, path);
                }, warmFailed);
            }
            ++warmed;
            while (!measuring.load()) std::this_thread::yield();
            long mine = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                const std::string path = names.Next();
                if (!tag.View(SampleDirectory, SampleFile, CentreLatitude, CentreLongitude, 250, 100, path)) {
                    ++failures;
                }
                unlink(path.c_str());
                ++mine;
            }
            views += mine;
        });
    }
    while (warmed.load() < threads) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    getrusage(RUSAGE_SELF, &run.before);
    const Clock::time_point begin = Clock::now();
    measuring = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (std::thread& worker : workers) worker.join();
    run.elapsed = Seconds(begin, Clock::now());
    getrusage(RUSAGE_SELF, &run.after);
    run.failed = failures.load() != 0;
    run.count = static_cast<double>(views.load());
    return run;
}

int ScalingSection(CReport& report) {
    CTag tag;
    COutputDirectory output;
    if (!tag.Load() || !output.Usable()) return 0;
    bool failed = false;
    {
        CNames names(output.ThreadDirectory(0));
        TimeView(names, [&](const std::string& path) {
            return tag.View(SampleDirectory, SampleFile, CentreLatitude, CentreLongitude, 250, 100, path);
        }, failed);
    }
    rusage start;
    getrusage(RUSAGE_SELF, &start);
    report.Send("scaling.rss_start", {static_cast<double>(start.ru_maxrss) / 1024.0});
    for (int threads : ScalingThreads) {
        const SteadyViews run = RunSteadyViews(tag, output, threads, ScalingSeconds);
        if (run.failed) failed = true;
        const rusage& before = run.before;
        const rusage& after = run.after;
        const double elapsed = run.elapsed;
        const auto micros = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec); };
        const double count = run.count;
        const double user = (micros(after.ru_utime) - micros(before.ru_utime)) / count;
        const double system = (micros(after.ru_stime) - micros(before.ru_stime)) / count;
        const double switches = static_cast<double>((after.ru_nvcsw - before.ru_nvcsw) +
                                                    (after.ru_nivcsw - before.ru_nivcsw)) / count;
        report.Send("scaling.t" + std::to_string(threads),
                    {count / elapsed, user + system, user, system, switches,
                     static_cast<double>(after.ru_maxrss) / 1024.0, count, ArithmeticGain(threads)});
    }
    return failed ? 0 : 1;
}

// --- report ----------------------------------------------------------------

std::string Verdict(bool met) { return met ? "met" : "missed"; }
// A figure that was not measured (its section was left out or failed) is
// neither met nor missed.
std::string Verdict(double figure, bool met) { return std::isnan(figure) ? "not measured" : Verdict(met); }

double First(const Figures& figures, const std::string& key, std::size_t at = 0) {
    auto found = figures.find(key);
    return found == figures.end() || found->second.size() <= at ? NAN : found->second[at];
}

// server_bench steady THREADS SECONDS: only the views per second of THREADS
// threads, one line, for the host-overhead comparison of bench-serve.sh,
// which pins this process to the cores it pins the HTTP host to.
int SteadyMode(int threads, double seconds) {
    CTag tag;
    COutputDirectory output;
    if (threads < 1 || seconds <= 0 || !tag.Load() || !output.Usable()) return 2;
    const SteadyViews run = RunSteadyViews(tag, output, threads, seconds);
    if (run.failed || run.count <= 0) return 1;
    std::printf("%.1f\n", run.count / run.elapsed);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "steady") == 0) return SteadyMode(std::atoi(argv[2]), std::atof(argv[3]));
    // Sections may be named on the command line; all run by default.
    const auto wanted = [&](const char* name) {
        if (argc < 2) return true;
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], name) == 0) return true;
        }
        return false;
    };
    const int cores = CoresPresent();
    std::printf("server_bench: %d cores present, load average %s\n\n", cores, LoadAverage().c_str());

    Figures sizes, large, scaling;
    if (wanted("sizes")) {
        std::printf("== sizes: the sample chart at a fixed centre\n\n");
        sizes = RunChild(SizesSection);
    }
    if (wanted("large")) {
        std::printf("\n== large: random centres of a generated chart\n\n");
        RunChild(MakeLargeChart);
        if (fs::exists(LargeDirectory + LargeFile)) LargeSection(large);
    }

    std::vector<double> warm, first, second, served, firstWaits, secondWaits, servedWaits;
    std::vector<double> firstFaults, secondFaults, servedFaults;
    const int burstProcesses = wanted("bursts") ? BurstProcesses : 0;
    if (burstProcesses > 0) {
        std::printf("\n== bursts: %d threads released together, %d processes\n\n", BurstThreads,
                    BurstProcesses);
    }
    for (int process = 0; process < burstProcesses; ++process) {
        Figures burst = RunChild(BurstSection);
        const auto add = [&](std::vector<double>& into, const char* key) {
            into.insert(into.end(), burst[key].begin(), burst[key].end());
        };
        add(warm, "burst.warm");
        add(first, "burst.latency1");
        add(second, "burst.latency2");
        add(served, "burst.latency3");
        add(firstWaits, "burst.waits1");
        add(secondWaits, "burst.waits2");
        add(servedWaits, "burst.waits3");
        add(firstFaults, "burst.faults1");
        add(secondFaults, "burst.faults2");
        add(servedFaults, "burst.faults3");
    }
    const double warmLatency = Median(warm);
    if (burstProcesses > 0) std::printf("warm latency of one thread (median of %zu processes): %.3f ms\n\n", warm.size(),
                warmLatency * 1e3);
    if (burstProcesses > 0) {
        std::printf("| burst | views | median (ms) | p99 (ms) | max (ms) | p99 / warm | waits per view |"
                    " page faults per view | target p99 <= 5 x warm |\n");
        std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---|\n");
    }
    const auto burstRow = [&](const char* name, const std::vector<double>& latencies,
                              const std::vector<double>& waits, const std::vector<double>& faults) {
        if (latencies.empty()) return static_cast<double>(NAN);
        const auto mean = [](const std::vector<double>& values) {
            double sum = 0;
            for (double value : values) sum += value;
            return values.empty() ? NAN : sum / static_cast<double>(values.size());
        };
        const double p99 = Quantile(latencies, 0.99);
        std::printf("| %s | %zu | %.3f | %.3f | %.3f | %.2f | %.2f | %.0f | %s |\n", name, latencies.size(),
                    Median(latencies) * 1e3, p99 * 1e3, Quantile(latencies, 1.0) * 1e3, p99 / warmLatency,
                    mean(waits), mean(faults), Verdict(p99 <= 5 * warmLatency).c_str());
        return p99 / warmLatency;
    };
    const double firstBurst = burstRow("first, fresh threads", first, firstWaits, firstFaults);
    const double secondBurst = burstRow("second, fresh threads", second, secondWaits, secondFaults);
    const double servedBurst = burstRow("first, threads that served before", served, servedWaits, servedFaults);

    if (wanted("scaling")) {
        std::printf("\n== scaling: the sample chart, 250 x 250 zoom 100, %.1f s a step\n\n", ScalingSeconds);
        scaling = RunChild(ScalingSection);
        std::printf("| threads | views | views/s | x one thread | per core present | arithmetic threads' gain |"
                    " x one thread / their gain | CPU/view (us) | user (us) | system (us) | switches/view |"
                    " peak RSS (MiB) |\n");
        std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
        for (int threads : ScalingThreads) {
            const std::string key = "scaling.t" + std::to_string(threads);
            const double rate = First(scaling, key, 0);
            const int usable = threads < cores ? threads : cores;
            const double gain = rate / First(scaling, "scaling.t1", 0);
            std::printf("| %d | %.0f | %.0f | %.2f | %.2f | %.2f | %.2f | %.0f | %.0f | %.0f | %.2f | %.0f |\n",
                        threads, First(scaling, key, 6), rate, gain, gain / usable, First(scaling, key, 7),
                        gain / First(scaling, key, 7), First(scaling, key, 1), First(scaling, key, 2),
                        First(scaling, key, 3), First(scaling, key, 4), First(scaling, key, 5));
        }
        std::printf("\nresident memory before the threads: %.0f MiB\n", First(scaling, "scaling.rss_start"));
    }

    // The goals, each with its figure.
    const double oneRate = First(scaling, "scaling.t1", 0);
    const double oneCpu = First(scaling, "scaling.t1", 1);
    const double fifteen = First(scaling, "scaling.t15", 0);
    const double thirty = First(scaling, "scaling.t30", 0);
    const double fifteenCpu = First(scaling, "scaling.t15", 1);
    double worstSize = 0, worstLarge = 0;
    std::string worstSizeView, worstLargeView;
    const auto worst = [](const Figures& figures, const char* key, double& ratio, std::string& view) {
        auto found = figures.find(key);
        if (found == figures.end()) { ratio = NAN; return; }
        for (std::size_t i = 0; i + 2 < found->second.size(); i += 3) {
            if (found->second[i] > ratio) {
                ratio = found->second[i];
                view = std::to_string(static_cast<int>(found->second[i + 1])) + "x" +
                       std::to_string(static_cast<int>(found->second[i + 1])) + " zoom " +
                       std::to_string(static_cast<int>(found->second[i + 2]));
            }
        }
    };
    worst(sizes, "sizes.ratio", worstSize, worstSizeView);
    worst(large, "large.ratio", worstLarge, worstLargeView);
    const int scalingCores = cores < 15 ? cores : 15;
    std::printf("\n== goals (%d cores present)\n\n", cores);
    std::printf("| goal | figure | target | verdict |\n|---|---:|---|---|\n");
    std::printf("| cold burst, first, fresh threads: p99 / warm latency | %.2f | <= 5 | %s |\n", firstBurst,
                Verdict(firstBurst, firstBurst <= 5).c_str());
    std::printf("| cold burst, second, fresh threads: p99 / warm latency | %.2f | <= 5 | %s |\n", secondBurst,
                Verdict(secondBurst, secondBurst <= 5).c_str());
    std::printf("| cold burst, threads that served before: p99 / warm latency | %.2f | <= 5 | %s |\n",
                servedBurst, Verdict(servedBurst, servedBurst <= 5).c_str());
    std::printf("| 15 threads: views/s over one thread's | %.2f | >= 12 | %s |\n", fifteen / oneRate,
                Verdict(fifteen / oneRate, fifteen / oneRate >= 12).c_str());
    std::printf("| 15 threads: the same per core present (%d usable) | %.2f | >= 0.8 | %s |\n", scalingCores,
                fifteen / oneRate / scalingCores, Verdict(fifteen / oneRate, fifteen / oneRate / scalingCores >= 0.8).c_str());
    std::printf("| 30 threads: views/s over 15 threads' | %.2f | >= 1 | %s |\n", thirty / fifteen,
                Verdict(thirty / fifteen, thirty / fifteen >= 1).c_str());
    std::printf("| 15 threads: CPU per view over one thread's | %.2f | <= 1.15 | %s |\n", fifteenCpu / oneCpu,
                Verdict(fifteenCpu / oneCpu, fifteenCpu / oneCpu <= 1.15).c_str());
    std::printf("| fixed centre, worst view (%s): request / floor | %.2f | <= 1.1 | %s |\n",
                worstSizeView.c_str(), worstSize, Verdict(worstSize, worstSize <= 1.1).c_str());
    std::printf("| large chart, random centres, worst view (%s): request / floor | %.2f | <= 1.25 | %s |\n",
                worstLargeView.c_str(), worstLarge, Verdict(worstLarge, worstLarge <= 1.25).c_str());
    std::printf("| peak RSS of the 30-thread run (MiB) | %.0f | reported | |\n", First(scaling, "scaling.t30", 5));
    if (cores < 15) {
        std::printf("\nWith %d cores, 15 threads can run at most %d times one thread's rate: the goal's\n"
                    "12 x cannot be shown here, the per-core figure stands in for it.\n",
                    cores, cores);
    }
    return 0;
}
