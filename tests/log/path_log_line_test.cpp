// Log lines that quote a path, over the in-memory log file: the quoted texts
// cannot start a line of their own, and plain paths read as they are.
#include "path_log_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_log_file.h"

namespace {

class PathLogLine : public ::testing::Test {
protected:
    void SetUp() override {
        FakeLogFile::Reset();
        FakeLogFile::CreateFile();
    }
};

TEST_F(PathLogLine, QuotedTextsHaveTheirControlBytesAndBackslashesEscaped) {
    struct Case { std::string path; std::string quoted; };
    const Case cases[] = {
        {"/srv/charts/a b/mark.bmp", "/srv/charts/a b/mark.bmp"},
        {"/out/x.jpg'\n<= Save: '/etc/passwd", "/out/x.jpg'\\n<= Save: '/etc/passwd"},
        {"C:\\charts\\mark.bmp", "C:\\\\charts\\\\mark.bmp"},
        {"a\\nb", "a\\\\nb"},
        {"tab\tcr\rbell\x07" "esc\x1b" "del\x7f", "tab\\tcr\\rbell\\x07esc\\x1bdel\\x7f"},
        // Bytes above 0x7F are no control bytes: UTF-8 and Latin-1 stay.
        {"Z\xC3\xBCrich-\xE9.jpg", "Z\xC3\xBCrich-\xE9.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quoted);
        FakeLogFile::Reset();
        FakeLogFile::CreateFile();
        LogPathLine("=> Save: '%s'", c.path.c_str());
        EXPECT_EQ("=> Save: '" + c.quoted + "'\n", FakeLogFile::Contents());
    }
}

TEST_F(PathLogLine, ReasonLinesEscapeBothTexts) {
    LogPathReasonLine("Error: Save failed: '%s' (%s)", "/out/a\nb.jpg", "No such\rfile");
    EXPECT_EQ("Error: Save failed: '/out/a\\nb.jpg' (No such\\rfile)\n", FakeLogFile::Contents());
}

TEST_F(PathLogLine, LongPathsArriveWholeAndEscaped) {
    const std::string path = std::string(700, 'p') + "\n" + std::string(700, 'q');
    LogPathLine("Error on open of watermark '%s'", path.c_str());
    EXPECT_EQ(std::vector<std::string>{"Error on open of watermark '" + std::string(700, 'p') +
                                       "\\n" + std::string(700, 'q') + "'"},
              FakeLogFile::Lines());
}

}  // namespace
