// Publishing a new file with its file calls failing: a good publication
// first counts the calls; then it runs once for each of them with that call
// failing (transient) and with it and every later one failing
// (persistent), and once more past the last, which must see no failure and
// publish. Either way, unnamed file and temporary name alike, a publication
// either reports success with the whole file at its path, or reports failure
// with the failed call's errno and nothing at the path; and it leaves no
// descriptor open and no temporary file behind.
//
// The one thing a failure may leave is a temporary that the publication
// created and then could not lock or recognise as its own: another writer
// may already be removing it as stale, so it is not removed, and stays
// unlocked until the next publication of its target removes it.
#include "publish_new_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fake_publish_file_calls.h"
#include "publish_ways.h"
#include "temp_dir.h"

namespace {

struct Mode {
    const char* name;
    void (*fail)(int n);
};

const Mode Modes[] = {{"the call alone fails", FakePublishFileCalls::FailCallNumber},
                      {"every call from it on fails", FakePublishFileCalls::FailCallsFrom}};

// Calls whose failure the publication cannot get past.
const char* const FatalCalls[] = {"Write", "DuplicateCloseOnExec", "LinkFollowing", "Link"};
// Calls whose failure alone it gets past: a stale temporary not removed, or
// the next slot for its own.
const char* const SurvivableCalls[] = {"Fstat", "Lstat", "Flock"};

bool Among(const std::vector<std::string>& failed, const char* const (&names)[4]) {
    return std::any_of(failed.begin(), failed.end(), [&names](const std::string& call) {
        return std::find(std::begin(names), std::end(names), call) != std::end(names);
    });
}

bool OnlyAmong(const std::vector<std::string>& failed, const char* const (&names)[3]) {
    return std::all_of(failed.begin(), failed.end(), [&names](const std::string& call) {
        return std::find(std::begin(names), std::end(names), call) != std::end(names);
    });
}

int OpenDescriptorCount() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

class PublishNewFileFaultTest : public ::testing::Test {
protected:
    void SetUp() override { FakePublishFileCalls::Reset(); }

    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory_.Path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Every name in the directory but the target's.
    std::vector<std::string> LeftOver() const {
        std::vector<std::string> names = Entries();
        names.erase(std::remove(names.begin(), names.end(), "view.jpg"), names.end());
        return names;
    }

    CTempDir directory_;
};

TEST_F(PublishNewFileFaultTest, EveryFailingCallPublishesWholeOrNothingAndLeavesNothingBehind) {
    const std::string path = directory_.Path() + "view.jpg";
    const std::string bytes(70000, 'j');
    const auto data = reinterpret_cast<const unsigned char*>(bytes.data());
    const int descriptors = OpenDescriptorCount();
    for (const Way& way : Ways) {
        SCOPED_TRACE(way.name);
        std::filesystem::remove(path);
        FakePublishFileCalls::Reset();
        ASSERT_EQ(1, way.write(path.c_str(), data, bytes.size()));
        const int callCount = FakePublishFileCalls::FallibleCallCount();
        ASSERT_GT(callCount, 0);

        for (const Mode& mode : Modes) {
            SCOPED_TRACE(mode.name);
            for (int failAt = 1; failAt <= callCount + 1; ++failAt) {
                SCOPED_TRACE("call " + std::to_string(failAt));
                std::filesystem::remove(path);
                FakePublishFileCalls::Reset();
                mode.fail(failAt);
                errno = 0;
                const int published = way.write(path.c_str(), data, bytes.size());
                const int error = errno;
                const std::vector<std::string> failed = FakePublishFileCalls::FailedCalls();
                SCOPED_TRACE("failed: " + ::testing::PrintToString(failed));
                FakePublishFileCalls::Reset();

                EXPECT_EQ(descriptors, OpenDescriptorCount()) << "descriptor left open";
                if (failAt > callCount) {
                    EXPECT_TRUE(failed.empty());
                    EXPECT_EQ(1, published);
                } else {
                    ASSERT_FALSE(failed.empty());
                }
                if (published == 1) {
                    EXPECT_FALSE(Among(failed, FatalCalls)) << "a failure reported as success";
                    EXPECT_EQ(bytes, Read(path)) << "the file is not whole";
                } else {
                    EXPECT_EQ(EIO, error) << "not the failed call's errno";
                    EXPECT_FALSE(std::filesystem::exists(path)) << "something at the path";
                }
                if (failed.size() == 1 && OnlyAmong(failed, SurvivableCalls)) {
                    EXPECT_EQ(1, published);
                }

                std::vector<std::string> leftOver = LeftOver();
                if (leftOver.empty()) continue;
                // A temporary the publication could not claim: unlocked, and
                // removed by the next publication of the target.
                EXPECT_TRUE(OnlyAmong({failed.front()}, SurvivableCalls)) << "left behind";
                for (const std::string& name : leftOver) {
                    const std::string temporary = directory_.Path() + name;
                    const int fd = open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
                    ASSERT_GE(fd, 0) << name;
                    EXPECT_EQ(0, flock(fd, LOCK_EX | LOCK_NB)) << name << " is locked";
                    close(fd);
                }
                std::filesystem::remove(path);
                EXPECT_EQ(1, PublishNewFileThroughTemporaryName(path.c_str(), data, bytes.size()));
                EXPECT_TRUE(LeftOver().empty()) << ::testing::PrintToString(LeftOver());
            }
        }
    }
}

}  // namespace
