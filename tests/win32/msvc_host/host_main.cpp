// A host with the Windows compiler's ABI for TESSERIN.dll, as the server on
// Windows is: it loads the shipped DLL by its full path from a folder that is
// neither the host's nor on its path (with the stand-in chart and JPEG
// libraries beside it) and runs
//  - views at zoom 50, 100 and 200 of the synthetic chart, each giving the
//    page variables that the Linux build gives (tests/win32/data/, which the
//    Linux tests hold their build to) and a JPEG, whose picture the next
//    test compares with the Linux one, after which both libraries are
//    loaded from the tag's folder;
//  - each missing required attribute and a chart that cannot be opened,
//    which reach this host as its own exception with the tag's texts;
//  - a SetVariable that raises, whose exception reaches this host as the
//    object it raised;
//  - a thousand failing and succeeding requests in a row, after which the
//    stand-in chart library has no open chart and no tile that was not
//    delivered or not freed, and neither heap holds more blocks than before.
// This host's exceptions pass the DLL's frames without running its handlers
// or destructors: what the tag holds when it calls a raising operation is
// lost.
// Given the name of a library that the tag's folder lacks, it checks instead
// that each request is refused with that library's name and the folder.
//   msvc_host TAG_DIR DATA_DIR/ WORK_DIR/ [MISSING_LIBRARY]
// TAG_DIR without its trailing separator, the others with theirs.
#include "host_support.h"

namespace {

// The stand-in chart library's counts (stand_in_planimo.h), by ordinal.
struct StandInCounts {
    int openCharts;
    int tilesDelivered;
    int tilesUnfreed;
    int tilesUndelivered;
    int misuses;
};
typedef void(__stdcall* GetCountsCall)(StandInCounts* counts);
const int StandInCountsOrdinal = 100;

const char* const Caption = "Error occurred in CFX_TESSERIN tag";
const char* const Required[] = {"JPGPATH", "DIR", "DIRECTORY", "FILENAME", "LATITUDE",
                                "LONGITUDE"};
const int Zooms[] = {50, 100, 200};

struct Tag {
    ProcessTagRequestCall process;
    GetCountsCall counts;  // null until the tag has loaded the chart library
    const char* tagDir;
    const char* dataDir;
    const char* workDir;
};

CCFXException* Run(const Tag& tag, CHostRequest& request) {
    return RunRequest(tag.process, request);
}

// The texts of a request's view, which outlive its request.
struct ViewTexts {
    char jpgPath[300];
    char directory[300];
    char zoom[8];
};

// The view of tests/e2e/synthetic_views_test.cpp at zoom, written to
// WORK_DIR/name.
void SetView(CHostRequest& request, ViewTexts& texts, const Tag& tag, int zoom, const char* name) {
    sprintf(texts.jpgPath, "%s%s", tag.workDir, name);
    strcpy(texts.directory, tag.dataDir);
    sprintf(texts.zoom, "%d", zoom);
    request.SetAttribute("JPGPATH", texts.jpgPath);
    request.SetAttribute("DIR", "SouthEast");
    request.SetAttribute("DIRECTORY", texts.directory);
    request.SetAttribute("FILENAME", "synthetic.chart");
    request.SetAttribute("LATITUDE", "49.5");
    request.SetAttribute("LONGITUDE", "11");
    request.SetAttribute("ZOOM", texts.zoom);
    request.SetAttribute("WIDTH", "250");
    request.SetAttribute("HEIGHT", "200");
}

void RunViews(const Tag& tag) {
    for (int zoom : Zooms) {
        char name[64];
        sprintf(name, "synthetic-view-z%d.jpg", zoom);
        CHostRequest request;
        ViewTexts texts;
        SetView(request, texts, tag, zoom, name);
        remove(texts.jpgPath);
        char what[64];
        sprintf(what, "view at zoom %d", zoom);
        CCFXException* exception = Run(tag, request);
        if (!Check(exception == nullptr, what, exception ? exception->GetDiagnostics() : "")) {
            delete exception;
            continue;
        }
        char expectedPath[400];
        sprintf(expectedPath, "%ssynthetic-view-z%d.txt", tag.dataDir, zoom);
        char* expected = ReadText(expectedPath);
        char* actual = VariablesText(request);
        if (Check(expected != nullptr, "reference variables", expectedPath)) {
            if (!Check(strcmp(expected, actual) == 0, what, "gives other page variables than Linux")) {
                PrintFirstDifference(expected, actual);
            }
        }
        delete[] expected;
        delete[] actual;
        Check(request.VariableCount() == 50, what, "sets 50 variables");
        Check(FileExists(texts.jpgPath), what, "writes its JPEG");
        Check(request.UnofferedCount() == 0, what, "calls only what the tag uses");
    }
    printf("views at zoom 50, 100 and 200 done\n");
}

// The tag has run: its libraries are loaded, from its own folder, and the
// chart library's counts can be read.
bool FindLibrariesBesideTheTag(Tag& tag) {
    HMODULE chartLibrary = LoadedBeside(tag.tagDir, "PLANIMO.dll");
    Check(chartLibrary != nullptr, "PLANIMO.dll loaded from the tag's folder");
    Check(LoadedBeside(tag.tagDir, "JPEG5.dll") != nullptr, "JPEG5.dll loaded from the tag's folder");
    if (chartLibrary == nullptr) return false;
    // An ordinal is passed as the name's pointer value.
    tag.counts = reinterpret_cast<GetCountsCall>(
        GetProcAddress(chartLibrary, reinterpret_cast<LPCSTR>(StandInCountsOrdinal)));
    return Check(tag.counts != nullptr, "the stand-in's counts in PLANIMO.dll");
}

// A tag whose folder lacks a library refuses every request, each time anew,
// with the library's name and the folder, before it reads an attribute.
void RunMissingLibrary(const Tag& tag, const char* library) {
    char expected[400];
    sprintf(expected, "Cannot load %s from %s\\ (error 126)", library, tag.tagDir);
    for (int attempt = 0; attempt < 2; ++attempt) {
        CHostRequest request;
        ViewTexts texts;
        SetView(request, texts, tag, 100, "never-written.jpg");
        CCFXException* exception = Run(tag, request);
        if (Check(exception != nullptr, "a missing library reaches the host", library)) {
            Check(exception == request.LastRaised(), "the host's own exception object");
            Check(strcmp(exception->GetError(), Caption) == 0, "error text", exception->GetError());
            Check(strcmp(exception->GetDiagnostics(), expected) == 0, "diagnostics",
                  exception->GetDiagnostics());
            delete exception;
        }
        Check(request.VariableCount() == 0, "no variable set without the library");
    }
    printf("missing %s done\n", library);
}

void RunMissingAttributes(const Tag& tag) {
    for (const char* missing : Required) {
        CHostRequest request;
        ViewTexts texts;
        SetView(request, texts, tag, 100, "never-written.jpg");
        request.RemoveAttribute(missing);
        CCFXException* exception = Run(tag, request);
        char expected[64];
        sprintf(expected, "Missing required %s parameter", missing);
        if (Check(exception != nullptr, "missing attribute reaches the host", missing)) {
            Check(exception == request.LastRaised(), "the host's own exception object", missing);
            Check(strcmp(exception->GetError(), Caption) == 0, "error text", exception->GetError());
            Check(strcmp(exception->GetDiagnostics(), expected) == 0, "diagnostics",
                  exception->GetDiagnostics());
            delete exception;
        }
        Check(request.VariableCount() == 0, "no variable set before", missing);
    }
    printf("missing attributes done\n");
}

void RunUnopenableChart(const Tag& tag) {
    CHostRequest request;
    ViewTexts texts;
    SetView(request, texts, tag, 100, "never-written.jpg");
    request.SetAttribute("FILENAME", "missing.chart");
    CCFXException* exception = Run(tag, request);
    char expected[400];
    sprintf(expected, "Cannot open %smissing.chart", tag.dataDir);
    if (Check(exception != nullptr, "unopenable chart reaches the host")) {
        Check(exception == request.LastRaised(), "the host's own exception object");
        Check(strcmp(exception->GetError(), Caption) == 0, "error text", exception->GetError());
        Check(strcmp(exception->GetDiagnostics(), expected) == 0, "diagnostics",
              exception->GetDiagnostics());
        delete exception;
    }
    Check(request.VariableCount() == 0, "no variable set for an unopenable chart");
    StandInCounts counts{};
    tag.counts(&counts);
    Check(counts.openCharts == 0, "no chart left open");
    printf("unopenable chart done\n");
}

// The variables are set last, when the request holds nothing of its own:
// the exception reaches the host after the picture is written and the chart
// closed.
void RunRaisingSetVariable(const Tag& tag) {
    CHostRequest request;
    ViewTexts texts;
    SetView(request, texts, tag, 200, "raising-set-variable.jpg");
    remove(texts.jpgPath);
    request.FailSetVariableNumber(5);
    CCFXException* exception = Run(tag, request);
    if (Check(exception != nullptr, "raising SetVariable reaches the host")) {
        Check(exception == request.LastRaised(), "the host's own exception object");
        Check(strcmp(exception->GetError(), "SetVariable failed") == 0, "its error text");
        delete exception;
    }
    Check(request.VariableCount() == 4, "the variables before it stay set");
    Check(FileExists(texts.jpgPath), "the picture is written before the variables");
    StandInCounts counts{};
    tag.counts(&counts);
    Check(counts.openCharts == 0, "the chart is closed before the variables");
    remove(texts.jpgPath);
    printf("raising SetVariable done\n");
}

// The heaps' busy blocks (host_support.h). The chart library's counts are
// read first: that drops its record of the last request's calls, which is
// the library's and not the tag's.
HeapCounts CountHeaps(const Tag& tag) {
    StandInCounts chart{};
    tag.counts(&chart);
    return CountHeapBlocks();
}

// One request of the run: kind 0 misses an attribute, 1 names a chart that
// cannot be opened, 2 is a view, 3 a view whose SetVariable raises, 4 a
// view whose JPEG name is taken.
bool RunOneOfMany(const Tag& tag, int i) {
    CHostRequest request;
    ViewTexts texts;
    const int kind = i % 5;
    SetView(request, texts, tag, Zooms[(i / 5) % 3], kind == 4 ? "taken.jpg" : "many.jpg");
    if (kind == 0) request.RemoveAttribute(Required[(i / 5) % 6]);
    if (kind == 1) request.SetAttribute("FILENAME", "missing.chart");
    if (kind == 3) request.FailSetVariableNumber(1 + (i / 5) % 50);
    if (kind != 4) remove(texts.jpgPath);
    CCFXException* exception = Run(tag, request);
    const bool expectException = kind == 0 || kind == 1 || kind == 3;
    const bool ok = (exception != nullptr) == expectException &&
                    (exception == nullptr || exception == request.LastRaised());
    delete exception;
    return ok;
}

void RunThousandRequests(const Tag& tag) {
    // The taken name exists from the start; every kind runs once before the
    // heaps are counted, so that what the system keeps after its first use
    // of a call is not taken for a leak.
    CHostRequest first;
    ViewTexts texts;
    SetView(first, texts, tag, 100, "taken.jpg");
    delete Run(tag, first);
    for (int i = 0; i < 15; ++i) RunOneOfMany(tag, i);
    const HeapCounts before = CountHeaps(tag);
    int wrong = 0;
    for (int i = 0; i < 1000; ++i) {
        if (!RunOneOfMany(tag, i)) ++wrong;
    }
    const HeapCounts after = CountHeaps(tag);
    char detail[96];
    sprintf(detail, "%d requests ended otherwise than expected", wrong);
    Check(wrong == 0, "a thousand requests", detail);
    StandInCounts counts{};
    tag.counts(&counts);
    sprintf(detail, "%d", counts.openCharts);
    Check(counts.openCharts == 0, "open charts after the run", detail);
    Check(counts.tilesDelivered > 0, "tiles were delivered");
    sprintf(detail, "%d", counts.tilesUnfreed);
    Check(counts.tilesUnfreed == 0, "tiles not freed after the run", detail);
    sprintf(detail, "%d", counts.tilesUndelivered);
    Check(counts.tilesUndelivered == 0, "tile calls that never returned", detail);
    sprintf(detail, "%d", counts.misuses);
    Check(counts.misuses == 0, "misuses of the chart library", detail);
    sprintf(detail, "%d before, %d after", before.crtBlocks, after.crtBlocks);
    Check(after.crtBlocks <= before.crtBlocks, "msvcrt heap blocks after the run", detail);
    sprintf(detail, "%d before, %d after", before.processBlocks, after.processBlocks);
    Check(after.processBlocks <= before.processBlocks, "process heap blocks after the run",
          detail);
    printf("a thousand requests done: %d tiles delivered; heap blocks %d and %d\n",
           counts.tilesDelivered, after.crtBlocks, after.processBlocks);
}

}  // namespace

int HostMain(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        printf("usage: msvc_host TAG_DIR DATA_DIR/ WORK_DIR/ [MISSING_LIBRARY]\n");
        return 2;
    }
    Tag tag{nullptr, nullptr, argv[1], argv[2], argv[3]};
    tag.process = LoadTag(tag.tagDir);
    if (tag.process == nullptr) return 2;
    if (argc == 5) {
        RunMissingLibrary(tag, argv[4]);
        return ReportChecks();
    }
    RunViews(tag);
    if (!FindLibrariesBesideTheTag(tag)) {
        ReportChecks();
        return 1;
    }
    RunMissingAttributes(tag);
    RunUnopenableChart(tag);
    RunRaisingSetVariable(tag);
    RunThousandRequests(tag);
    return ReportChecks();
}
