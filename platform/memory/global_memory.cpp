// Linux stand-in for the Windows global-memory calls. A handle names a heap
// block that starts with its own bookkeeping; the caller's bytes follow it.
// Live blocks are kept in a set so that a stale handle is caught instead of
// followed.
//
// Built twice: the shipped library, and with TESSERIN_MEMORY_TEST_MODE the
// test build that adds the controls of memory_test_mode.h (fault injection,
// counters, and a Reset that frees every block in the process), which must
// never be in a library that a server loads.
#include "global_memory.h"

#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_set>

#if defined(TESSERIN_MEMORY_TEST_MODE)
#include "memory_test_mode.h"
#endif

namespace {

struct BlockHeader {
    std::size_t bytes;
    int locks;
    // Keeps the caller's bytes aligned as malloc would align them.
    alignas(std::max_align_t) unsigned char payload[1];
};

constexpr std::size_t PayloadOffset = offsetof(BlockHeader, payload);

struct Registry {
    std::mutex mutex;
    std::unordered_set<BlockHeader*> live;
    int lockedCount = 0;
    int allocationCount = 0;
    int injectedCount = 0;
    int misuseCount = 0;
    int failNumber = 0;        // 0: none
    bool failFromNumber = false;
    std::size_t failAbove = static_cast<std::size_t>(-1);
};

// Made when the library loads and destroyed when it unloads. The libraries
// that use blocks depend on this one, so they are unloaded, and their static
// objects destroyed, before it is.
Registry processRegistry;

Registry& TheRegistry() { return processRegistry; }

BlockHeader* LiveBlock(Registry& registry, HGLOBAL block) {
    auto* header = static_cast<BlockHeader*>(block);
    if (block == nullptr || registry.live.count(header) == 0) {
        ++registry.misuseCount;
        return nullptr;
    }
    return header;
}

bool ShouldFail(Registry& registry, std::size_t bytes) {
#if defined(TESSERIN_MEMORY_TEST_MODE)
    const int number = registry.allocationCount;
    if (bytes > registry.failAbove) return true;
    if (registry.failNumber == 0) return false;
    return registry.failFromNumber ? number >= registry.failNumber : number == registry.failNumber;
#else
    (void)registry;
    (void)bytes;
    return false;
#endif
}

}  // namespace

extern "C" HGLOBAL GlobalAlloc(UINT /*flags*/, SIZE_T bytes) {
    Registry& registry = TheRegistry();
    {
        std::lock_guard<std::mutex> guard(registry.mutex);
        ++registry.allocationCount;
        if (ShouldFail(registry, bytes)) {
            ++registry.injectedCount;
            return nullptr;
        }
    }
    if (bytes > static_cast<std::size_t>(-1) - PayloadOffset) return nullptr;
    void* raw = std::malloc(PayloadOffset + (bytes == 0 ? 1 : bytes));
    if (raw == nullptr) return nullptr;
    auto* header = static_cast<BlockHeader*>(raw);
    header->bytes = bytes;
    header->locks = 0;
    std::lock_guard<std::mutex> guard(registry.mutex);
    try {
        registry.live.insert(header);
    } catch (...) {
        std::free(raw);
        return nullptr;
    }
    return header;
}

extern "C" LPVOID GlobalLock(HGLOBAL block) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    BlockHeader* header = LiveBlock(registry, block);
    if (header == nullptr) return nullptr;
    ++header->locks;
    ++registry.lockedCount;
    return header->payload;
}

extern "C" BOOL GlobalUnlock(HGLOBAL block) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    BlockHeader* header = LiveBlock(registry, block);
    if (header == nullptr) return 0;
    if (header->locks == 0) {
        ++registry.misuseCount;
        return 0;
    }
    --header->locks;
    --registry.lockedCount;
    return header->locks > 0 ? 1 : 0;
}

extern "C" HGLOBAL GlobalFree(HGLOBAL block) {
    if (block == nullptr) return nullptr;
    Registry& registry = TheRegistry();
    {
        std::lock_guard<std::mutex> guard(registry.mutex);
        BlockHeader* header = LiveBlock(registry, block);
        if (header == nullptr) return block;
        registry.lockedCount -= header->locks;
        registry.live.erase(header);
    }
    std::free(block);
    return nullptr;
}

extern "C" SIZE_T GlobalSize(HGLOBAL block) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    BlockHeader* header = LiveBlock(registry, block);
    return header == nullptr ? 0 : header->bytes;
}

#if defined(TESSERIN_MEMORY_TEST_MODE)

namespace FakeMemory {

void Reset() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    for (BlockHeader* header : registry.live) std::free(header);
    registry.live.clear();
    registry.lockedCount = 0;
    registry.allocationCount = 0;
    registry.injectedCount = 0;
    registry.misuseCount = 0;
    registry.failNumber = 0;
    registry.failFromNumber = false;
    registry.failAbove = static_cast<std::size_t>(-1);
}

void FailAllocationNumber(int n) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    registry.failNumber = registry.allocationCount + n;
    registry.failFromNumber = false;
}

void FailAllocationsFrom(int n) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    registry.failNumber = registry.allocationCount + n;
    registry.failFromNumber = true;
}

void FailAllocationsAbove(std::size_t bytes) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    registry.failAbove = bytes;
}

int LiveCount() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    return static_cast<int>(registry.live.size());
}

int LockedCount() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    return registry.lockedCount;
}

int InjectedCount() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    return registry.injectedCount;
}

int AllocationCount() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    return registry.allocationCount;
}

int MisuseCount() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    return registry.misuseCount;
}

}  // namespace FakeMemory

#endif  // TESSERIN_MEMORY_TEST_MODE
