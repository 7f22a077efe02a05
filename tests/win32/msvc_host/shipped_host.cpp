// A host with the Windows compiler's ABI for TESSERIN.dll over the libraries
// that ship with it, the real PLANIMO.dll (GDAL and PROJ inside) and
// JPEG5.dll, as a server runs them: from a folder that is neither the
// host's nor on its path. In one of three modes:
//  - views: the sample chart at zoom 50, 100 and 200 and panned north give
//    the Linux build's page variables (DATA_DIR/, which the Linux tests
//    hold their build to), within the tolerances below, and JPEGs, which
//    the next test compares with the Linux pictures;
//  - all: the views, then each missing attribute and a chart that cannot be
//    opened, which reach this host as its own exception with the tag's
//    texts; a JPGPATH that is taken, left byte for byte; and a thousand mixed
//    requests, after which neither heap holds more than after as many to
//    warm up;
//  - refusals: the charts in CHARTS_DIR/ that the chart library refuses
//    (made by make_refused_charts.sh) give the tag's "Cannot open", and a
//    plain chart made beside them opens.
//   msvc_shipped_host TAG_DIR SAMPLE_DIR/ DATA_DIR/ WORK_DIR/ MODE [CHARTS_DIR/]
// TAG_DIR without its trailing separator, the others with theirs.
#include "host_support.h"
#include "sample_views.h"

namespace {

struct Folders {
    ProcessTagRequestCall process;
    const char* tagDir;
    const char* sampleDir;
    const char* dataDir;
    const char* workDir;
    const char* chartsDir;
};

const char* const Required[] = {"JPGPATH", "DIR", "DIRECTORY", "FILENAME", "LATITUDE",
                                "LONGITUDE"};
const int RequiredCount = sizeof Required / sizeof Required[0];

// The texts of a request, which outlive it.
struct RequestTexts {
    char jpgPath[400];
    char zoom[8];
};

void SetRequest(CHostRequest& request, RequestTexts& texts, const char* directory,
                const char* chart, const char* latitude, const char* longitude, int zoom,
                const char* pan, const char* jpgPath) {
    strcpy(texts.jpgPath, jpgPath);
    sprintf(texts.zoom, "%d", zoom);
    request.SetAttribute("JPGPATH", texts.jpgPath);
    request.SetAttribute("DIR", pan);
    request.SetAttribute("DIRECTORY", directory);
    request.SetAttribute("FILENAME", chart);
    request.SetAttribute("LATITUDE", latitude);
    request.SetAttribute("LONGITUDE", longitude);
    request.SetAttribute("ZOOM", texts.zoom);
    request.SetAttribute("WIDTH", SampleWidth);
    request.SetAttribute("HEIGHT", SampleHeight);
}

void SetSampleView(CHostRequest& request, RequestTexts& texts, const Folders& folders,
                   const SampleView& view, const char* fileName) {
    char jpgPath[400];
    sprintf(jpgPath, "%s%s", folders.workDir, fileName);
    SetRequest(request, texts, folders.sampleDir, "puget-sound.tif", SampleLatitude, SampleLongitude,
               view.zoom, view.pan, jpgPath);
}

// Writes text to path; what failed is seen in the check that reads it.
void WriteText(const char* path, const char* text) {
    FILE* file = fopen(path, "wb");
    if (file == nullptr) return;
    fwrite(text, 1, strlen(text), file);
    fclose(file);
}

// The reference's variables: names and values point into its text.
struct VariableTable {
    int count;
    const char* names[64];
    const char* values[64];
};

// Cuts text into its "NAME=value" lines.
void ParseVariables(char* text, VariableTable& table) {
    table.count = 0;
    char* line = text;
    while (*line != '\0' && table.count < 64) {
        char* end = line;
        while (*end != '\0' && *end != '\n') ++end;
        const bool last = *end == '\0';
        *end = '\0';
        char* equals = line;
        while (*equals != '\0' && *equals != '=') ++equals;
        if (*equals == '=') {
            *equals = '\0';
            table.names[table.count] = line;
            table.values[table.count] = equals + 1;
            ++table.count;
        }
        if (last) break;
        line = end + 1;
    }
}

// The coefficients of one polynomial of the page: c0 + c1 u + c2 v + c3 u^2
// + c4 u v + c5 v^2, X and Y of (longitude, latitude), LAT and LON of the
// picture's (x, y) from its centre; the terms from 6 on are zero for these
// views and are compared as texts.
struct Quadratic {
    double c[6];
    double At(double u, double v) const {
        return c[0] + c[1] * u + c[2] * v + c[3] * u * u + c[4] * u * v + c[5] * v * v;
    }
};

const char* ValueOf(const char* const* names, const char* const* values, int count,
                    const char* name) {
    for (int i = 0; i < count; ++i) {
        if (strcmp(names[i], name) == 0) return values[i];
    }
    return "";
}

Quadratic QuadraticOf(const char* const* names, const char* const* values, int count,
                      const char* prefix) {
    Quadratic q{};
    for (int i = 0; i < 6; ++i) {
        char name[16];
        sprintf(name, "%s%d", prefix, i);
        q.c[i] = atof(ValueOf(names, values, count, name));
    }
    return q;
}

const char* const Prefixes[] = {"LAT", "LON", "X", "Y"};

// Whether the variable is one of the terms 0 to 5 of a polynomial.
bool IsFittedTerm(const char* name) {
    for (const char* prefix : Prefixes) {
        const size_t length = strlen(prefix);
        bool same = true;
        for (size_t i = 0; i < length; ++i) same = same && name[i] == prefix[i];
        if (same && name[length] >= '0' && name[length] <= '5' && name[length + 1] == '\0') {
            return true;
        }
    }
    return false;
}

double Distance(double a, double b) { return a > b ? a - b : b - a; }

// Where the builds may part. PROJ's Mercator runs on tan, atan, asinh and
// atanh, whose last bit differs between glibc and mingw-w64's runtime for a
// good share of arguments (measured: asinh in 40 % of the arguments near
// 47 degrees, atanh 18 %, atan 6 %); the chart's conversions then differ by
// a few units in the last place (LAT and LON by up to 6e-14 degrees). The
// fit of X and Y over latitude and longitude, a quadratic in degrees over a
// window a few hundredths of a degree wide, is so ill-conditioned that
// those last bits move its coefficients in the third digit, while the
// polynomial itself moves by up to 0.007 output pixels (at zoom 200). So
// everything else is held as text, LAT and LON within 1e-12 degrees (a
// tenth of a micrometre) and X and Y within 0.05 output pixels, each at the
// picture's points: a shifted or otherwise wrong fit is off by a pixel or
// more.
const double GeoTolerance = 1e-12;
const double PixelTolerance = 0.05;

// Whether the request's variables are those of DATA_DIR/name.txt, as above;
// they are also left in WORK_DIR/name.txt, to be compared whole.
bool CheckVariablesMatchLinux(const Folders& folders, const CHostRequest& request,
                              const char* name) {
    char path[400];
    sprintf(path, "%s%s.txt", folders.dataDir, name);
    char* expectedText = ReadText(path);
    char* actualText = VariablesText(request);
    sprintf(path, "%s%s.txt", folders.workDir, name);
    WriteText(path, actualText);
    bool ok = Check(expectedText != nullptr, "reference variables", name);
    if (ok) {
        VariableTable expected;
        ParseVariables(expectedText, expected);
        const int count = request.VariableCount();
        const char* names[CHostRequest::MaxVariables];
        const char* values[CHostRequest::MaxVariables];
        for (int i = 0; i < count; ++i) {
            names[i] = request.VariableName(i);
            values[i] = request.VariableValue(i);
        }
        ok = Check(count == expected.count && count == 50, name, "sets the 50 variables");
        for (int i = 0; ok && i < count; ++i) {
            ok = Check(strcmp(names[i], expected.names[i]) == 0, name, names[i]);
            if (ok && !IsFittedTerm(names[i])) {
                ok = Check(strcmp(values[i], expected.values[i]) == 0, name, names[i]);
            }
        }
        double worstGeo = 0, worstPixel = 0;
        Quadratic want[4], got[4];
        for (int p = 0; ok && p < 4; ++p) {
            want[p] = QuadraticOf(expected.names, expected.values, expected.count, Prefixes[p]);
            got[p] = QuadraticOf(names, values, count, Prefixes[p]);
        }
        for (int x = -125; ok && x <= 125; x += 25) {
            for (int y = -100; y <= 100; y += 25) {
                const double latitude = want[0].At(x, y), longitude = want[1].At(x, y);
                for (int p = 0; p < 2; ++p) {
                    const double d = Distance(want[p].At(x, y), got[p].At(x, y));
                    if (d > worstGeo) worstGeo = d;
                }
                for (int p = 2; p < 4; ++p) {
                    const double d = Distance(want[p].At(longitude, latitude),
                                              got[p].At(longitude, latitude));
                    if (d > worstPixel) worstPixel = d;
                }
            }
        }
        char detail[160];
        sprintf(detail, "LAT and LON differ by up to %.3g degrees, X and Y by %.3g pixels", worstGeo,
                worstPixel);
        if (ok) {
            ok = Check(worstGeo <= GeoTolerance && worstPixel <= PixelTolerance, name, detail);
            printf("  %s: %s text for text; %s\n", name,
                   strcmp(expectedText, actualText) == 0 ? "the same" : "not the same", detail);
        }
    }
    delete[] expectedText;
    delete[] actualText;
    return ok;
}

void RunViews(const Folders& folders) {
    for (const SampleView& view : SampleViews) {
        char fileName[64];
        sprintf(fileName, "%s.jpg", view.name);
        CHostRequest request;
        RequestTexts texts;
        SetSampleView(request, texts, folders, view, fileName);
        remove(texts.jpgPath);
        CCFXException* exception = RunRequest(folders.process, request);
        if (!Check(exception == nullptr, view.name, exception ? exception->GetDiagnostics() : "")) {
            delete exception;
            continue;
        }
        CheckVariablesMatchLinux(folders, request, view.name);
        Check(FileExists(texts.jpgPath), view.name, "writes its JPEG");
        Check(request.UnofferedCount() == 0, view.name, "calls only what the tag uses");
    }
    Check(LoadedBeside(folders.tagDir, "PLANIMO.dll") != nullptr,
          "PLANIMO.dll loaded from the tag's folder");
    Check(LoadedBeside(folders.tagDir, "JPEG5.dll") != nullptr,
          "JPEG5.dll loaded from the tag's folder");
    printf("sample views done\n");
}

void RunMissingAttributes(const Folders& folders) {
    for (const char* missing : Required) {
        CHostRequest request;
        RequestTexts texts;
        SetSampleView(request, texts, folders, SampleViews[1], "never-written.jpg");
        request.RemoveAttribute(missing);
        char expected[64];
        sprintf(expected, "Missing required %s parameter", missing);
        CheckTagError(RunRequest(folders.process, request), request, missing, expected);
        Check(request.VariableCount() == 0, "no variable set without", missing);
    }
    printf("missing attributes done\n");
}

void RunUnopenableChart(const Folders& folders) {
    CHostRequest request;
    RequestTexts texts;
    SetSampleView(request, texts, folders, SampleViews[1], "never-written.jpg");
    request.SetAttribute("FILENAME", "no-such-chart.tif");
    char expected[400];
    sprintf(expected, "Cannot open %sno-such-chart.tif", folders.sampleDir);
    CheckTagError(RunRequest(folders.process, request), request, "a missing chart", expected);
    Check(request.VariableCount() == 0, "no variable set for a missing chart");
    printf("unopenable chart done\n");
}

const char TakenContents[] = "a file of the page's own, not to be replaced\n";

// Makes WORK_DIR/taken.jpg anew with TakenContents; its path in path.
bool MakeTakenFile(const Folders& folders, char* path) {
    sprintf(path, "%staken.jpg", folders.workDir);
    FILE* file = fopen(path, "wb");
    if (file == nullptr) return false;
    const size_t length = strlen(TakenContents);
    const bool written = fwrite(TakenContents, 1, length, file) == length;
    return fclose(file) == 0 && written;
}

bool TakenFileIsUntouched(const char* path) {
    char* contents = ReadText(path);
    const bool same = contents != nullptr && strcmp(contents, TakenContents) == 0;
    delete[] contents;
    return same;
}

// The view still runs: the page gets its variables and no exception; only
// the picture is not written.
void RunTakenJpgPath(const Folders& folders) {
    char path[400];
    if (!Check(MakeTakenFile(folders, path), "the taken file made", path)) return;
    CHostRequest request;
    RequestTexts texts;
    SetSampleView(request, texts, folders, SampleViews[1], "taken.jpg");
    CCFXException* exception = RunRequest(folders.process, request);
    Check(exception == nullptr, "a taken JPGPATH raises nothing",
          exception ? exception->GetDiagnostics() : "");
    delete exception;
    CheckVariablesMatchLinux(folders, request, SampleViews[1].name);
    Check(TakenFileIsUntouched(path), "a taken JPGPATH is left byte for byte");
    printf("taken JPGPATH done\n");
}

// One request of the run: views of each kind (new picture or taken name),
// missing attributes and a missing chart in turn.
bool RunOneOfMany(const Folders& folders, int i) {
    CHostRequest request;
    RequestTexts texts;
    const int kind = i % 4;
    const SampleView& view = SampleViews[(i / 4) % SampleViewCount];
    SetSampleView(request, texts, folders, view, kind == 3 ? "taken.jpg" : "many.jpg");
    if (kind == 1) request.RemoveAttribute(Required[(i / 4) % RequiredCount]);
    if (kind == 2) request.SetAttribute("FILENAME", "no-such-chart.tif");
    if (kind == 0) remove(texts.jpgPath);
    CCFXException* exception = RunRequest(folders.process, request);
    const bool expectException = kind == 1 || kind == 2;
    const bool ok = (exception != nullptr) == expectException &&
                    (exception == nullptr || exception == request.LastRaised()) &&
                    request.VariableCount() == (expectException ? 0 : 50);
    delete exception;
    return ok;
}

// The heap count must see a block of a tile's size from kernel32's global
// memory, where the tag's tiles and pictures live, or "no growth" would
// prove nothing of them.
void CheckHeapCountSeesGlobalBlocks() {
    const size_t tileBytes = 256 * 256 * 3 + 40;
    const HeapCounts before = CountHeapBlocks();
    HGLOBAL block = GlobalAlloc(GlobalMoveable, tileBytes);
    const HeapCounts during = CountHeapBlocks();
    GlobalFree(block);
    char detail[96];
    sprintf(detail, "%lu bytes before, %lu with the block", static_cast<unsigned long>(before.processBytes),
            static_cast<unsigned long>(during.processBytes));
    Check(block != nullptr && during.processBytes >= before.processBytes + tileBytes,
          "the heap count sees a global block of a tile's size", detail);
}

// What GDAL, PROJ and the chart library keep between requests (an open
// chart in the library's pool, blocks in its tile cache and GDAL's, PROJ's
// database connection) is bounded and the same run after run, but takes a
// few hundred requests to fill: measured, msvcrt's heap still grows by 151
// blocks (3.6 KB) between the 200th and the 500th request of this mix and
// then stays the same block for block over 3500 more. So a thousand warm
// it up before the thousand that are measured. The margin covers a buffer
// that ends a little larger after another order of frees, not a leak: a
// block kept per request would be hundreds of blocks.
const int RunRequests = 1000;
const int WarmUpRequests = 1000;
const int BlockMargin = 8;
const size_t ByteMargin = 64 * 1024;

void CheckNoGrowth(const char* heap, int blocksBefore, size_t bytesBefore, int blocksAfter,
                   size_t bytesAfter) {
    char detail[160];
    sprintf(detail, "%d blocks and %lu bytes after the warm-up, %d and %lu after the run", blocksBefore,
            static_cast<unsigned long>(bytesBefore), blocksAfter,
            static_cast<unsigned long>(bytesAfter));
    Check(blocksAfter <= blocksBefore + BlockMargin && bytesAfter <= bytesBefore + ByteMargin, heap,
          detail);
    printf("  %s: %s\n", heap, detail);
}

void RunThousandRequests(const Folders& folders) {
    CheckHeapCountSeesGlobalBlocks();
    char path[400];
    if (!Check(MakeTakenFile(folders, path), "the taken file made", path)) return;
    int wrong = 0;
    for (int i = 0; i < WarmUpRequests; ++i) {
        if (!RunOneOfMany(folders, i)) ++wrong;
    }
    const HeapCounts before = CountHeapBlocks();
    for (int i = 0; i < RunRequests; ++i) {
        if (!RunOneOfMany(folders, i)) ++wrong;
    }
    const HeapCounts after = CountHeapBlocks();
    char detail[96];
    sprintf(detail, "%d requests ended otherwise than expected", wrong);
    Check(wrong == 0, "a thousand requests", detail);
    Check(TakenFileIsUntouched(path), "the taken JPGPATH left byte for byte by the run");
    CheckNoGrowth("msvcrt heap", before.crtBlocks, before.crtBytes, after.crtBlocks, after.crtBytes);
    CheckNoGrowth("process heap", before.processBlocks, before.processBytes, after.processBlocks,
                  after.processBytes);
    printf("a thousand requests done\n");
}

// The refused charts of make_refused_charts.sh, each with the reason the
// chart library refuses it for.
const char* const RefusedCharts[] = {
    "fifo-side-file.tif",      // its .aux.xml is a FIFO: never waited on
    "oversized-side-file.tif", // its .aux.xml is a sparse 17 MiB, over the 16 MiB a side file may hold
    "oversized-block.tif",     // one strip of one row needs more than the 64 MiB a block may take
    "geocentric.tif",          // on EPSG:4978, a geocentric system: no latitude and longitude
    "named-geocentric.tif",    // latitude and longitude named EPSG:4978, which would end PROJ's process
};

// The fixtures' views, in the middle of their 64 x 64 pixels of 0.001
// degrees from 10 E 50 N.
void SetFixtureView(CHostRequest& request, RequestTexts& texts, const Folders& folders,
                    const char* chart) {
    char jpgPath[400];
    sprintf(jpgPath, "%s%s.jpg", folders.workDir, chart);
    remove(jpgPath);
    SetRequest(request, texts, folders.chartsDir, chart, "49.968", "10.032", 100, "", jpgPath);
}

void RunRefusals(const Folders& folders) {
    {
        CHostRequest request;
        RequestTexts texts;
        SetFixtureView(request, texts, folders, "plain.tif");
        CCFXException* exception = RunRequest(folders.process, request);
        Check(exception == nullptr, "the plain chart beside the refused ones opens",
              exception ? exception->GetDiagnostics() : "");
        delete exception;
        Check(request.VariableCount() == 50, "the plain chart's view sets 50 variables");
    }
    for (const char* chart : RefusedCharts) {
        CHostRequest request;
        RequestTexts texts;
        SetFixtureView(request, texts, folders, chart);
        char expected[400];
        sprintf(expected, "Cannot open %s%s", folders.chartsDir, chart);
        CheckTagError(RunRequest(folders.process, request), request, chart, expected);
        Check(!FileExists(texts.jpgPath), chart, "writes no picture");
        printf("%s refused\n", chart);
    }
}

}  // namespace

int HostMain(int argc, char** argv) {
    if (argc != 6 && argc != 7) {
        printf("usage: msvc_shipped_host TAG_DIR SAMPLE_DIR/ DATA_DIR/ WORK_DIR/ views|all|refusals"
               " [CHARTS_DIR/]\n");
        return 2;
    }
    Folders folders{nullptr, argv[1], argv[2], argv[3], argv[4], argc == 7 ? argv[6] : ""};
    const char* mode = argv[5];
    folders.process = LoadTag(folders.tagDir);
    if (folders.process == nullptr) return 2;
    if (strcmp(mode, "refusals") == 0) {
        if (argc != 7) return 2;
        RunRefusals(folders);
        return ReportChecks();
    }
    RunViews(folders);
    if (strcmp(mode, "all") == 0) {
        RunMissingAttributes(folders);
        RunUnopenableChart(folders);
        RunTakenJpgPath(folders);
        RunThousandRequests(folders);
    }
    return ReportChecks();
}
