// The cost of one request inside a resident server, against its floor.
//
// request/...: ProcessTagRequest of the dlopen'ed libtesserin.so with a
// table-backed request, on the sample chart, each iteration writing a fresh
// JPEG. floor/...: the least any implementation must do for the same
// picture: GDAL RasterIO of the same chart window from an already open
// dataset into blue, green, red rows, the 2 x 2 average (zoom 50) or the
// replication (zoom 200), a TurboJPEG encode at quality 60 with 4:2:0, and
// writing the file. After the runs a table gives each request's time over
// its floor; the target is at most 1.5.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "table_request.h"
#include "view_floor.h"

namespace {

const std::string TagLibrary = TESSERIN_BINARY_DIR "/lib/libtesserin.so";
const std::string ChartDirectory = TESSERIN_SOURCE_DIR "/samples/charts/puget-sound/";
const std::string ChartFile = "puget-sound.tif";
const char* const CentreLatitude = "47.6062";
const char* const CentreLongitude = "-122.3321";

// Files written by the timed loops are removed in batches, with the timer
// paused, so neither the removal nor a growing directory is measured.
const int RemovalBatch = 256;

struct View {
    const char* label;
    int size;  // output width and height
    int zoom;
};
const View Views[] = {{"250x250 zoom 100", 250, 100}, {"500x500 zoom 50", 500, 50}, {"500x500 zoom 200", 500, 200}};

typedef void (*TagEntry)(CCFXRequest*);

struct BenchState {
    std::string directory;  // temporary, for the JPEGs
    TagEntry entry = nullptr;
    GDALDatasetH dataset = nullptr;
    double centreX = 0;  // the centre in chart pixels, from GDAL's transformer
    double centreY = 0;
    long serial = 0;
};
BenchState state;

std::string FreshPath() { return state.directory + "/" + std::to_string(++state.serial) + ".jpg"; }

class CBatchRemover {
public:
    explicit CBatchRemover(benchmark::State& timer) : timer_(timer) {}
    ~CBatchRemover() { RemoveAll(); }
    void Add(std::string path) {
        paths_.push_back(std::move(path));
        if (paths_.size() >= RemovalBatch) {
            timer_.PauseTiming();
            RemoveAll();
            timer_.ResumeTiming();
        }
    }

private:
    void RemoveAll() {
        for (const std::string& path : paths_) unlink(path.c_str());
        paths_.clear();
    }
    benchmark::State& timer_;
    std::vector<std::string> paths_;
};

void Request(benchmark::State& timer, View view) {
    const std::string size = std::to_string(view.size);
    CBatchRemover remover(timer);
    for (auto _ : timer) {
        const std::string path = FreshPath();
        CTableRequest request({{"JPGPATH", path}, {"DIR", ""}, {"DIRECTORY", ChartDirectory},
                               {"FILENAME", ChartFile}, {"LATITUDE", CentreLatitude},
                               {"LONGITUDE", CentreLongitude}, {"ZOOM", std::to_string(view.zoom)},
                               {"WIDTH", size}, {"HEIGHT", size}});
        try {
            state.entry(&request);
        } catch (CCFXException* exception) {
            timer.SkipWithError(exception->GetDiagnostics());
            delete exception;
            break;
        }
        remover.Add(path);
    }
}

void Floor(benchmark::State& timer, View view) {
    CViewFloor floor(state.dataset);
    CBatchRemover remover(timer);
    for (auto _ : timer) {
        const std::string path = FreshPath();
        if (floor.Render(state.centreX, state.centreY, view.size, view.zoom, path) == 0) {
            timer.SkipWithError("the floor's read, encode or write failed");
            break;
        }
        remover.Add(path);
    }
}

// Collects the mean real and CPU time of each run for the ratio table.
class CRatioReporter : public benchmark::ConsoleReporter {
public:
    // Colour only on a terminal, so that a saved report stays plain text.
    CRatioReporter() : ConsoleReporter(isatty(1) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.iterations > 0 && run.run_type == Run::RT_Iteration && !run.error_occurred) {
                const double iterations = static_cast<double>(run.iterations);
                real_[run.benchmark_name()] = run.real_accumulated_time / iterations;
                cpu_[run.benchmark_name()] = run.cpu_accumulated_time / iterations;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double RealSeconds(const std::string& name) const { return Find(real_, name); }
    double CpuSeconds(const std::string& name) const { return Find(cpu_, name); }

private:
    static double Find(const std::map<std::string, double>& times, const std::string& name) {
        auto found = times.find(name);
        return found == times.end() ? NAN : found->second;
    }
    std::map<std::string, double> real_;
    std::map<std::string, double> cpu_;
};

int SetUp() {
    char pattern[] = "/tmp/tesserin-request-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 0;
    state.directory = pattern;
    // Loaded once and kept, as a resident server keeps the tag.
    void* library = dlopen(TagLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "request_bench: %s\n", dlerror());
        return 0;
    }
    void* symbol = dlsym(library, "ProcessTagRequest");
    if (symbol == nullptr) {
        std::fprintf(stderr, "request_bench: %s lacks ProcessTagRequest\n", TagLibrary.c_str());
        return 0;
    }
    state.entry = reinterpret_cast<TagEntry>(reinterpret_cast<uintptr_t>(symbol));

    GDALAllRegister();
    state.dataset = GDALOpen((ChartDirectory + ChartFile).c_str(), GA_ReadOnly);
    if (state.dataset == nullptr) return 0;
    const char* const options[] = {"DST_SRS=EPSG:4326", nullptr};
    void* transformer = GDALCreateGenImgProjTransformer2(state.dataset, nullptr, const_cast<char**>(options));
    if (transformer == nullptr) return 0;
    double x = std::atof(CentreLongitude), y = std::atof(CentreLatitude), z = 0;
    int ok = 0;
    GDALGenImgProjTransform(transformer, TRUE, 1, &x, &y, &z, &ok);
    GDALDestroyGenImgProjTransformer(transformer);
    state.centreX = x;
    state.centreY = y;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (SetUp() == 0) {
        std::fprintf(stderr, "request_bench: cannot set up (is libtesserin.so built?)\n");
        return 1;
    }
    for (const View& view : Views) {
        benchmark::RegisterBenchmark((std::string("request/") + view.label).c_str(), Request, view)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("floor/") + view.label).c_str(), Floor, view)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Wall-clock time is what a page waits for; CPU time leaves out waiting
    // for the disk (the JPEG library syncs each file it writes, the floor
    // does not), so both ratios are shown.
    std::printf("\n| view | request (ms) | floor (ms) | ratio | request CPU (ms) | floor CPU (ms) | CPU ratio |"
                " target <= 1.5 |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---|\n");
    for (const View& view : Views) {
        const std::string request = std::string("request/") + view.label + "/real_time";
        const std::string floor = std::string("floor/") + view.label + "/real_time";
        const double ratio = reporter.RealSeconds(request) / reporter.RealSeconds(floor);
        const double cpuRatio = reporter.CpuSeconds(request) / reporter.CpuSeconds(floor);
        std::printf("| %s | %.3f | %.3f | %.2f | %.3f | %.3f | %.2f | %s |\n", view.label,
                    reporter.RealSeconds(request) * 1e3, reporter.RealSeconds(floor) * 1e3, ratio,
                    reporter.CpuSeconds(request) * 1e3, reporter.CpuSeconds(floor) * 1e3, cpuRatio,
                    ratio <= 1.5 ? "met" : cpuRatio <= 1.5 ? "missed (met in CPU time)" : "missed");
    }
    GDALClose(state.dataset);
    std::filesystem::remove_all(state.directory);
    benchmark::Shutdown();
    return 0;
}
