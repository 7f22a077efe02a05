// The fixture of tests that run the core over the test doubles: every double
// starts empty, the log file exists, and after each test no block is left
// allocated or locked, no handle was misused and the chart library was asked
// for no more tiles than its chart has. Their request is
// CTestRequest.
#ifndef TESSERIN_TESTS_SUPPORT_REQUEST_TEST_H
#define TESSERIN_TESTS_SUPPORT_REQUEST_TEST_H

#include <gtest/gtest.h>

#include "fake_jpeg5.h"
#include "fake_log_file.h"
#include "fake_planimo.h"
#include "memory_test_mode.h"
#include "table_request.h"

// The table-backed request, where a call of any operation that the tag has no
// use for also fails the test that made it (the call still raises the host's
// exception, as in the hosts).
class CTestRequest : public CTableRequest {
public:
    using CTableRequest::CTableRequest;

protected:
    void OnUnofferedCall(const char* operation) override {
        ADD_FAILURE() << "the tag called " << operation << ", which it has no use for";
    }
};

class CRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeMemory::Reset();
        FakeChart::Reset();
        FakeLogFile::Reset();
        FakeLogFile::CreateFile();
        FakeJpeg::Reset();
    }

    void TearDown() override {
        ExpectNoBlocksHeld();
        EXPECT_EQ(0, FakeChart::MisuseCount())
            << "tiles past the chart's budget, or a chart used while not open";
    }

    static void ExpectNoBlocksHeld() {
        EXPECT_EQ(0, FakeMemory::LockedCount()) << "blocks left locked";
        EXPECT_EQ(0, FakeMemory::LiveCount()) << "blocks leaked";
        EXPECT_EQ(0, FakeMemory::MisuseCount()) << "stale or double-freed handles";
    }
};

#endif  // TESSERIN_TESTS_SUPPORT_REQUEST_TEST_H
