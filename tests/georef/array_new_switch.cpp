// The replacement array new and delete. Every array form is replaced, all
// with malloc and free, so that a sanitizer sees matching pairs whichever
// form allocated a block.
#include "array_new_switch.h"

#include <cstdlib>
#include <new>

namespace {

// Nothrow array allocations enter their addresses in a fixed table and array deletes clear them,
// so the count of filled slots shows what is still held. The throwing form neither consults the
// failing flag nor enters the table.
constexpr int TrackedLimit = 64;

struct State {
    bool failing = false;
    void* live[TrackedLimit] = {};
};

State& TheState() {
    static State state;
    return state;
}

void Track(void* block) {
    // With all 64 slots taken the loop ends without storing, so a 65th live block goes uncounted.
    for (void*& slot : TheState().live) {
        if (slot == nullptr) {
            slot = block;
            return;
        }
    }
}

void Untrack(void* block) {
    for (void*& slot : TheState().live) {
        if (slot == block) slot = nullptr;
    }
}

void Release(void* block) {
    if (block == nullptr) return;
    // A block from the throwing form, or one forgotten by Reset, matches no slot and is still
    // freed.
    Untrack(block);
    std::free(block);
}

}  // namespace

namespace ArrayNewSwitch {

void Reset() { TheState() = State(); }

void FailNothrowArrays(bool on) { TheState().failing = on; }

int LiveNothrowArrays() {
    int count = 0;
    for (void* slot : TheState().live) count += slot != nullptr ? 1 : 0;
    return count;
}

}  // namespace ArrayNewSwitch

void* operator new[](std::size_t bytes) {
    // malloc(0) may answer null, which would read as a failure here, so an empty array asks for
    // one byte.
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
    if (TheState().failing) return nullptr;
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block != nullptr) Track(block);
    return block;
}

void operator delete[](void* block) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
