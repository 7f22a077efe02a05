// What `make install` and `make package` lay out, judged from outside: an
// installed tree moved elsewhere still renders a whole view through its own
// tesserin with no help from the environment, nothing installed names the
// build tree or where the tree was installed, and the Debian package holds
// the same tree under /usr and depends on GDAL's and TurboJPEG's libraries.
#include <gtest/gtest.h>

#include <ctype.h>
#include <stdlib.h>
#include <turbojpeg.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string BinaryDir = TESSERIN_BINARY_DIR;
const std::string CMake = TESSERIN_CMAKE_COMMAND;
const std::string Readelf = TESSERIN_READELF;
const std::string TagLibraries[] = {"libtesserin.so", "libplanimo.so", "libjpeg5.so",
                                    "libtesserin_memory.so"};

std::string ReadWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Session.Latitude, Session.Longitude, then X0, Y0, LAT0, LON0, ... LON11.
std::vector<std::string> PageVariableNames() {
    std::vector<std::string> names = {"Session.Latitude", "Session.Longitude"};
    for (int k = 0; k < 12; ++k) {
        for (const char* polynomial : {"X", "Y", "LAT", "LON"}) {
            names.push_back(polynomial + std::to_string(k));
        }
    }
    return names;
}

// Runs one 300 x 200 view of the sample chart through the host with no --lib
// and checks the page variables and the picture.
void ExpectWholeView(const std::string& program, const fs::path& chartDirectory,
                     const fs::path& picture) {
    const ProgramRun run = RunProgram(
        {program, "JPGPATH=" + picture.string(), "DIR=East",
         "DIRECTORY=" + chartDirectory.string() + "/", "FILENAME=puget-sound.tif",
         "LATITUDE=47.6062", "LONGITUDE=-122.3321", "ZOOM=100", "WIDTH=300", "HEIGHT=200"});
    ASSERT_EQ(0, run.exitCode) << run.err;
    std::vector<std::string> names;
    for (const std::string& line : Lines(run.out)) names.push_back(line.substr(0, line.find('=')));
    EXPECT_EQ(PageVariableNames(), names) << run.out;

    const std::string jpeg = ReadWholeFile(picture);
    tjhandle decoder = tjInitDecompress();
    ASSERT_NE(nullptr, decoder);
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    const int status = tjDecompressHeader3(decoder, reinterpret_cast<const unsigned char*>(jpeg.data()),
                                           jpeg.size(), &width, &height, &subsampling, &colourspace);
    tjDestroy(decoder);
    ASSERT_EQ(0, status) << picture << " is no JPEG (" << jpeg.size() << " bytes)";
    EXPECT_EQ(300, width);
    EXPECT_EQ(200, height);
}

std::string RunpathOf(const fs::path& file) {
    const ProgramRun run = RunProgram({Readelf, "-d", file.string()});
    EXPECT_EQ(0, run.exitCode) << run.err;
    std::string runpath = "(none)";
    for (const std::string& line : Lines(run.out)) {
        // An old-style RPATH would be searched before LD_LIBRARY_PATH; only
        // RUNPATH is wanted.
        EXPECT_EQ(std::string::npos, line.find("(RPATH)")) << file << ": " << line;
        const std::string::size_type at = line.find("Library runpath: [");
        if (at != std::string::npos) {
            runpath = line.substr(at + 18, line.rfind(']') - at - 18);
        }
    }
    return runpath;
}

// Installed as `make install` does (stripped, DESTDIR and a prefix), then the
// whole prefix moved away from where it was installed.
class InstalledTree : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.Path().empty());
        // The moved tree must stand on its own, as in a server's process.
        unsetenv("LD_LIBRARY_PATH");
        const ProgramRun install =
            RunProgram({CMake, "-E", "env", "DESTDIR=" + Stage().string(), CMake, "--install",
                        BinaryDir, "--prefix", Prefix, "--strip"});
        ASSERT_EQ(0, install.exitCode) << install.out << install.err;
        fs::rename(Stage().string() + Prefix, Moved());
    }

    fs::path Stage() const { return fs::path(folder_.Path()) / "stage"; }
    fs::path Moved() const { return fs::path(folder_.Path()) / "moved"; }
    fs::path Folder() const { return fs::path(folder_.Path()).parent_path(); }

    const std::string Prefix = "/opt/tesserin-install-test";

private:
    CTempDir folder_;
};

TEST_F(InstalledTree, BothLayoutsFindTheTagBesideTheHostAndRenderAView) {
    struct Case {
        const char* layout;
        std::string program;
        fs::path charts;
    };
    const Case cases[] = {
        {"moved install", (Moved() / "bin/tesserin").string(),
         Moved() / "share/tesserin/charts/puget-sound"},
        // build/bin + build/lib, unchanged by the installed layout.
        {"build tree", BinaryDir + "/bin/tesserin", fs::path(TESSERIN_SOURCE_DIR) / "samples/charts/puget-sound"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        ExpectWholeView(c.program, c.charts, Folder() / ("view-" + std::to_string(++n) + ".jpg"));
    }
}

TEST_F(InstalledTree, HoldsTheTagFolderWithOriginRunpathAndNamesNoBuildPath) {
    std::set<std::string> libraries;
    for (const fs::directory_entry& entry : fs::directory_iterator(Moved() / "lib/tesserin")) {
        libraries.insert(entry.path().filename().string());
        EXPECT_EQ("$ORIGIN", RunpathOf(entry.path()));
    }
    EXPECT_EQ(std::set<std::string>(std::begin(TagLibraries), std::end(TagLibraries)), libraries);
    // The host links none of them: it loads the tag by its full path.
    EXPECT_EQ("(none)", RunpathOf(Moved() / "bin/tesserin"));

    std::set<std::string> top;
    for (const fs::directory_entry& entry : fs::directory_iterator(Moved())) {
        top.insert(entry.path().filename().string());
    }
    EXPECT_EQ((std::set<std::string>{"bin", "lib", "share"}), top);
    EXPECT_TRUE(fs::is_regular_file(Moved() / "share/tesserin/README.md"));
    EXPECT_TRUE(fs::is_regular_file(Moved() / "share/tesserin/charts/README.md"));

    const std::string needles[] = {BinaryDir, Stage().string(), Prefix};
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(Moved())) {
        if (!entry.is_regular_file()) continue;
        const std::string content = ReadWholeFile(entry.path());
        for (const std::string& needle : needles) {
            EXPECT_EQ(std::string::npos, content.find(needle)) << entry.path() << " names " << needle;
        }
    }
}

std::string Gunzip(const fs::path& file) {
    const ProgramRun run = RunProgram({TESSERIN_GZIP, "-dc", file.string()});
    EXPECT_EQ(0, run.exitCode) << file << ": " << run.err;
    return run.out;
}

// As gzip -9n writes it: best compression, and neither the file's name nor a
// time stamp in the header, so that the same sources give the same package.
void ExpectGzip9n(const fs::path& file) {
    const std::string bytes = ReadWholeFile(file);
    ASSERT_GE(bytes.size(), 10u) << file;
    EXPECT_EQ("\x1f\x8b", bytes.substr(0, 2)) << file << " is no gzip file";
    EXPECT_EQ(0, bytes[3] & 0x08) << file << " names the compressed file";
    EXPECT_EQ(std::string(4, '\0'), bytes.substr(4, 4)) << file << " has a time stamp";
    EXPECT_EQ(2, bytes[8]) << file << " is not compressed at the best level";
}

// `make package`: cpack with the build's own configuration, run once for all
// the package tests.
class DebianPackages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
#ifndef TESSERIN_PACKAGE_TEST_SKIP
        folder_ = new CTempDir;
        pack_ = new ProgramRun(RunProgram(
            {TESSERIN_CPACK_COMMAND, "--config", BinaryDir + "/CPackConfig.cmake", "-B", folder_->Path()}));
#endif
    }
    static void TearDownTestSuite() {
        delete pack_;
        pack_ = nullptr;
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
#ifdef TESSERIN_PACKAGE_TEST_SKIP
        GTEST_SKIP() << TESSERIN_PACKAGE_TEST_SKIP;
#endif
        ASSERT_FALSE(folder_->Path().empty());
        ASSERT_EQ(0, pack_->exitCode) << pack_->out << pack_->err;
    }

    static fs::path Folder() { return fs::path(folder_->Path()); }
    static fs::path Deb(const std::string& package) {
        return Folder() / (package + "_" TESSERIN_VERSION "_amd64.deb");
    }
    static const ProgramRun& Pack() { return *pack_; }

private:
    static CTempDir* folder_;
    static ProgramRun* pack_;
};

CTempDir* DebianPackages::folder_ = nullptr;
ProgramRun* DebianPackages::pack_ = nullptr;

TEST_F(DebianPackages, HoldTheTreeUnderUsrAndDependOnGdalAndTurboJpeg) {
    const fs::path deb = Deb("tesserin");
    ASSERT_TRUE(fs::is_regular_file(deb)) << Pack().out;

    const ProgramRun contents = RunProgram({TESSERIN_DPKG_DEB, "-c", deb.string()});
    ASSERT_EQ(0, contents.exitCode) << contents.err;
    std::set<std::string> files;
    for (const std::string& line : Lines(contents.out)) {
        const std::string path = line.substr(line.rfind(' ') + 1);
        if (path.empty() || path.back() == '/') continue;
        files.insert(path);
        EXPECT_TRUE(path.rfind("./usr/bin/", 0) == 0 || path.rfind("./usr/lib/tesserin/", 0) == 0 ||
                    path.rfind("./usr/share/tesserin/", 0) == 0 ||
                    path.rfind("./usr/share/doc/tesserin/", 0) == 0 ||
                    path.rfind("./usr/share/man/man1/", 0) == 0)
            << path;
    }
    std::vector<std::string> expected = {"./usr/bin/tesserin", "./usr/share/tesserin/README.md",
                                         "./usr/share/tesserin/charts/README.md",
                                         "./usr/share/tesserin/charts/puget-sound/puget-sound.tif",
                                         "./usr/share/tesserin/charts/puget-sound/mark.bmp",
                                         "./usr/share/tesserin/examples/chart-view.cfm"};
    for (const std::string& library : TagLibraries) expected.push_back("./usr/lib/tesserin/" + library);
    for (const std::string& file : expected) EXPECT_EQ(1u, files.count(file)) << file << "\n" << contents.out;

    // Stripped, as the installed tree is: debug information would name the
    // build directory.
    const fs::path unpacked = Folder() / "unpacked";
    ASSERT_EQ(0, RunProgram({TESSERIN_DPKG_DEB, "-x", deb.string(), unpacked.string()}).exitCode);
    for (const std::string& library : TagLibraries) {
        const fs::path file = unpacked / "usr/lib/tesserin" / library;
        EXPECT_EQ(std::string::npos, ReadWholeFile(file).find(BinaryDir)) << file;
        EXPECT_EQ("$ORIGIN", RunpathOf(file));
    }

    // The packages of the libraries the tag links: libgdal32 and
    // libturbojpeg0 on Debian 12, whatever their numbers elsewhere.
    const ProgramRun depends = RunProgram({TESSERIN_DPKG_DEB, "-f", deb.string(), "Depends"});
    ASSERT_EQ(0, depends.exitCode) << depends.err;
    std::set<std::string> packages;
    std::istringstream entries(depends.out);
    for (std::string entry; std::getline(entries, entry, ',');) {
        std::istringstream words(entry);
        std::string name;
        words >> name;
        packages.insert(name.substr(0, name.find(':')));
    }
    auto dependsOn = [&](const std::string& stem) {
        for (const std::string& name : packages) {
            if (name.size() > stem.size() && name.compare(0, stem.size(), stem) == 0 &&
                name.find_first_not_of("0123456789", stem.size()) == std::string::npos) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(dependsOn("libgdal")) << depends.out;
    EXPECT_TRUE(dependsOn("libturbojpeg")) << depends.out;
    // The HTTP host is a package of its own; the tag's needs no HTTP library.
    EXPECT_EQ(0u, files.count("./usr/bin/tesserin-serve"));
    EXPECT_FALSE(dependsOn("libcpp-httplib")) << depends.out;
    for (const std::string& name : packages) EXPECT_EQ(std::string::npos, name.find("httplib")) << name;

#ifdef TESSERIN_SERVE_BUILT
    const fs::path serveDeb = Deb("tesserin-serve");
    ASSERT_TRUE(fs::is_regular_file(serveDeb)) << Pack().out;
    const ProgramRun serveContents = RunProgram({TESSERIN_DPKG_DEB, "-c", serveDeb.string()});
    ASSERT_EQ(0, serveContents.exitCode) << serveContents.err;
    std::set<std::string> serveFiles;
    for (const std::string& line : Lines(serveContents.out)) {
        const std::string path = line.substr(line.rfind(' ') + 1);
        if (!path.empty() && path.back() != '/') serveFiles.insert(path);
    }
    EXPECT_EQ((std::set<std::string>{"./usr/bin/tesserin-serve", "./usr/lib/systemd/system/tesserin-serve.service",
                                     "./usr/share/doc/tesserin-serve/copyright",
                                     "./usr/share/doc/tesserin-serve/changelog.Debian.gz",
                                     "./usr/share/man/man1/tesserin-serve.1.gz"}),
              serveFiles);
    const ProgramRun serveDepends = RunProgram({TESSERIN_DPKG_DEB, "-f", serveDeb.string(), "Depends"});
    ASSERT_EQ(0, serveDepends.exitCode) << serveDepends.err;
    EXPECT_NE(std::string::npos, serveDepends.out.find("tesserin (= " TESSERIN_VERSION ")")) << serveDepends.out;
    // Its HTTP front end is its own: no HTTP library is needed.
    EXPECT_EQ(std::string::npos, serveDepends.out.find("httplib")) << serveDepends.out;
    // The unit runs the host as a user of its own, writing to its folder alone.
    const fs::path serveUnpacked = Folder() / "serve-unpacked";
    ASSERT_EQ(0, RunProgram({TESSERIN_DPKG_DEB, "-x", serveDeb.string(), serveUnpacked.string()}).exitCode);
    const std::string unit = ReadWholeFile(serveUnpacked / "usr/lib/systemd/system/tesserin-serve.service");
    for (const char* line : {"DynamicUser=yes", "ProtectSystem=strict", "CacheDirectory=tesserin-serve",
                             "KillSignal=SIGTERM"}) {
        EXPECT_NE(std::string::npos, unit.find(line)) << line;
    }
#endif
}

// What Debian asks of each package: its copyright (our terms and the sample
// chart's credits), a changelog with the one entry of this version, and the
// manual page of its program, naming every option the program's --help
// names. No maintainer script touches the dynamic linker's cache, which never
// holds the tag's private libraries, and no shlibs file offers them.
TEST_F(DebianPackages, EachHoldsCopyrightChangelogAndManualPageAndLeavesTheLinkerCacheAlone) {
    struct Case {
        std::string package;
        std::string program;
    };
    std::vector<Case> cases = {{"tesserin", BinaryDir + "/bin/tesserin"}};
#ifdef TESSERIN_SERVE_BUILT
    cases.push_back({"tesserin-serve", BinaryDir + "/bin/tesserin-serve"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.package);
        const fs::path unpacked = Folder() / (c.package + "-files");
        ASSERT_EQ(0, RunProgram({TESSERIN_DPKG_DEB, "-x", Deb(c.package).string(), unpacked.string()}).exitCode);
        const fs::path doc = unpacked / "usr/share/doc" / c.package;

        const std::string copyright = ReadWholeFile(doc / "copyright");
        for (const char* words : {"No licence has been granted", "samples/charts/puget-sound/puget-sound.tif",
                                  "GSHHG 2.3.7", "License: LGPL-3+", "/usr/share/common-licenses/LGPL-3"}) {
            EXPECT_NE(std::string::npos, copyright.find(words)) << words << "\n" << copyright;
        }

        ExpectGzip9n(doc / "changelog.Debian.gz");
        const std::vector<std::string> changelog = Lines(Gunzip(doc / "changelog.Debian.gz"));
        ASSERT_FALSE(changelog.empty());
        EXPECT_EQ("tesserin (" TESSERIN_VERSION ") unstable; urgency=medium", changelog.front());
        int entries = 0;
        for (const std::string& line : changelog) entries += !line.empty() && line[0] != ' ';
        EXPECT_EQ(1, entries);
        EXPECT_EQ(0u, changelog.back().rfind(" -- ", 0)) << changelog.back();

        const fs::path manual = unpacked / "usr/share/man/man1" / (c.package + ".1.gz");
        ExpectGzip9n(manual);
        const std::string page = Gunzip(manual);
        std::string title = c.package;
        for (char& letter : title) letter = static_cast<char>(toupper(letter));
        EXPECT_NE(std::string::npos, page.find("\n.TH " + title + " 1 \"")) << page.substr(0, 400);
        EXPECT_EQ(std::string::npos, page.find('@')) << "a value left unfilled";
        EXPECT_NE(std::string::npos, page.find("\"" + c.package + " " TESSERIN_VERSION "\""));
        const ProgramRun help = RunProgram({c.program, "--help"});
        ASSERT_EQ(0, help.exitCode) << help.err;
        std::set<std::string> options;
        for (std::string::size_type at = help.out.find("--"); at != std::string::npos;
             at = help.out.find("--", at + 2)) {
            const std::string::size_type end = help.out.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
            options.insert(help.out.substr(at, end - at));
        }
        EXPECT_FALSE(options.empty());
        for (const std::string& option : options) {
            std::string troff;  // troff spells each hyphen of an option \-
            for (char letter : option) troff += letter == '-' ? std::string("\\-") : std::string(1, letter);
            EXPECT_NE(std::string::npos, page.find(troff)) << option << " is not in " << manual;
        }

        const fs::path control = Folder() / (c.package + "-control");
        ASSERT_EQ(0, RunProgram({TESSERIN_DPKG_DEB, "-e", Deb(c.package).string(), control.string()}).exitCode);
        EXPECT_FALSE(fs::exists(control / "shlibs"));
        for (const char* name : {"preinst", "postinst", "prerm", "postrm", "triggers"}) {
            const fs::path script = control / name;
            if (!fs::exists(script)) continue;
            EXPECT_EQ(std::string::npos, ReadWholeFile(script).find("ldconfig")) << name;
            if (std::string(name) != "triggers") {
                EXPECT_NE(fs::perms::none, fs::status(script).permissions() & fs::perms::owner_exec) << name;
            }
        }
    }
}

}  // namespace
