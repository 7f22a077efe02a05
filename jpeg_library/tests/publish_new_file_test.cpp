// Publishing a new file: the bytes arrive whole, an existing name is never
// replaced, nothing else is left in the directory, and of two writers racing
// for one name exactly one wins. Run for the unnamed-file way and for the
// fallback through a temporary name alike.
#include "publish_new_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "file_hazards.h"
#include "publish_ways.h"
#include "temp_dir.h"

namespace {

// Runs publication against a real directory and checks three things: the returned 1 or 0, the file
// read back, and a listing of the whole directory. Most tests loop over Ways, so both writers meet
// the same expectations; the two about leftover temporaries call the temporary-name writer
// directly. The ways share one directory within a test, so names must differ between ways or be
// removed before the next pass.
class PublishNewFileTest : public ::testing::Test {
protected:

    // Hidden names are listed too, so a leftover temporary starting with a dot counts. The order
    // is unspecified: sort before comparing more than one name.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory_.Path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
    // A file that cannot be opened reads as an empty string, so compare against non-empty text.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Points into text without copying; a temporary such as Bytes("x") lasts until the end of the
    // full expression, which covers the call.
    static const unsigned char* Bytes(const std::string& text) {
        return reinterpret_cast<const unsigned char*>(text.data());
    }

    CTempDir directory_;
};

TEST_F(PublishNewFileTest, WritesOnceAndNeverReplaces) {
    for (const Way& way : Ways) {
        SCOPED_TRACE(way.name);
        const std::string path = directory_.Path() + way.name + ".jpg";
        const std::string first(100000, 'a');
        const std::string second = "second";
        EXPECT_EQ(1, way.write(path.c_str(), Bytes(first), first.size()));
        EXPECT_EQ(0, way.write(path.c_str(), Bytes(second), second.size()));
        EXPECT_EQ(first, Read(path));
    }
    // Each way published under its own name, hence two entries.
    EXPECT_EQ(2u, Entries().size()) << "only the two published files";
}

TEST_F(PublishNewFileTest, MissingDirectoryOrNameWritesNothing) {
    for (const Way& way : Ways) {
        SCOPED_TRACE(way.name);
        const std::string missing = directory_.Path() + "no/such/dir/x.jpg";
        EXPECT_EQ(0, way.write(missing.c_str(), Bytes("x"), 1));
        // The path ends in its separator, so no file name follows it.
        const std::string noName = directory_.Path();
        EXPECT_EQ(0, way.write(noName.c_str(), Bytes("x"), 1));
    }
    EXPECT_TRUE(Entries().empty());
}

TEST_F(PublishNewFileTest, FailureLeavesTheCauseInErrno) {
    const std::string taken = directory_.Path() + "taken.jpg";
    std::ofstream(taken) << "keep";
    struct Case { std::string path; int error; };
    const Case cases[] = {
        {taken, EEXIST},
        {directory_.Path() + "no/such/dir/x.jpg", ENOENT},
        {"", ENOENT},
        {directory_.Path(), EISDIR},
        {directory_.Path() + std::string(300, 'n') + ".jpg", ENAMETOOLONG},
    };
    for (const Way& way : Ways) {
        SCOPED_TRACE(way.name);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path);
            // Successful calls need not clear errno, so a value left by the previous case could
            // otherwise pass for this one.
            errno = 0;
            EXPECT_EQ(0, way.write(c.path.c_str(), Bytes("x"), 1));
            EXPECT_EQ(c.error, errno);
        }
        // A folder the writer may not write to.
        const std::string closed = directory_.Path() + "closed";
        mkdir(closed.c_str(), 0755);
        // Gives other users search permission on the parent, so that the refusal comes from the
        // closed folder itself. Root ignores these permission bits, hence the check without
        // privilege.
        chmod(directory_.Path().c_str(), 0755);
        EXPECT_TRUE(hazards::HoldsWithoutPrivilege([&] {
            errno = 0;
            return way.write((closed + "/x.jpg").c_str(), Bytes("x"), 1) == 0 && errno == EACCES;
        }));
        // Lets the next way make the folder again. A folder that is not empty would stay and show
        // up in the final listing.
        rmdir(closed.c_str());
    }
    EXPECT_EQ(std::vector<std::string>{"taken.jpg"}, Entries());
}

TEST_F(PublishNewFileTest, KilledWriterLeavesANamedTemporaryThatTheNextPublicationRemoves) {
    // A writer killed in mid-write: the file size limit stops the child's
    // first write past 10 bytes with SIGXFSZ, which ends it. (The unnamed
    // way makes no temporary and looks for none.)
    const std::string path = directory_.Path() + "view.jpg";
    // The child inherits a copy of unflushed stdio buffers, which could then be printed twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit noCore{0, 0};
        const rlimit tenBytes{10, 10};
        // SIGXFSZ dumps core by default; a zero limit prevents the core file.
        setrlimit(RLIMIT_CORE, &noCore);
        setrlimit(RLIMIT_FSIZE, &tenBytes);
        const std::string bytes(100, 'k');
        PublishNewFileThroughTemporaryName(path.c_str(), Bytes(bytes), bytes.size());
        // Reached only if the signal did not come, which the WIFSIGNALED check then reports. _exit
        // skips destructors and the test runner's own exit work in the child.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    const std::vector<std::string> left = Entries();
    ASSERT_EQ(1u, left.size());
    // rfind with position 0 tests for a prefix only; what follows the last dot is left open.
    EXPECT_EQ(0u, left[0].rfind(".view.jpg.tesserin-tmp.", 0)) << left[0];

    const std::string bytes = "picture";
    EXPECT_EQ(1, PublishNewFileThroughTemporaryName(path.c_str(), Bytes(bytes), bytes.size()));
    EXPECT_EQ(std::vector<std::string>{"view.jpg"}, Entries());
    EXPECT_EQ(bytes, Read(path));
    unlink(path.c_str());
}

TEST_F(PublishNewFileTest, OnlyTheTargetsStaleTemporariesAreRemoved) {
    const std::string temporary = directory_.Path() + ".view.jpg.tesserin-tmp.";
    for (const char* slot : {"0", "1", "3"}) std::ofstream(temporary + slot) << "left";
    // Opening a FIFO can block until its other end is opened, so a cleanup that opens each slot
    // carelessly would hang here.
    hazards::MakeFifo(temporary + "2");
    std::ofstream(directory_.Path() + ".other.jpg.tesserin-tmp.0") << "left";
    // Slot 1 is in use: its writer holds the lock.
    const int inUse = open((temporary + "1").c_str(), O_RDONLY);
    ASSERT_EQ(0, flock(inUse, LOCK_EX | LOCK_NB));

    const std::string path = directory_.Path() + "view.jpg";
    int result = 0;
    EXPECT_TRUE(hazards::ReturnsWithoutWaiting(
        [&] { result = PublishNewFileThroughTemporaryName(path.c_str(), Bytes("x"), 1); },
        hazards::FifoRelease(temporary + "2")));
    EXPECT_EQ(1, result);
    std::vector<std::string> entries = Entries();
    std::sort(entries.begin(), entries.end());
    // Slots 0 and 3 are gone, the locked slot 1 and the FIFO in slot 2 remain, and so does the
    // other target's file. Slot 3 shows that cleaning goes on past slots it must keep.
    EXPECT_EQ((std::vector<std::string>{".other.jpg.tesserin-tmp.0", ".view.jpg.tesserin-tmp.1",
                                        ".view.jpg.tesserin-tmp.2", "view.jpg"}),
              entries);
    close(inUse);
    for (const std::string& entry : entries) unlink((directory_.Path() + entry).c_str());
}

TEST_F(PublishNewFileTest, OfTwoRacingWritersExactlyOneWins) {
    for (const Way& way : Ways) {
        SCOPED_TRACE(way.name);
        for (int round = 0; round < 20; ++round) {
            const std::string path = directory_.Path() + "race.jpg";
            // Different letters and lengths make a mixed or cut-off file unequal to both texts.
            const std::string texts[2] = {std::string(50000, 'x'), std::string(70000, 'y')};
            int results[2] = {0, 0};
            auto writeText = [&](int which) {
                results[which] = way.write(path.c_str(), Bytes(texts[which]), texts[which].size());
            };
            std::thread first(writeText, 0);
            std::thread second(writeText, 1);
            first.join();
            second.join();
            // Must hold before the next line, which uses the results to pick the winner's text:
            // results of 0 and 1 select texts[1].
            ASSERT_EQ(1, results[0] + results[1]);
            EXPECT_EQ(texts[results[0] == 1 ? 0 : 1], Read(path));
            EXPECT_EQ(1u, Entries().size()) << "a temporary is left";
            // Frees the name; otherwise both writers would get 0 in the next round.
            unlink(path.c_str());
        }
    }
}

}  // namespace
