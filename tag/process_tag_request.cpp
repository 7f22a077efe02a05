// The request driver: reads and checks the nine attributes, makes the
// request's chart view, runs its steps in their fixed order and reports to
// the host the only errors that reach it: a chart or JPEG library that
// cannot be loaded, a missing attribute, a chart that cannot be opened, and
// any exception. Nothing outlives the call.
//
// The server may be built by another compiler, whose exceptions pass through
// our frames without running our destructors or our handlers. So the host's
// operations that may raise are called with nothing of ours alive: every
// required attribute is checked before anything is made, the view is gone
// before a failed open is reported, the page variables are set once the view,
// its chart and its image are released, and no handler calls the host.
#include "process_tag_request.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "attribute_readers.h"
#include "chart_view.h"
#include "companion_libraries.h"
#include "log_line.h"
#include "page_variables.h"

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

// Room for "Cannot open " and the joined path, and for the joined texts of a
// pair refused as too long up to a length that no real path reaches; a
// longer one is reported cut, ending in "...". The text lives on the stack:
// ThrowException raises, and nothing of ours may then be left to release.
constexpr std::size_t UnopenedReportBytes = 8192;

void ReportUnopenedChart(CCFXRequest& request, const char* directory, const char* fileName) {
    static const char Prefix[] = "Cannot open ";
    static const char Cut[] = "...";
    char diagnostics[UnopenedReportBytes];
    std::size_t length = 0;
    bool cut = false;
    const char* const parts[] = {Prefix, directory, fileName};
    for (const char* part : parts) {
        const std::size_t partLength = std::strlen(part);
        const std::size_t room = sizeof diagnostics - 1 - length;
        const std::size_t taken = partLength < room ? partLength : room;
        std::memcpy(diagnostics + length, part, taken);
        length += taken;
        cut = cut || taken < partLength;
    }
    if (cut) std::memcpy(diagnostics + sizeof diagnostics - sizeof Cut, Cut, sizeof Cut - 1);
    diagnostics[length] = '\0';
    request.ThrowException(TagErrorCaption, diagnostics);
}

// A centre that the chart cannot place: LATITUDE 91 on a Mercator chart, say.
// Nothing was set and no picture made; the numbers are given as %g, which
// keeps 1e308 short.
void ReportUnplacedCentre(CCFXRequest& request, double latitude, double longitude) {
    char diagnostics[128];
    std::snprintf(diagnostics, sizeof diagnostics,
                  "Cannot place latitude %.10g, longitude %.10g on the chart", latitude, longitude);
    request.ThrowException(TagErrorCaption, diagnostics);
}

// A picture whose coefficients stray from the chart, said in the server's
// debug output as well as in the log. The figure leads the text so that a
// host can read it back.
void ReportFitError(CCFXRequest& request, double fitError) {
    if (request.Debug() == 0) return;
    char text[128];
    std::snprintf(text, sizeof text,
                  "%.1f output pixels: the worst error of this picture's coefficients", fitError);
    request.WriteDebug(text);
}

enum class ChartRun { Done, Unopened, Unplaced };

// Everything from opening the chart to closing it, with the values of the
// page variables worked out into page. The view is destroyed by the time it
// returns, whatever it returns.
ChartRun RunOnChart(CCFXRequest& request, const char* jpgPath, const char* direction,
                    const char* directory, const char* fileName, double latitude, double longitude,
                    std::int32_t zoom, std::int32_t width, std::int32_t height, PageVariables& page,
                    double& fitError) {
    CChartView view(&request, directory);

    const std::size_t directoryLength = std::strlen(directory);
    const std::size_t fileNameLength = std::strlen(fileName);
    if (directoryLength + fileNameLength >= ChartPathBytes) return ChartRun::Unopened;
    char chartPath[ChartPathBytes];
    std::memcpy(chartPath, directory, directoryLength);
    std::memcpy(chartPath + directoryLength, fileName, fileNameLength + 1);

    CChartCloser closer(view);
    if (view.OpenChart(chartPath) == 0) return ChartRun::Unopened;

    if (view.PanCentre(direction, latitude, longitude, width, height) == 0) {
        LogLine("Cannot place the centre");
        return ChartRun::Unplaced;
    }
    page.latitude = latitude;
    page.longitude = longitude;
    view.ExportGeoreference(zoom, latitude, longitude, width, height, page.coefficients, fitError);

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
    return ChartRun::Done;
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

    PageVariables page;
    double fitError = 0.0;
    switch (RunOnChart(request, jpgPath, direction, directory, fileName, latitude, longitude, zoom,
                       width, height, page, fitError)) {
        case ChartRun::Unopened:
            ReportUnopenedChart(request, directory, fileName);
            return;
        case ChartRun::Unplaced:
            ReportUnplacedCentre(request, latitude, longitude);
            return;
        case ChartRun::Done:
            break;
    }
    // The view, its chart and its picture are gone: what the page gets is
    // all that is left, on the stack.
    SetPageVariables(request, page);
    if (fitError > FitErrorWarningPixels) ReportFitError(request, fitError);
}

}  // namespace

extern "C" void ProcessTagRequest(CCFXRequest* request) {
    // The chart and JPEG libraries first, before anything of ours exists: a
    // library or a call of one that could not be found later would end the
    // request in the middle, past every frame of ours. The text is on the
    // stack, and ThrowException raises.
    char unloaded[CompanionFailureBytes];
    if (LoadCompanionLibraries(unloaded, sizeof unloaded) == 0) {
        LogLine(unloaded);
        request->ThrowException(TagErrorCaption, unloaded);
        return;
    }
    // The handlers only note what they caught, and the host is called once
    // they are left: a handler that a server's exception leaves past our
    // frames never ends, and leaves the thread's record of the exceptions it
    // is handling broken. A server built with our compiler still sees its
    // own exception handed back through ReThrowException.
    CCFXException* hostException = nullptr;
    bool caughtHostException = false;
    try {
        RunRequest(*request);
        return;
    } catch (CCFXException* caught) {
        hostException = caught;
        caughtHostException = true;
    } catch (...) {
    }
    if (caughtHostException) {
        request->ReThrowException(hostException);
    } else {
        request->ThrowException(TagErrorCaption, UnexpectedErrorText);
    }
}
