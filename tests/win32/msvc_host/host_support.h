// What the hosts of the Windows compiler's ABI share: loading the tag by its
// full path, running a request and catching what it raised, the tally of
// checks, the texts of a request's variables and of a file, and the busy
// blocks of the two heaps the tag and its libraries allocate from.
#ifndef TESSERIN_TESTS_WIN32_MSVC_HOST_HOST_SUPPORT_H
#define TESSERIN_TESTS_WIN32_MSVC_HOST_HOST_SUPPORT_H

#include "host_request.h"
#include "msvc_runtime.h"

typedef void (*ProcessTagRequestCall)(CCFXRequest* request);

// TAG_DIR\TESSERIN.dll's entry, or null after saying why.
ProcessTagRequestCall LoadTag(const char* tagDir);

// The exception the request raised to this host, or null.
CCFXException* RunRequest(ProcessTagRequestCall process, CHostRequest& request);

// Counts a check, printing what failed; returns ok.
bool Check(bool ok, const char* what, const char* detail = "");
// Prints the tally; the exit status: 0 when nothing failed, else 1.
int ReportChecks();

// Whether the exception is the host's own, raised by ThrowException, with
// the tag's caption and these diagnostics. Deletes it.
bool CheckTagError(CCFXException* exception, const CHostRequest& request, const char* what,
                   const char* diagnostics);

bool FileExists(const char* path);
// The whole file (at most 64 KiB) as a new NUL-terminated text, or null.
char* ReadText(const char* path);
// "NAME=value\n" for each variable, in the order set; a new text.
char* VariablesText(const CHostRequest& request);
// Prints the first line where the texts differ.
void PrintFirstDifference(const char* expected, const char* actual);

// The module of TAG_DIR\library, loaded from there, or null.
HMODULE LoadedBeside(const char* tagDir, const char* library);

struct HeapCounts {
    int crtBlocks;
    size_t crtBytes;
    int processBlocks;
    size_t processBytes;
};

// Busy blocks of msvcrt's heap (new and malloc, of the host, the tag and
// the chart library alike) and of the process heap (kernel32's global
// memory blocks, among others).
HeapCounts CountHeapBlocks();

#endif  // TESSERIN_TESTS_WIN32_MSVC_HOST_HOST_SUPPORT_H
