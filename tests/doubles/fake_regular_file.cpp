// The regular-file calls over real files, with a countdown that fails them;
// see fake_regular_file.h.
#include "fake_regular_file.h"

#include <mutex>

#include "call_faults.h"
#include "posix_regular_file_calls.h"
#include "regular_file.h"

namespace {

struct FakeFiles {
    std::mutex mutex;
    int openCount = 0;
    CCallFaults faults;
};

FakeFiles& TheFiles() {
    static FakeFiles files;
    return files;
}

// Counts one call; true when it is to fail.
bool NextFails() {
    FakeFiles& files = TheFiles();
    std::lock_guard<std::mutex> guard(files.mutex);
    return files.faults.NextFails();
}

void CountOpen(int change) {
    FakeFiles& files = TheFiles();
    std::lock_guard<std::mutex> guard(files.mutex);
    files.openCount += change;
}

}  // namespace

namespace FakeRegularFile {

void Reset() {
    FakeFiles& files = TheFiles();
    std::lock_guard<std::mutex> guard(files.mutex);
    files.openCount = 0;
    files.faults.Reset();
}

void FailCallNumber(int n) {
    FakeFiles& files = TheFiles();
    std::lock_guard<std::mutex> guard(files.mutex);
    files.faults.FailNumber(n);
}

void FailCallsFrom(int n) {
    FakeFiles& files = TheFiles();
    std::lock_guard<std::mutex> guard(files.mutex);
    files.faults.FailFrom(n);
}

int FallibleCallCount() {
    FakeFiles& files = TheFiles();
    std::lock_guard<std::mutex> guard(files.mutex);
    return files.faults.Count();
}

int InjectedCount() {
    FakeFiles& files = TheFiles();
    std::lock_guard<std::mutex> guard(files.mutex);
    return files.faults.Injected();
}

int OpenCount() {
    FakeFiles& files = TheFiles();
    std::lock_guard<std::mutex> guard(files.mutex);
    return files.openCount;
}

}  // namespace FakeRegularFile

// The real calls run outside the lock: an open never waits, but a read of a
// large file need not hold up another thread's test.
RegularFileOpen OpenRegularFile(const char* path, RegularFileHandle& file, std::uint64_t& size) {
    if (NextFails()) return RegularFileOpen::Failed;
    const RegularFileOpen result = PosixOpenRegularFile(path, file, size);
    if (result == RegularFileOpen::Opened) CountOpen(+1);
    return result;
}

std::size_t ReadRegularFileAt(RegularFileHandle file, std::uint64_t offset, void* bytes,
                              std::size_t count) {
    if (NextFails()) return 0;
    return PosixReadRegularFileAt(file, offset, bytes, count);
}

void CloseRegularFile(RegularFileHandle file) {
    PosixCloseRegularFile(file);
    CountOpen(-1);
}
