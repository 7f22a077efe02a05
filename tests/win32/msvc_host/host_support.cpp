// The hosts' shared pieces; see host_support.h.
#include "host_support.h"

namespace {

const char* const Caption = "Error occurred in CFX_TESSERIN tag";

// Every Check in the process adds to these two, so the exit status from ReportChecks covers all
// checks run before it.
int passed = 0;
int failed = 0;

}  // namespace

ProcessTagRequestCall LoadTag(const char* tagDir) {
    char tagPath[400];
    sprintf(tagPath, "%s\\TESSERIN.dll", tagDir);
    HMODULE tagLibrary = LoadLibraryA(tagPath);
    if (tagLibrary == nullptr) {
        printf("cannot load %s (error %lu)\n", tagPath, GetLastError());
        return nullptr;
    }
    // The module is never freed here, so the returned pointer stays usable until the process ends.
    ProcessTagRequestCall process = reinterpret_cast<ProcessTagRequestCall>(
        GetProcAddress(tagLibrary, "ProcessTagRequest"));
    if (process == nullptr) printf("no ProcessTagRequest in %s\n", tagPath);
    return process;
}

// Catches by pointer, so the caller gets the very object that was thrown, can compare it with
// LastRaised, and must delete it.
CCFXException* RunRequest(ProcessTagRequestCall process, CHostRequest& request) {
    try {
        process(&request);
    } catch (CCFXException* exception) {
        return exception;
    }
    return nullptr;
}

bool Check(bool ok, const char* what, const char* detail) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        printf("FAIL: %s %s\n", what, detail);
    }
    return ok;
}

int ReportChecks() {
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

bool CheckTagError(CCFXException* exception, const CHostRequest& request, const char* what,
                   const char* diagnostics) {
    if (!Check(exception != nullptr, what, "reaches the host as an exception")) return false;
    // Check stands left of "&& ok" in the lines below, so each comparison runs and is tallied even
    // after an earlier one has failed.
    bool ok = Check(exception == request.LastRaised(), what, "is the host's own exception object");
    ok = Check(strcmp(exception->GetError(), Caption) == 0, what, exception->GetError()) && ok;
    ok = Check(strcmp(exception->GetDiagnostics(), diagnostics) == 0, what,
               exception->GetDiagnostics()) && ok;
    // Deleted only now, as the checks above still read the texts through the exception.
    delete exception;
    return ok;
}

bool FileExists(const char* path) {
    FILE* file = fopen(path, "rb");
    if (file == nullptr) return false;
    fclose(file);
    return true;
}

char* ReadText(const char* path) {
    FILE* file = fopen(path, "rb");
    if (file == nullptr) return nullptr;
    // One byte is kept for the NUL, so a longer file is cut at 65535 bytes. Binary mode leaves
    // line ends as they are in the file.
    const size_t room = 64 * 1024;
    char* text = new char[room];
    const size_t length = fread(text, 1, room - 1, file);
    fclose(file);
    text[length] = '\0';
    return text;
}

char* VariablesText(const CHostRequest& request) {
    // Starts at 1 for the NUL; the 2 added for each variable are its "=" and newline. A single
    // variable A with value 10 needs 1 + 1 + 2 + 2 = 6 bytes.
    size_t length = 1;
    for (int i = 0; i < request.VariableCount(); ++i) {
        length += strlen(request.VariableName(i)) + strlen(request.VariableValue(i)) + 2;
    }
    char* text = new char[length];
    text[0] = '\0';
    for (int i = 0; i < request.VariableCount(); ++i) {
        strcat(text, request.VariableName(i));
        strcat(text, "=");
        strcat(text, request.VariableValue(i));
        strcat(text, "\n");
    }
    return text;
}

void PrintFirstDifference(const char* expected, const char* actual) {
    int line = 1;
    const char* lineStart = actual;
    while (*expected != '\0' && *expected == *actual) {
        if (*actual == '\n') {
            ++line;
            lineStart = actual + 1;
        }
        ++expected;
        ++actual;
    }
    char shown[120];
    size_t i = 0;
    // Shows the line from the actual text, cut to 119 characters.
    while (i < sizeof shown - 1 && lineStart[i] != '\0' && lineStart[i] != '\n') {
        shown[i] = lineStart[i];
        ++i;
    }
    shown[i] = '\0';
    printf("  first difference in line %d: %s\n", line, shown);
}

HMODULE LoadedBeside(const char* tagDir, const char* library) {
    char path[400];
    sprintf(path, "%s\\%s", tagDir, library);
    // Only looks the module up: it loads nothing and adds no reference, so the handle must not be
    // freed.
    return GetModuleHandleA(path);
}

HeapCounts CountHeapBlocks() {
    HeapCounts counts{0, 0, 0, 0};
    // A null first member starts the walk at the heap's beginning.
    HeapInfo entry{nullptr, 0, 0};
    while (_heapwalk(&entry) == HeapWalkOk) {
        if (entry.useFlag != HeapEntryUsed) continue;
        ++counts.crtBlocks;
        counts.crtBytes += entry.size;
    }
    HANDLE heap = GetProcessHeap();
    // Keeps other threads from changing the heap during the walk; HeapUnlock below must pair with
    // it.
    HeapLock(heap);
    ProcessHeapEntry block{};
    block.data = nullptr;
    while (HeapWalk(heap, &block)) {
        if ((block.flags & ProcessHeapEntryBusy) == 0) continue;
        ++counts.processBlocks;
        counts.processBytes += block.size;
    }
    HeapUnlock(heap);
    return counts;
}
