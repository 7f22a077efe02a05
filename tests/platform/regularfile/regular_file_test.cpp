// Opening a file that must be regular: what stands under the name decides,
// and nothing under it can make the open or a read wait.
#include "regular_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "file_hazards.h"

namespace {

// Checks what CRegularFile reports for each kind of thing that can stand under a name, and what it
// reads from a plain file. Each test gets a fresh temporary directory from the fixture, fills it
// through Path and Write, and mostly asks OpenAndClose for the result alone. Opens that might wait
// run inside the hazards helpers, together with an action that ends the wait, so that a failure
// does not hang the program.
class RegularFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tesserin-regular-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the string must be writable and holds the
        // real name afterwards.
        ASSERT_NE(nullptr, mkdtemp(pattern.data()));
        directory_ = pattern;
        // Searchable by anyone, so that only a file's own mode refuses it.
        chmod(directory_.c_str(), 0755);
    }
    void TearDown() override {
        std::error_code ignored;
        // With an error code remove_all does not throw, so leftovers do not fail a test.
        std::filesystem::remove_all(directory_, ignored);
    }
    std::string Path(const std::string& name) const { return directory_ + "/" + name; }
    void Write(const std::string& name, const std::string& bytes) const {
        // The temporary stream closes at the end of the statement, so the bytes can be read by the
        // next one.
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }

    std::string directory_;
};

RegularFileOpen OpenAndClose(const std::string& path) {
    CRegularFile file;
    return file.Open(path.c_str());
}

TEST_F(RegularFileTest, RegularFileGivesItsSizeAndBytesAtAnyOffset) {
    Write("mark.bmp", "0123456789");
    CRegularFile file;
    ASSERT_EQ(RegularFileOpen::Opened, file.Open(Path("mark.bmp").c_str()));
    EXPECT_EQ(10u, file.Size());
    char bytes[8] = {};
    EXPECT_EQ(4u, file.ReadAt(3, bytes, 4));
    EXPECT_EQ("3456", std::string(bytes, 4));
    // Past the end: only what is there.
    EXPECT_EQ(2u, file.ReadAt(8, bytes, 8));
    EXPECT_EQ("89", std::string(bytes, 2));
    // An offset past the end gives 0 bytes.
    EXPECT_EQ(0u, file.ReadAt(100, bytes, 8));
}

TEST_F(RegularFileTest, WhatStandsUnderTheNameDecides) {
    Write("plain", "x");
    mkdir(Path("folder").c_str(), 0755);
    symlink(Path("plain").c_str(), Path("link-to-plain").c_str());
    // A link counts as its target, so one that leads nowhere is Missing, like an absent name.
    symlink(Path("nothing").c_str(), Path("dangling").c_str());
    symlink("/dev/null", Path("device").c_str());
    hazards::CBoundSocket socket(Path("socket"));
    ASSERT_TRUE(socket.Bound());
    struct Case { const char* name; RegularFileOpen result; };
    // "plain/below" treats a file as a folder. The system reports that with another error than an
    // absent name, yet the result must be Missing too.
    const Case cases[] = {
        {"plain", RegularFileOpen::Opened},
        {"link-to-plain", RegularFileOpen::Opened},
        {"nothing", RegularFileOpen::Missing},
        {"dangling", RegularFileOpen::Missing},
        {"plain/below", RegularFileOpen::Missing},
        {"folder", RegularFileOpen::NotRegular},
        {"device", RegularFileOpen::NotRegular},
        {"socket", RegularFileOpen::NotRegular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, OpenAndClose(Path(c.name)));
    }
}

TEST_F(RegularFileTest, FifoAndSilentPipeAreRefusedWithoutWaiting) {
    ASSERT_TRUE(hazards::MakeFifo(Path("fifo")));
    // Starts at the wrong answer, so an open that never finishes cannot pass as a refusal.
    RegularFileOpen result = RegularFileOpen::Opened;
    EXPECT_TRUE(hazards::ReturnsWithoutWaiting([&] { result = OpenAndClose(Path("fifo")); },
                                               hazards::FifoRelease(Path("fifo"))));
    EXPECT_EQ(RegularFileOpen::NotRegular, result);

    hazards::CSilentPipeLink pipe(Path("stdin-like"));
    ASSERT_TRUE(pipe.Linked());
    result = RegularFileOpen::Opened;
    EXPECT_TRUE(hazards::ReturnsWithoutWaiting(
        [&] {
            CRegularFile file;
            result = file.Open(Path("stdin-like").c_str());
            char byte;
            // After the refused open a read must return at once as well, though the pipe stays
            // silent.
            file.ReadAt(0, &byte, 1);
        },
        [&] { pipe.Release(); }));
    EXPECT_EQ(RegularFileOpen::NotRegular, result);
}

TEST_F(RegularFileTest, FilesTheUserMayNotReadAreDenied) {
    Write("locked", "x");
    chmod(Path("locked").c_str(), 0000);
    mkdir(Path("closed").c_str(), 0700);
    // Written while the folder can still be entered; the next line closes it.
    Write("closed/inside", "x");
    chmod(Path("closed").c_str(), 0000);
    // Mode bits do not stop the superuser, so the check goes through a helper that runs it without
    // privilege.
    EXPECT_TRUE(hazards::HoldsWithoutPrivilege([&] {
        return OpenAndClose(Path("locked")) == RegularFileOpen::Denied &&
               OpenAndClose(Path("closed/inside")) == RegularFileOpen::Denied;
    }));
    // TearDown can only list and empty the folder once its owner may enter it again.
    chmod(Path("closed").c_str(), 0700);
}

}  // namespace
