// Recording JPEG library of the tests; see fake_jpeg5.h.
#include "fake_jpeg5.h"

#include <cstring>
#include <mutex>

#include "dib_layout.h"
#include "memory_test_mode.h"

namespace {

// The mutex guards result and saves. It is not recursive, so code that holds it must not call
// Reset, SetResult or Saves.
struct FakeState {
    std::mutex mutex;
    int result = 0;
    std::vector<FakeJpeg::SaveCall> saves;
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
    State().saves.clear();
}

void SetResult(int result) {
    std::lock_guard<std::mutex> guard(State().mutex);
    State().result = result;
}

// Returns a copy made under the lock, so a later save or Reset leaves the caller's list unchanged.
std::vector<SaveCall> Saves() {
    std::lock_guard<std::mutex> guard(State().mutex);
    return State().saves;
}

}  // namespace FakeJpeg

extern "C" int Jpeg5SaveDib(const char* path, HGLOBAL dib, int format, int quality,
                            int bitsPerPixel) {
    FakeJpeg::SaveCall call{path, dib, format, quality, bitsPerPixel, false, {}};
    const int locksBefore = FakeMemory::LockedCount();
    const SIZE_T bytes = GlobalSize(dib);
    // When the lock gives null, the call is still recorded, with an empty block and readable
    // false.
    if (const auto* start = static_cast<const unsigned char*>(GlobalLock(dib))) {
        // A lock of our own is one; any more means the caller held one too.
        call.wasLocked = FakeMemory::LockedCount() > locksBefore + 1;
        call.block.assign(start, start + bytes);
        ConstDibRows rows{};
        call.readable = ReadDibRows(start, bytes, rows);
        GlobalUnlock(dib);
    }
    // Taken only once the block is copied and checked, so the mutex covers just the append and the
    // read of result.
    std::lock_guard<std::mutex> guard(State().mutex);
    State().saves.push_back(std::move(call));
    return State().result;
}
