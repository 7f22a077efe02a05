// In-memory log file for the tests; see fake_log_file.h.
#include "fake_log_file.h"

#include <mutex>

#include "call_faults.h"
#include "log_file.h"

namespace {

// Keeps the log file as a string in memory and answers the open, seek, write and close calls of
// the LogFile namespace from it. An open succeeds only when the file exists and the countdown lets
// it pass, and it gives out one fixed handle that the other calls check. The FakeLogFile functions
// set up and read the same state. Its mutex is not recursive, so no function here may call another
// that locks while it holds the lock.
struct FakeFile {
    std::mutex mutex;
    bool exists = false;
    std::string contents;
    int writeCount = 0;
    int openCount = 0;
    std::vector<std::string> openedPaths;
    CCallFaults faults;
};

FakeFile& TheFile() {
    static FakeFile file;
    return file;
}

// Every successful open gives this same value, so two opens at once differ only in openCount.
constexpr LogFile::HFILE FakeHandle = 7;

}  // namespace

namespace FakeLogFile {

void Reset() {
    FakeFile& file = TheFile();
    std::lock_guard<std::mutex> guard(file.mutex);
    file.exists = false;
    file.contents.clear();
    file.writeCount = 0;
    file.openCount = 0;
    file.openedPaths.clear();
    file.faults.Reset();
}

void CreateFile(const std::string& contents) {
    FakeFile& file = TheFile();
    std::lock_guard<std::mutex> guard(file.mutex);
    file.exists = true;
    file.contents = contents;
}

bool Exists() {
    FakeFile& file = TheFile();
    std::lock_guard<std::mutex> guard(file.mutex);
    return file.exists;
}

std::string Contents() {
    FakeFile& file = TheFile();
    std::lock_guard<std::mutex> guard(file.mutex);
    return file.contents;
}

std::vector<std::string> Lines() {
    // Contents locks and unlocks by itself, so the split works on a copy without the lock. For
    // "a", a line feed and "b" the result is just "a": the second search, from position 2, finds
    // no line feed and ends the loop.
    const std::string contents = Contents();
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type end = contents.find('\n', start);
        if (end == std::string::npos) break;
        lines.push_back(contents.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

int WriteCount() {
    FakeFile& file = TheFile();
    std::lock_guard<std::mutex> guard(file.mutex);
    return file.writeCount;
}

std::vector<std::string> OpenedPaths() {
    FakeFile& file = TheFile();
    std::lock_guard<std::mutex> guard(file.mutex);
    return file.openedPaths;
}

int OpenCount() {
    FakeFile& file = TheFile();
    std::lock_guard<std::mutex> guard(file.mutex);
    return file.openCount;
}

void FailCallNumber(int n) {
    FakeFile& file = TheFile();
    std::lock_guard<std::mutex> guard(file.mutex);
    file.faults.FailNumber(n);
}

void FailCallsFrom(int n) {
    FakeFile& file = TheFile();
    std::lock_guard<std::mutex> guard(file.mutex);
    file.faults.FailFrom(n);
}

int FallibleCallCount() {
    FakeFile& file = TheFile();
    std::lock_guard<std::mutex> guard(file.mutex);
    return file.faults.Count();
}

int InjectedCount() {
    FakeFile& file = TheFile();
    std::lock_guard<std::mutex> guard(file.mutex);
    return file.faults.Injected();
}

}  // namespace FakeLogFile

namespace LogFile {

HFILE OpenFile(const char* path, OFSTRUCT* /*reOpen*/, UINT /*style*/) {
    FakeFile& file = TheFile();
    std::lock_guard<std::mutex> guard(file.mutex);
    file.openedPaths.push_back(path);
    // NextFails stands first so that opening a file that does not exist is counted as well.
    if (file.faults.NextFails() || !file.exists) return HFILE_ERROR;
    ++file.openCount;
    return FakeHandle;
}

LONG _llseek(HFILE handle, LONG /*offset*/, int /*origin*/) {
    FakeFile& file = TheFile();
    std::lock_guard<std::mutex> guard(file.mutex);
    if (handle != FakeHandle) return HFILE_ERROR;
    // The answer is the file's length whatever offset and origin were asked for, and the countdown
    // does not count seeks.
    return static_cast<LONG>(file.contents.size());
}

UINT _lwrite(HFILE handle, const char* bytes, UINT count) {
    FakeFile& file = TheFile();
    std::lock_guard<std::mutex> guard(file.mutex);
    if (file.faults.NextFails() || handle != FakeHandle) return static_cast<UINT>(HFILE_ERROR);
    // Bytes go to the end of the file in every case, as no file position is kept.
    file.contents.append(bytes, count);
    ++file.writeCount;
    return count;
}

HFILE _lclose(HFILE handle) {
    FakeFile& file = TheFile();
    std::lock_guard<std::mutex> guard(file.mutex);
    if (handle != FakeHandle) return HFILE_ERROR;
    --file.openCount;
    return 0;
}

}  // namespace LogFile
