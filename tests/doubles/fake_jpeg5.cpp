// Recording JPEG library of the tests; see fake_jpeg5.h.
#include "fake_jpeg5.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>

#include "call_faults.h"
#include "dib_layout.h"
#include "memory_test_mode.h"

namespace {

// Stands in for the JPEG library's save: it copies the picture it is given into a record, decides
// from the countdown and the set result whether the save succeeds, and keeps the record for the
// test. Settings, countdown and records live in one state for the whole process, so they carry
// over from test to test until Reset. Each function locks the state's mutex for itself, and as
// that mutex is not recursive, none may call another while holding it.
struct FakeState {
    std::mutex mutex;
    int result = 0;
    bool writesFiles = false;
    int failureErrno = 0;
    std::vector<FakeJpeg::SaveCall> saves;
    CCallFaults faults;
};

FakeState& State() {
    static FakeState state;
    return state;
}

}  // namespace

namespace FakeJpeg {

void Reset() {
    std::lock_guard<std::mutex> guard(State().mutex);
    State().result = 0;
    State().writesFiles = false;
    State().failureErrno = 0;
    State().saves.clear();
    State().faults.Reset();
}

void SetResult(int result) {
    std::lock_guard<std::mutex> guard(State().mutex);
    State().result = result;
}

void SetWritesFiles(bool writes) {
    std::lock_guard<std::mutex> guard(State().mutex);
    State().writesFiles = writes;
}

void SetFailureErrno(int error) {
    std::lock_guard<std::mutex> guard(State().mutex);
    State().failureErrno = error;
}

std::vector<SaveCall> Saves() {
    std::lock_guard<std::mutex> guard(State().mutex);
    return State().saves;
}

void FailCallNumber(int n) {
    std::lock_guard<std::mutex> guard(State().mutex);
    State().faults.FailNumber(n);
}

void FailCallsFrom(int n) {
    std::lock_guard<std::mutex> guard(State().mutex);
    State().faults.FailFrom(n);
}

int FallibleCallCount() {
    std::lock_guard<std::mutex> guard(State().mutex);
    return State().faults.Count();
}

int InjectedCount() {
    std::lock_guard<std::mutex> guard(State().mutex);
    return State().faults.Injected();
}

}  // namespace FakeJpeg

extern "C" int JPEG5_CALL Jpeg5SaveDib(const char* path, HGLOBAL dib, int format, int quality,
                            int bitsPerPixel) {
    FakeJpeg::SaveCall call{path, dib, format, quality, bitsPerPixel, false, false, {}};
    const int locksBefore = FakeMemory::LockedCount();
    const SIZE_T bytes = GlobalSize(dib);
    // A block that cannot be locked is still recorded, with an empty copy and readable left false.
    if (const auto* start = static_cast<const unsigned char*>(GlobalLock(dib))) {
        // A lock of our own is one; any more means the caller held one too.
        call.wasLocked = FakeMemory::LockedCount() > locksBefore + 1;
        call.block.assign(start, start + bytes);
        ConstDibRows rows{};
        call.readable = ReadDibRows(start, bytes, rows);
        GlobalUnlock(dib);
    }
    std::lock_guard<std::mutex> guard(State().mutex);
    // NextFails runs for every save, even while SetResult asks for a failure, so the count covers
    // them all; an injected failure returns 1 whatever result is set.
    const int result = State().faults.NextFails() ? 1 : State().result;
    call.written = result == 0;
    if (call.written && State().writesFiles) {
        std::ofstream(path, std::ios::binary) << "fake JPEG";
    }
    State().saves.push_back(std::move(call));
    // Set last, because writing the file or growing the list could change errno on the way.
    if (result != 0) errno = State().failureErrno;
    return result;
}
