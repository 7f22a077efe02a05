// The request driver: reads and checks the nine attributes, makes the
// request's chart view, runs its steps in their fixed order and reports to
// the host the only errors that reach it: a missing attribute, a chart that
// cannot be opened, and any exception. Nothing outlives the call.
//
// The server may be built by another compiler, whose exceptions need not run
// our destructors on their way through. So the host's raising operations are
// called, where the order of the work allows it, with nothing of ours alive:
// the view is gone before a failed open is reported, and the handlers run
// after the guarded region's objects have been destroyed.
#include "process_tag_request.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "attribute_readers.h"
#include "chart_view.h"

namespace {

const char* const UnexpectedErrorText = "Unexpected error occurred while processing tag.";

std::int32_t ValidZoom(std::int32_t zoom) {
    return zoom == 50 || zoom == 100 || zoom == 200 ? zoom : 100;
}

std::int32_t ValidSize(std::int32_t size) {
    return size >= 100 && size <= 500 ? size : 250;
}

// Closes the chart when the scope ends, however it ends, so that a chart the
// library opened is closed exactly once, also when a step throws, and one it
// refused is never closed: a view is open only from an open the library
// granted to CloseChart.
class CChartCloser {
public:
    explicit CChartCloser(CChartView& view) : view_(view) {}
    ~CChartCloser() {
        if (view_.IsOpen()) view_.CloseChart();
    }
    CChartCloser(const CChartCloser&) = delete;
    CChartCloser& operator=(const CChartCloser&) = delete;

private:
    CChartView& view_;
};

void ReportUnopenedChart(CCFXRequest& request, const char* directory, const char* fileName) {
    static const char Prefix[] = "Cannot open ";
    const std::size_t prefixLength = sizeof Prefix - 1;
    const std::size_t directoryLength = std::strlen(directory);
    const std::size_t fileNameLength = std::strlen(fileName);
    // A path that fits the chart path buffer is reported from the stack; only
    // an over-long pair, refused before any open, needs the heap.
    if (directoryLength + fileNameLength < ChartPathBytes) {
        char diagnostics[sizeof Prefix + ChartPathBytes];
        std::memcpy(diagnostics, Prefix, prefixLength);
        std::memcpy(diagnostics + prefixLength, directory, directoryLength);
        std::memcpy(diagnostics + prefixLength + directoryLength, fileName, fileNameLength + 1);
        request.ThrowException(TagErrorCaption, diagnostics);
        return;
    }
    const std::string longText = std::string(Prefix) + directory + fileName;
    request.ThrowException(TagErrorCaption, longText.c_str());
}

// Everything from opening the chart to closing it. Returns false when the
// chart did not open; the view is destroyed by then.
bool RunOnChart(CCFXRequest& request, const char* jpgPath, const char* direction,
                const char* directory, const char* fileName, double latitude, double longitude,
                std::int32_t zoom, std::int32_t width, std::int32_t height) {
    CChartView view(&request, directory);

    const std::size_t directoryLength = std::strlen(directory);
    const std::size_t fileNameLength = std::strlen(fileName);
    if (directoryLength + fileNameLength >= ChartPathBytes) return false;
    char chartPath[ChartPathBytes];
    std::memcpy(chartPath, directory, directoryLength);
    std::memcpy(chartPath + directoryLength, fileName, fileNameLength + 1);

    CChartCloser closer(view);
    if (view.OpenChart(chartPath) == 0) return false;

    view.PanCentre(direction, latitude, longitude, width, height);
    view.ExportGeoreference(zoom, latitude, longitude, width, height);

    // Chart pixels of the window: twice the output at zoom 50, half at 200.
    const std::int32_t renderWidth = width * 100 / zoom;
    const std::int32_t renderHeight = height * 100 / zoom;
    if (view.RenderViewport(latitude, longitude, renderWidth, renderHeight) == 1) {
        if (zoom == 50) {
            view.HalveImage();
        } else if (zoom == 200) {
            view.DoubleImage();
        }
        view.ApplyWatermark();
        view.SaveJpeg(jpgPath);
    }
    return true;
}

void RunRequest(CCFXRequest& request) {
    const char* jpgPath = ReadRequiredString(request, "JPGPATH");
    const char* direction = ReadRequiredString(request, "DIR");
    const char* directory = ReadRequiredString(request, "DIRECTORY");
    const char* fileName = ReadRequiredString(request, "FILENAME");
    const double latitude = ReadRequiredNumber(request, "LATITUDE");
    const double longitude = ReadRequiredNumber(request, "LONGITUDE");
    const std::int32_t zoom = ValidZoom(ReadOptionalInt(request, "ZOOM", 100));
    const std::int32_t width = ValidSize(ReadOptionalInt(request, "WIDTH", 250));
    const std::int32_t height = ValidSize(ReadOptionalInt(request, "HEIGHT", 250));

    if (!RunOnChart(request, jpgPath, direction, directory, fileName, latitude, longitude, zoom,
                    width, height)) {
        ReportUnopenedChart(request, directory, fileName);
    }
}

}  // namespace

extern "C" void ProcessTagRequest(CCFXRequest* request) {
    try {
        RunRequest(*request);
    } catch (CCFXException* hostException) {
        request->ReThrowException(hostException);
    } catch (...) {
        request->ThrowException(TagErrorCaption, UnexpectedErrorText);
    }
}
