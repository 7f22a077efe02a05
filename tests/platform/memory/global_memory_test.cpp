// The memory layer's blocks and its test mode: what the core relies on
// (uncleared blocks of the asked size, lock to a pointer, free once) and what
// the tests rely on (counts and injected failures).
#include "global_memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "memory_test_mode.h"

namespace {

// Each test calls the global memory functions and then reads FakeMemory's counters to see what the
// calls did. Those counters and any armed failure are shared by all tests in the process, so the
// fixture resets them on both sides of a test. A block left allocated or a failure left armed
// therefore cannot change the next test's counts.
class GlobalMemory : public ::testing::Test {
protected:
    void SetUp() override { FakeMemory::Reset(); }
    void TearDown() override { FakeMemory::Reset(); }
};

TEST_F(GlobalMemory, BlockKeepsItsBytesAndSizeUntilFreed) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 100);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(100u, GlobalSize(block));
    auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
    ASSERT_NE(nullptr, bytes);
    std::memset(bytes, 0xAB, 100);
    EXPECT_EQ(0, GlobalUnlock(block));
    // The block is locked afresh because a pointer to a moveable block is only good while a lock
    // is held. Offset 99 is the last of the 100 bytes, so a block cut short would show here.
    const auto* again = static_cast<unsigned char*>(GlobalLock(block));
    EXPECT_EQ(0xAB, again[99]);
    GlobalUnlock(block);
    EXPECT_EQ(1, FakeMemory::LiveCount());
    // GlobalFree returns null on success and the handle itself on failure.
    EXPECT_EQ(nullptr, GlobalFree(block));
    EXPECT_EQ(0, FakeMemory::LiveCount());
    EXPECT_EQ(0, FakeMemory::MisuseCount());
}

TEST_F(GlobalMemory, CountsLocksUntilEachIsReleased) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 8);
    GlobalLock(block);
    GlobalLock(block);
    EXPECT_EQ(2, FakeMemory::LockedCount());
    EXPECT_NE(0, GlobalUnlock(block));  // one lock remains
    EXPECT_EQ(0, GlobalUnlock(block));
    EXPECT_EQ(0, FakeMemory::LockedCount());
    EXPECT_EQ(0, GlobalUnlock(block));  // nothing left to unlock
    // The last two unlocks both return 0, so only this count tells the surplus one from the one
    // that released the final lock.
    EXPECT_EQ(1, FakeMemory::MisuseCount());
    GlobalFree(block);
}

TEST_F(GlobalMemory, StaleAndNullHandlesAreRefusedAndCounted) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 8);
    GlobalFree(block);
    EXPECT_EQ(block, GlobalFree(block));
    EXPECT_EQ(nullptr, GlobalLock(block));
    EXPECT_EQ(0u, GlobalSize(block));
    EXPECT_EQ(nullptr, GlobalFree(nullptr));
    EXPECT_EQ(nullptr, GlobalLock(nullptr));
    // The four are the second free, the lock and the size query on the freed handle, and the lock
    // of null.
    EXPECT_EQ(4, FakeMemory::MisuseCount());  // freeing null is no misuse
}

TEST_F(GlobalMemory, FailsTheChosenAllocations) {
    struct Case {
        const char* what;
        void (*arm)();
        bool fails[4];  // outcome of four allocations of 10, 20, 30, 40 bytes
    };
    const Case cases[] = {
        {"none", [] {}, {false, false, false, false}},
        {"second only", [] { FakeMemory::FailAllocationNumber(2); }, {false, true, false, false}},
        {"from the third", [] { FakeMemory::FailAllocationsFrom(3); }, {false, false, true, true}},
        {"above 25 bytes", [] { FakeMemory::FailAllocationsAbove(25); }, {false, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts the allocation numbering again, so that "second" means this case's second, and
        // frees the blocks the previous case left live.
        FakeMemory::Reset();
        c.arm();
        int failed = 0;
        for (int i = 0; i < 4; ++i) {
            HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(10 * (i + 1)));
            EXPECT_EQ(c.fails[i], block == nullptr) << "allocation " << i + 1;
            failed += block == nullptr ? 1 : 0;
        }
        EXPECT_EQ(failed, FakeMemory::InjectedCount());
        // Nothing is freed in the loop, so live blocks are the successes: with the 25 byte limit,
        // 10 and 20 succeed, 30 and 40 fail, and 2 remain.
        EXPECT_EQ(4 - failed, FakeMemory::LiveCount());
        // Refused allocations are numbered too, hence 4 in every case.
        EXPECT_EQ(4, FakeMemory::AllocationCount());
    }
}

TEST_F(GlobalMemory, ResetFreesEveryLiveBlock) {
    // One block is left locked and one unlocked, so the reset has to clear both kinds.
    GlobalLock(GlobalAlloc(GMEM_MOVEABLE, 8));
    GlobalAlloc(GMEM_MOVEABLE, 8);
    FakeMemory::Reset();
    EXPECT_EQ(0, FakeMemory::LiveCount());
    EXPECT_EQ(0, FakeMemory::LockedCount());
}

}  // namespace
