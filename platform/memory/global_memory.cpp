// Linux stand-in for the Windows global-memory calls. A handle names a heap
// block that starts with its own bookkeeping; the caller's bytes follow it.
// Live blocks are kept in sets, sharded by address, so that a stale handle is
// caught instead of followed without every call of every thread waiting on
// one lock.
//
// Built twice: the shipped library, and with TESSERIN_MEMORY_TEST_MODE the
// test build that adds the controls of memory_test_mode.h (fault injection,
// counters, and a Reset that frees every block in the process), which must
// never be in a library that a server loads.
#include "global_memory.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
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

// The live blocks, spread over shards by address: requests on many threads
// allocate, lock and free their own blocks at once, and one process-wide set
// behind one mutex would have them wait for each other on every call. A
// block's shard guards its entry and its lock count. With this many shards
// the few blocks each request holds rarely share one.
constexpr std::size_t ShardCount = 1024;

struct alignas(64) Shard {
    std::mutex mutex;
    std::unordered_set<BlockHeader*> live;
};

struct Registry {
    Shard shards[ShardCount];
    std::atomic<int> lockedCount{0};
    std::atomic<int> allocationCount{0};
    std::atomic<int> injectedCount{0};
    std::atomic<int> misuseCount{0};
    std::atomic<int> failNumber{0};  // 0: none
    std::atomic<bool> failFromNumber{false};
    std::atomic<std::size_t> failAbove{static_cast<std::size_t>(-1)};
};

// Made when the library loads and destroyed when it unloads. The libraries
// that use blocks depend on this one, so they are unloaded, and their static
// objects destroyed, before it is.
Registry processRegistry;

Registry& TheRegistry() { return processRegistry; }

Shard& ShardOf(Registry& registry, const void* block) {
    // Blocks are malloc-aligned, so the low bits say nothing; a multiplicative
    // hash spreads neighbouring blocks over the shards.
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(block) >> 4;
    const std::uintptr_t mixed = address * static_cast<std::uintptr_t>(0x9E3779B97F4A7C15ull);
    return registry.shards[(mixed >> 32) % ShardCount];
}

// The block's header when it is live; the caller holds the block's shard.
BlockHeader* LiveBlock(Registry& registry, Shard& shard, HGLOBAL block) {
    auto* header = static_cast<BlockHeader*>(block);
    if (block == nullptr || shard.live.count(header) == 0) {
        ++registry.misuseCount;
        return nullptr;
    }
    return header;
}

// The counters only the test build reads. They are not kept by the shipped
// library: each would be one more line of memory that every block call of
// every thread writes.
void CountLock(Registry& registry, int change) {
#if defined(TESSERIN_MEMORY_TEST_MODE)
    registry.lockedCount += change;
#else
    (void)registry;
    (void)change;
#endif
}

int CountAllocation(Registry& registry) {
#if defined(TESSERIN_MEMORY_TEST_MODE)
    return ++registry.allocationCount;
#else
    (void)registry;
    return 0;
#endif
}

bool ShouldFail(Registry& registry, int number, std::size_t bytes) {
#if defined(TESSERIN_MEMORY_TEST_MODE)
    if (bytes > registry.failAbove.load()) return true;
    const int failNumber = registry.failNumber.load();
    if (failNumber == 0) return false;
    return registry.failFromNumber.load() ? number >= failNumber : number == failNumber;
#else
    (void)registry;
    (void)number;
    (void)bytes;
    return false;
#endif
}

}  // namespace

extern "C" HGLOBAL GlobalAlloc(unsigned int /*flags*/, SIZE_T bytes) {
    Registry& registry = TheRegistry();
    const int number = CountAllocation(registry);
    if (ShouldFail(registry, number, bytes)) {
        ++registry.injectedCount;
        return nullptr;
    }
    if (bytes > static_cast<std::size_t>(-1) - PayloadOffset) return nullptr;
    void* raw = std::malloc(PayloadOffset + (bytes == 0 ? 1 : bytes));
    if (raw == nullptr) return nullptr;
    auto* header = static_cast<BlockHeader*>(raw);
    header->bytes = bytes;
    header->locks = 0;
    Shard& shard = ShardOf(registry, header);
    std::lock_guard<std::mutex> guard(shard.mutex);
    try {
        shard.live.insert(header);
    } catch (...) {
        std::free(raw);
        return nullptr;
    }
    return header;
}

extern "C" LPVOID GlobalLock(HGLOBAL block) {
    Registry& registry = TheRegistry();
    Shard& shard = ShardOf(registry, block);
    std::lock_guard<std::mutex> guard(shard.mutex);
    BlockHeader* header = LiveBlock(registry, shard, block);
    if (header == nullptr) return nullptr;
    ++header->locks;
    CountLock(registry, 1);
    return header->payload;
}

extern "C" BOOL GlobalUnlock(HGLOBAL block) {
    Registry& registry = TheRegistry();
    Shard& shard = ShardOf(registry, block);
    std::lock_guard<std::mutex> guard(shard.mutex);
    BlockHeader* header = LiveBlock(registry, shard, block);
    if (header == nullptr) return 0;
    if (header->locks == 0) {
        ++registry.misuseCount;
        return 0;
    }
    --header->locks;
    CountLock(registry, -1);
    return header->locks > 0 ? 1 : 0;
}

extern "C" HGLOBAL GlobalFree(HGLOBAL block) {
    if (block == nullptr) return nullptr;
    Registry& registry = TheRegistry();
    Shard& shard = ShardOf(registry, block);
    {
        std::lock_guard<std::mutex> guard(shard.mutex);
        BlockHeader* header = LiveBlock(registry, shard, block);
        if (header == nullptr) return block;
        CountLock(registry, -header->locks);
        shard.live.erase(header);
    }
    std::free(block);
    return nullptr;
}

extern "C" SIZE_T GlobalSize(HGLOBAL block) {
    Registry& registry = TheRegistry();
    Shard& shard = ShardOf(registry, block);
    std::lock_guard<std::mutex> guard(shard.mutex);
    BlockHeader* header = LiveBlock(registry, shard, block);
    return header == nullptr ? 0 : header->bytes;
}

#if defined(TESSERIN_MEMORY_TEST_MODE)

namespace FakeMemory {

void Reset() {
    Registry& registry = TheRegistry();
    for (Shard& shard : registry.shards) {
        std::lock_guard<std::mutex> guard(shard.mutex);
        for (BlockHeader* header : shard.live) std::free(header);
        shard.live.clear();
    }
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
    registry.failFromNumber = false;
    registry.failNumber = registry.allocationCount.load() + n;
}

void FailAllocationsFrom(int n) {
    Registry& registry = TheRegistry();
    registry.failFromNumber = true;
    registry.failNumber = registry.allocationCount.load() + n;
}

void FailAllocationsAbove(std::size_t bytes) { TheRegistry().failAbove = bytes; }

int LiveCount() {
    Registry& registry = TheRegistry();
    std::size_t live = 0;
    for (Shard& shard : registry.shards) {
        std::lock_guard<std::mutex> guard(shard.mutex);
        live += shard.live.size();
    }
    return static_cast<int>(live);
}

int LockedCount() { return TheRegistry().lockedCount.load(); }

int InjectedCount() { return TheRegistry().injectedCount.load(); }

int AllocationCount() { return TheRegistry().allocationCount.load(); }

int MisuseCount() { return TheRegistry().misuseCount.load(); }

}  // namespace FakeMemory

#endif  // TESSERIN_MEMORY_TEST_MODE
