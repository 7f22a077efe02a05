// The image steps of one request (mosaic, zoom resampling, watermark, JPEG
// file) at 500 x 500 output for each zoom, over the in-memory chart library,
// next to TurboJPEG encoding the same finished picture from a buffer that is
// already prepared. After the runs it prints pipeline / encode per zoom; the
// target is at most 1.5.
//
// The benchmark's own chart library (bench_chart.h) draws each tile once and
// hands out copies, so the time is that of our code and of the copy a real
// library would hand over, not of the drawing. No log file exists, so LogLine
// returns at once.
// Each save writes a fresh name in a temporary directory (on /dev/shm when
// there is one, so that a disk's writeback does not enter what is measured;
// TESSERIN_BENCH_DIR chooses another parent); the file is removed with the
// timer paused.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_chart.h"
#include "block_scope.h"
#include "apply_watermark.h"
#include "chart_view.h"
#include "dib_layout.h"
#include "global_memory.h"
#include "planimo.h"
#include "viewport_mosaic.h"

namespace {

constexpr int OutputSize = 500;
constexpr double CentrePixel = BenchChart::Size / 2;

// A directory of the benchmark's own holding the watermark; removed at exit.
class CBenchDirectory {
public:
    CBenchDirectory() {
        const char* parent = std::getenv("TESSERIN_BENCH_DIR");
        std::filesystem::path base = parent != nullptr                     ? parent
                                     : std::filesystem::is_directory("/dev/shm") ? "/dev/shm"
                                                                         : std::filesystem::temp_directory_path();
        std::string pattern = (base / "tesserin-bench-XXXXXX").string();
        if (mkdtemp(&pattern[0]) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        path_ = pattern + "/";
        WriteWatermark();
    }
    ~CBenchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }

private:
    // A 160 x 48 mark: a dark diagonal band on white, so that the blend does
    // real work on part of it and skips the rest.
    void WriteWatermark() const {
        const int width = 160, height = 48;
        const std::size_t stride = RowStride(width);
        const std::size_t fileHeaderBytes = 14;
        const std::size_t pixelsAt = fileHeaderBytes + DibHeaderBytes;
        std::vector<unsigned char> file(pixelsAt + stride * height, 0xFF);
        std::memset(file.data(), 0, pixelsAt);
        const auto put32 = [&](std::size_t at, std::uint32_t value) {
            for (int i = 0; i < 4; ++i) file[at + i] = static_cast<unsigned char>(value >> (8 * i));
        };
        file[0] = 'B';
        file[1] = 'M';
        put32(2, static_cast<std::uint32_t>(file.size()));
        put32(10, static_cast<std::uint32_t>(pixelsAt));
        WriteDibHeader(&file[fileHeaderBytes],
                       NewDibHeader(width, height, static_cast<std::uint32_t>(stride)));
        for (int k = 0; k < height; ++k) {
            for (int j = 0; j < width; ++j) {
                if ((j + k) % 40 < 12) std::memset(&file[pixelsAt + k * stride + 3 * j], 40, 3);
            }
        }
        std::ofstream(path_ + "mark.bmp", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }

    std::string path_;
};

CBenchDirectory& Directory() {
    static CBenchDirectory directory;
    return directory;
}

double CentreLatitude() { return BenchChart::North - CentrePixel / BenchChart::PixelsPerDegree; }
double CentreLongitude() { return BenchChart::West + CentrePixel / BenchChart::PixelsPerDegree; }

// Render, resample and watermark, as the request does after the export.
void MakePicture(CChartView& view, int zoom) {
    const int render = OutputSize * 100 / zoom;
    view.RenderViewport(CentreLatitude(), CentreLongitude(), render, render);
    if (zoom == 50) view.HalveImage();
    if (zoom == 200) view.DoubleImage();
    view.ApplyWatermark();
}

void Pipeline(benchmark::State& state) {
    const int zoom = static_cast<int>(state.range(0));
    CChartView view(nullptr, Directory().Path().c_str());
    if (view.OpenChart("bench.kap") != 1) {
        state.SkipWithError("chart did not open");
        return;
    }
    long count = 0;
    std::string path = Directory().Path() + "view-0.jpg";
    for (auto _ : state) {
        MakePicture(view, zoom);
        view.SaveJpeg(path.c_str());
        state.PauseTiming();
        if (unlink(path.c_str()) != 0) state.SkipWithError("no JPEG was written");
        path = Directory().Path() + "view-" + std::to_string(++count) + ".jpg";
        state.ResumeTiming();
    }
    view.CloseChart();
}

// Our steps without the JPEG file, to show where the time goes.
void StepsWithoutJpeg(benchmark::State& state) {
    const int zoom = static_cast<int>(state.range(0));
    CChartView view(nullptr, Directory().Path().c_str());
    view.OpenChart("bench.kap");
    // Each render frees the image the last run left, so that the free is
    // timed, as it is in a request.
    for (auto _ : state) MakePicture(view, zoom);
    view.CloseChart();
}

// The mosaic alone, at the render size of each zoom.
void Mosaic(benchmark::State& state) {
    const int render = OutputSize * 100 / static_cast<int>(state.range(0));
    CChartView view(nullptr, Directory().Path().c_str());
    view.OpenChart("bench.kap");
    // Each render frees the image the last run left.
    for (auto _ : state) view.RenderViewport(CentreLatitude(), CentreLongitude(), render, render);
    view.CloseChart();
}

// The zoom 100 picture of MakePicture, made from the image steps themselves,
// whose pixels the encode takes.
HGLOBAL MakePictureBlock() {
    PlanimoChart chart = 0;
    ChartInfo* info = nullptr;
    if (PlanimoOpen("bench.kap", &chart, &info, PlanimoOpenMode) > 0) return nullptr;
    const TileSource tiles{info->pixelWidth, info->pixelHeight, info->tileWidth, info->tileHeight,
                           PlanimoTileImageBytes,
                           [](void* handle, int column, int row) {
                               return PlanimoTile(*static_cast<PlanimoChart*>(handle), column, row,
                                                  PlanimoChartFlag);
                           },
                           &chart};
    HGLOBAL picture = NewMosaicImage(OutputSize, OutputSize);
    const int left = static_cast<int>(CentrePixel) - OutputSize / 2;
    const ChartRectCopy window{0, 0, left, left, left + OutputSize, left + OutputSize};
    CopyChartRects(picture, tiles, &window, 1);
    BlendWatermarkFile(picture, Directory().Path().c_str());
    PlanimoClose(chart);
    return picture;
}

void TurboJpegEncode(benchmark::State& state) {
    std::vector<unsigned char> picture;
    int pitch = 0;
    {
        CBlockOwner block(MakePictureBlock());
        CBlockLock lock(block.Get());
        ConstDibRows rows{};
        if (block.Get() == nullptr || !ReadDibRows(lock.Bytes(), GlobalSize(block.Get()), rows)) {
            state.SkipWithError("the picture is no readable DIB");
            return;
        }
        picture.assign(rows.pixels, rows.pixels + static_cast<std::size_t>(rows.stride) * rows.height);
        pitch = static_cast<int>(rows.stride);
    }
    for (auto _ : state) {
        tjhandle compressor = tjInitCompress();
        unsigned char* jpeg = nullptr;
        unsigned long jpegSize = 0;
        if (tjCompress2(compressor, picture.data(), OutputSize, pitch, OutputSize, TJPF_BGR, &jpeg,
                        &jpegSize, TJSAMP_420, 60, TJFLAG_BOTTOMUP) != 0) {
            state.SkipWithError("tjCompress2 failed");
        }
        benchmark::DoNotOptimize(jpegSize);
        tjFree(jpeg);
        tjDestroy(compressor);
    }
}

BENCHMARK(Pipeline)->ArgName("zoom")->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(StepsWithoutJpeg)->ArgName("zoom")->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Mosaic)->ArgName("zoom")->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(TurboJpegEncode)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The console output, keeping each run's time for the ratios; with
// repetitions the median stands for the run.
class CRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            if (median || times_.count(name) == 0 || !medians_[name]) {
                times_[name] = run.GetAdjustedRealTime();
                medians_[name] = median;
            }
        }
    }
    const std::map<std::string, double>& Times() const { return times_; }

private:
    std::map<std::string, double> times_;
    std::map<std::string, bool> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    {
        // Every tile that any zoom touches, drawn before any timing starts.
        CChartView view(nullptr, Directory().Path().c_str());
        view.OpenChart("bench.kap");
        MakePicture(view, 50);
        view.CloseChart();
    }
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto& times = reporter.Times();
    const auto encode = times.find("TurboJpegEncode");
    if (encode == times.end()) return 0;
    std::printf("\nPipeline / TurboJPEG encode alone (target <= 1.5), JPEG files in %s\n",
                Directory().Path().c_str());
    for (const char* zoom : {"50", "100", "200"}) {
        const auto pipeline = times.find(std::string("Pipeline/zoom:") + zoom);
        if (pipeline == times.end()) continue;
        std::printf("  zoom %-3s  %8.1f us / %8.1f us = %.2f\n", zoom, pipeline->second,
                    encode->second, pipeline->second / encode->second);
    }
    return 0;
}
