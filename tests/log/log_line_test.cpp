// The diagnostic log over the real file calls: it appends only to a file that
// exists, byte for byte, and lines written at the same time arrive whole.
#include "log_line.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace {

// Drives AppendLogLine against a real file named by path_ in the fixture's temporary directory.
// GoogleTest builds a new fixture for each test, so the file is absent until Create makes it,
// which is what the first test relies on. The other tests create the file, append to it and read
// it back in binary mode through Contents, so line endings are compared as stored. The last test
// appends from several threads and then counts the lines.
class LogLineFile : public ::testing::Test {
protected:
    void SetUp() override { path_ = directory_.Path("quillet.log"); }
    void Create(const std::string& contents) {
        // Opening for output truncates, so a second Create starts the file afresh. The temporary
        // stream closes at the end of the statement, so the bytes are in the file before
        // AppendLogLine runs.
        std::ofstream(path_, std::ios::binary) << contents;
    }
    std::string Contents() const {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Exists() const {
        struct stat info;
        return stat(path_.c_str(), &info) == 0;
    }

    CTempDir directory_;
    std::string path_;
};

TEST_F(LogLineFile, WithoutTheFileNothingIsCreated) {
    AppendLogLine(path_.c_str(), "Cannot open file");
    EXPECT_FALSE(Exists());
}

TEST_F(LogLineFile, AppendsTheTextAndOneLineFeed) {
    struct Case { const char* before; const char* text; const char* after; };
    // The text is not moved to a new line when the file lacks a final line feed: "abc" plus ""
    // gives "abc\n", and "old\r\nlines" is continued in place.
    const Case cases[] = {
        {"", "Cannot open file", "Cannot open file\n"},
        {"old\r\nlines", "=> Save: 'a.jpg'", "old\r\nlines=> Save: 'a.jpg'\n"},
        {"abc", "", "abc\n"},
        {"", "two\nlines", "two\nlines\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Create(c.before);
        AppendLogLine(path_.c_str(), c.text);
        EXPECT_EQ(c.after, Contents());
    }
}

TEST_F(LogLineFile, LongLinesArriveWhole) {
    Create("");
    const std::string text(5000, 'x');
    AppendLogLine(path_.c_str(), text.c_str());
    EXPECT_EQ(text + "\n", Contents());
}

TEST_F(LogLineFile, LinesFromManyThreadsNeverOverwriteOrSplit) {
    Create("");
    const int threadCount = 8;
    const int linesEach = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([this, t] {
            for (int i = 0; i < linesEach; ++i) {
                // Lengths vary so that a split or overlap would show.
                const std::string text = "thread " + std::to_string(t) + " line " +
                                         std::to_string(i) + " " + std::string(static_cast<std::size_t>(i % 97), static_cast<char>('a' + t));
                AppendLogLine(path_.c_str(), text.c_str());
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::map<std::string, int> seen;
    std::istringstream lines(Contents());
    std::string line;
    while (std::getline(lines, line)) ++seen[line];
    // No two texts are equal, so 8 * 300 gives 2400 keys. This comes before the lookups below,
    // since seen[text] inserts a zero entry for a missing line.
    EXPECT_EQ(static_cast<std::size_t>(threadCount * linesEach), seen.size());
    for (int t = 0; t < threadCount; ++t) {
        for (int i = 0; i < linesEach; ++i) {
            const std::string text = "thread " + std::to_string(t) + " line " +
                                     std::to_string(i) + " " + std::string(static_cast<std::size_t>(i % 97), static_cast<char>('a' + t));
            EXPECT_EQ(1, seen[text]) << text;
        }
    }
}

}  // namespace
