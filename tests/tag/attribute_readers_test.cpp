// The attribute readers: the C library's atof and atoi rules as the tag reads
// numbers, and the report of an absent required attribute.
#include "attribute_readers.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "request_test.h"

namespace {

// Runs the tag's text-to-number parsers over tables of inputs, then the attribute readers over a
// CTestRequest holding just the attributes a case needs. The parsers never report bad text: they
// return the value of the longest usable prefix, or 0 without one. The readers add the question of
// presence, which ends in a host exception or a default.
TEST(ParseDecimal, ReadsTheLongestDecimalPrefix) {
    struct Case { const char* text; double value; };
    const Case cases[] = {
        {"47.6062", 47.6062},   {"  -122.25", -122.25}, {"\t\n+3.5", 3.5},
        {"12abc", 12.0},        {"1.5e2x", 150.0},      {"1.5e", 1.5},
        {"1.5e+", 1.5},         {".5", 0.5},            {"-.5", -0.5},
        {"7.", 7.0},            {"", 0.0},              {"abc", 0.0},
        {".", 0.0},             {"-", 0.0},             {"e5", 0.0},
        {"0x1A", 0.0},          {"inf", 0.0},           {"nan", 0.0},
        {"  1 2", 1.0},         {"1,5", 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Compared exactly, so the parser must round to the same double as the compiler does for
        // the literal. An exponent counts only with digits: "1.5e2x" gives 150, while "1.5e+"
        // falls back to 1.5.
        EXPECT_EQ(c.value, ParseDecimal(c.text));
    }
}

TEST(ParseDecimal, OverflowGivesInfinityAsAtofDoes) {
    EXPECT_EQ(std::numeric_limits<double>::infinity(), ParseDecimal("1e999"));
    EXPECT_EQ(-std::numeric_limits<double>::infinity(), ParseDecimal("-1e999"));
}

// Out-of-range text clamps instead of wrapping: 2147483648, one past the maximum, gives
// 2147483647. Length alone is no overflow, since leading zeros still give 250.
TEST(ParseInteger, ReadsSignAndDigitsAndSaturates) {
    struct Case { const char* text; std::int32_t value; };
    const Case cases[] = {
        {"200", 200},
        {"   200", 200},
        {"50.9", 50},
        {"200px", 200},
        {"-50", -50},
        {"+75", 75},
        {"", 0},
        {"abc", 0},
        {"- 5", 0},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"99999999999999999999", 2147483647},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"-99999999999999999999", std::numeric_limits<std::int32_t>::min()},
        {"0000000000000000000000250", 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.value, ParseInteger(c.text));
    }
}

TEST(ReadRequiredString, GivesTheHostsOwnText) {
    CTestRequest request{{"dir", "North"}};
    const char* text = ReadRequiredString(request, "DIR");
    EXPECT_STREQ("North", text);
    // EXPECT_EQ on two char pointers compares addresses, where EXPECT_STREQ above compares
    // characters.
    EXPECT_EQ(request.GetAttribute("DIR"), text);  // not a copy
}

TEST(ReadRequiredString, AbsentAttributeRaisesTheHostsException) {
    CTestRequest request;
    try {
        ReadRequiredString(request, "FILENAME");
        FAIL() << "no exception";
    } catch (CCFXException* exception) {
        EXPECT_STREQ("Error occurred in CFX_TESSERIN tag", exception->GetError());
        EXPECT_STREQ("Missing required FILENAME parameter", exception->GetDiagnostics());
        // The exception is thrown as a pointer, so whoever catches it must delete it.
        delete exception;
    }
}

// Presence decides, not content: the empty WIDTH is parsed to 0 and does not fall back to 250.
TEST(ReadOptionalInt, AbsentGivesTheDefaultPresentIsParsed) {
    CTestRequest request{{"WIDTH", ""}};
    EXPECT_EQ(250, ReadOptionalInt(request, "HEIGHT", 250));
    EXPECT_EQ(0, ReadOptionalInt(request, "WIDTH", 250));
}

// The request of the core's tests: an operation the tag has no use for fails
// the test that called it, and still raises as in the hosts.
TEST(TestRequest, OperationTheTagHasNoUseForFailsTheTestAndRaises) {
    // Passes only if the block records exactly one non-fatal failure containing the text below, so
    // a missing exception or a wrong error text adds a second one and fails the test.
    EXPECT_NONFATAL_FAILURE(
        {
            CTestRequest request;
            try {
                request.GetQuery();
                ADD_FAILURE() << "no exception";
            } catch (CCFXException* exception) {
                EXPECT_STREQ("GetQuery is not offered by this host", exception->GetError());
                delete exception;
            }
        },
        "the tag called GetQuery");
}

}  // namespace
