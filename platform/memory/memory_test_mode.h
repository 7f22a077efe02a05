// Test controls of the memory layer, exported only by its test build
// (tesserin_memory_testmode). That build has the shipped library's file and
// soname, libtesserin_memory.so, in a folder of its own that tests search
// first, so a test that also loads the real chart or JPEG library still has
// one memory layer, with one set of counters, in its process.
//
// Counting is always on. Fault injection is off until a test asks for it:
//  - FailAllocationNumber(n): the n-th allocation after the call fails, once;
//  - FailAllocationsFrom(n): the n-th and every later allocation fail;
//  - FailAllocationsAbove(bytes): every allocation of more bytes fails.
// Reset() frees every live block, clears the counters and ends injection.
#ifndef TESSERIN_PLATFORM_MEMORY_MEMORY_TEST_MODE_H
#define TESSERIN_PLATFORM_MEMORY_MEMORY_TEST_MODE_H

#include <cstddef>

#include "global_memory.h"

namespace FakeMemory {

TESSERIN_MEMORY_API void Reset();
TESSERIN_MEMORY_API void FailAllocationNumber(int n);
TESSERIN_MEMORY_API void FailAllocationsFrom(int n);
TESSERIN_MEMORY_API void FailAllocationsAbove(std::size_t bytes);

// Blocks allocated and not yet freed.
TESSERIN_MEMORY_API int LiveCount();
// Locks taken and not yet released, over all live blocks.
TESSERIN_MEMORY_API int LockedCount();
// Allocations that failed because a test asked for it.
TESSERIN_MEMORY_API int InjectedCount();
// Allocations asked for since the last Reset, failed ones included.
TESSERIN_MEMORY_API int AllocationCount();
// Calls on a handle that is not a live block (double free, stale lock).
TESSERIN_MEMORY_API int MisuseCount();

}  // namespace FakeMemory

#endif  // TESSERIN_PLATFORM_MEMORY_MEMORY_TEST_MODE_H
