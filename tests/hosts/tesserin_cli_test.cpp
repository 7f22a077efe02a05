// The tesserin program, run as a child process against a scripted stand-in
// of the tag library (scripted_tag.cpp): output formats, exit codes, how
// arguments become attributes, and bad usage.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "run_program.h"
#include "temp_dir.h"

namespace {

// Runs the tesserin binary as a child process and compares its exit code, output and error text
// with what each case expects. Most tests go through RunHost, which names the scripted library for
// them; those on bad usage, help, version and library lookup build the whole command line and call
// RunProgram. Arguments such as SET1, RAISE, CALL and WRITE steer the scripted library, while
// names such as ZOOM and JPGPATH are the attributes being tested. The exit codes expected are 0
// for success, 1 for an exception out of the tag, 2 for bad usage or a strict refusal, and 3 for a
// picture that was not written.
const std::string Program = TESSERIN_BINARY_DIR "/bin/tesserin";
const std::string ScriptedTag = TESSERIN_SCRIPTED_TAG;
// Used by the bad-usage test alone: the file is there to be opened, but the run must fail because
// ProcessTagRequest is not exported.
const std::string NoEntryLibrary = TESSERIN_NO_ENTRY_LIBRARY;

// Takes the list by value, so the insertion changes only this copy. The prefix goes in front:
// {"--json"} becomes program, --lib, library, --json, and the test's own arguments keep their
// order, which matters where a later one replaces an earlier one.
ProgramRun RunHost(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {Program, "--lib", ScriptedTag});
    return RunProgram(arguments);
}

TEST(TesserinCli, PrintsEachVariableInTheOrderSetAndExitsZero) {
    // Session.Latitude is set twice on purpose. Both settings must be printed, in order, so the
    // output is a record of each set and not a table of final values.
    const ProgramRun run = RunHost({"SET1=Session.Latitude=47.606200", "SET2=X0=-0.5",
                                    "SET3=Session.Latitude=48.000000"});
    EXPECT_EQ(0, run.exitCode);
    EXPECT_EQ("Session.Latitude=47.606200\nX0=-0.5\nSession.Latitude=48.000000\n", run.out);
    EXPECT_EQ("", run.err);
}

TEST(TesserinCli, AttributeNamesIgnoreCaseAndValuesRunFromTheFirstEquals) {
    // The echo argument lists the names to report back. The argument width==7 splits at its first
    // equals sign into the name width and the value "=7", hence the line WIDTH==7. JPGPATH is not
    // passed at all and must be told apart from the empty DIR.
    const ProgramRun run = RunHost({"echo=JPGPATH,DIR,DIRECTORY,ZOOM,WIDTH", "directory=/tmp/a=b/",
                                    "Dir=", "zoom=50", "ZOOM=200", "width==7"});
    EXPECT_EQ(0, run.exitCode);
    // DIR= is present and empty; a later ZOOM replaces the earlier one.
    EXPECT_EQ("JPGPATH=(absent)\nDIR=\nDIRECTORY=/tmp/a=b/\nZOOM=200\nWIDTH==7\n", run.out);
}

TEST(TesserinCli, HostExceptionPrintsEarlierVariablesThenTheErrorLineAndExitsOne) {
    const ProgramRun run = RunHost({"SET1=Session.Latitude=47.606200",
                                    "RAISE=Missing required JPGPATH parameter"});
    // The variable set before the exception still goes to the output, and only the error line goes
    // to the error stream, so a caller can read the two apart.
    EXPECT_EQ(1, run.exitCode);
    EXPECT_EQ("Session.Latitude=47.606200\n", run.out);
    EXPECT_EQ("Error occurred in CFX_TESSERIN tag: Missing required JPGPATH parameter\n", run.err);
}

TEST(TesserinCli, ReturnWithoutAPictureAtAFreeJpgPathExitsThree) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/tesserin-cli-XXXXXX";
    // A fatal check: without the directory the paths below would lead nowhere.
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string directory = pattern;
    const std::string taken = directory + "/taken.jpg";
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before any child process starts.
    std::ofstream(taken) << "old";
    struct Case {
        std::string what;
        std::vector<std::string> arguments;
        int exitCode;
        std::string err;
    };
    // Several cases share this path. That works because none of them writes a picture; a case that
    // did would turn the later ones into "name taken" cases.
    const std::string lost = directory + "/lost.jpg";
    const Case cases[] = {
        {"written", {"JPGPATH=" + directory + "/new.jpg", "WRITE=jpeg", "SET1=A=1"}, 0, ""},
        {"not written", {"jpgpath=" + lost, "SET1=A=1"}, 3,
         "tesserin: no picture was written at '" + lost + "' (the tag's log says why)\n"},
        {"not written, JSON", {"--json", "JPGPATH=" + lost, "SET1=A=1"}, 3,
         "tesserin: no picture was written at '" + lost + "' (the tag's log says why)\n"},
        // The tag refuses a taken name and logs it; that is no lost picture,
        // only a warning before the tag runs.
        {"name taken before", {"JPGPATH=" + taken, "SET1=A=1"}, 0,
         "tesserin: warning: JPGPATH=" + taken +
             " stands already: the tag never replaces it, and writes no picture\n"},
        // An error wins: the page sees the error.
        {"raised", {"JPGPATH=" + lost, "SET1=A=1", "RAISE=Cannot open x"}, 1,
         "Error occurred in CFX_TESSERIN tag: Cannot open x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun run = RunHost(c.arguments);
        EXPECT_EQ(c.exitCode, run.exitCode);
        // The whole text is compared, so the raised case also proves that no "no picture was
        // written" line is added after the error.
        EXPECT_EQ(c.err, run.err);
        // The variables are printed either way.
        EXPECT_NE(std::string::npos, run.out.find("A")) << run.out;
    }
    // The file that stood there before must still hold its old bytes after the run that named it
    // as JPGPATH.
    std::ifstream kept(taken);
    EXPECT_EQ("old", std::string(std::istreambuf_iterator<char>(kept), {}));
    // The checks in the loop are not fatal, so this is reached and the directory goes even after a
    // mismatch.
    std::filesystem::remove_all(directory);
}

TEST(TesserinCli, ExceptionThatIsNotTheHostsIsAnErrorNotACrash) {
    const ProgramRun run = RunHost({"SET1=A=1", "FOREIGN=1"});
    // The exit code is the same as for the host's own exception, and the variable set earlier is
    // still printed; only the error text tells the two kinds apart.
    EXPECT_EQ(1, run.exitCode);
    EXPECT_EQ("A=1\n", run.out);
    EXPECT_NE(std::string::npos, run.err.find("not the host's")) << run.err;
}

TEST(TesserinCli, OperationsTheTagHasNoUseForRaiseTheHostsExceptionNamingThemselves) {
    for (const char* operation : {"GetAttributeList", "GetQuery", "GetSetting", "Write", "AddQuery",
                                  "CreateStringSet", "SetCustomData",
                                  "GetCustomData"}) {
        // One process for each operation, since the first refused call ends the run. SET1 comes
        // first to show that variables set before the refusal are kept.
        const ProgramRun run = RunHost({"SET1=A=1", std::string("CALL=") + operation});
        EXPECT_EQ(1, run.exitCode) << operation;
        EXPECT_EQ("A=1\n", run.out) << operation;
        // The line starts with the operation's name, without the "Error occurred in" text that
        // RAISE gives.
        EXPECT_EQ(std::string(operation) + " is not offered by this host: this host offers only "
                                           "the operations that CFX_TESSERIN calls\n",
                  run.err);
    }
}

TEST(TesserinCli, JsonHoldsVariablesInOrderAndTheError) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string out;
    };
    // The last case puts --json after the attributes, so options are taken at any position. It
    // also shows a quote in the diagnostics being escaped.
    const Case cases[] = {
        {{"--json"}, 0, "{\"variables\":[],\"error\":null}\n"},
        {{"--json", "SET1=Session.Latitude=47.606200", "SET2=X0=1"}, 0,
         "{\"variables\":[[\"Session.Latitude\",\"47.606200\"],[\"X0\",\"1\"]],\"error\":null}\n"},
        {{"SET1=A=1", "RAISE=Cannot open /x/\"y\".tif", "--json"}, 1,
         "{\"variables\":[[\"A\",\"1\"]],\"error\":{\"error\":\"Error occurred in CFX_TESSERIN "
         "tag\",\"diagnostics\":\"Cannot open /x/\\\"y\\\".tif\"}}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const ProgramRun run = RunHost(c.arguments);
        EXPECT_EQ(c.exitCode, run.exitCode);
        EXPECT_EQ(c.out, run.out);
        // With --json the error travels inside the object, so the error stream stays empty even
        // when the exit code is 1.
        EXPECT_EQ("", run.err);
    }
}

TEST(TesserinCli, JsonEscapesEveryTextItWrites) {
    // Quote, backslash, the named control characters, another control byte,
    // DEL (legal as it is), well-formed UTF-8 (kept), a lone Latin-1 byte and
    // an encoded surrogate (neither is UTF-8: each byte becomes \u00XX).
    const std::string raw = "q\"b\\n\nr\rt\tf\fb\bc\x01" "d\x7f" "\xC3\xA9" "\xE9" "\xED\xA0\x80";
    const std::string escaped =
        "q\\\"b\\\\n\\nr\\rt\\tf\\fb\\bc\\u0001d\x7f" "\xC3\xA9" "\\u00e9\\u00ed\\u00a0\\u0080";
    // Puts the same text in all four places where the JSON carries text from the tag: variable
    // name, variable value, error and diagnostics. ERROR replaces the usual "Error occurred in
    // CFX_TESSERIN tag".
    const ProgramRun run = RunHost({"--json", "SET1=" + raw + "=" + raw, "ERROR=" + raw,
                                    "RAISE=" + raw});
    EXPECT_EQ(1, run.exitCode);
    EXPECT_EQ("{\"variables\":[[\"" + escaped + "\",\"" + escaped + "\"]],\"error\":{\"error\":\"" +
                  escaped + "\",\"diagnostics\":\"" + escaped + "\"}}\n",
              run.out);
}

TEST(TesserinCli, BadUsagePrintsTheUsageAndTheReasonAndExitsTwo) {
    struct Case {
        std::vector<std::string> arguments;
        std::string reason;
    };
    const Case cases[] = {
        {{"--lib", ScriptedTag, "JPGPATH"}, "'JPGPATH' is not NAME=VALUE"},
        {{"--lib", ScriptedTag, "=x"}, "empty name"},
        {{"--lib", ScriptedTag, "--zoom=50"}, "unknown option '--zoom=50'"},
        {{"--lib"}, "--lib needs the path"},
        {{"--lib", "/nonexistent/libtesserin.so", "A=1"}, "cannot load the tag library"},
        {{"--lib", NoEntryLibrary, "A=1"}, "does not export ProcessTagRequest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        std::vector<std::string> arguments = c.arguments;
        // Only the program is put in front, not RunHost's prefix, because these cases test --lib
        // itself: without a value, with a path that does not exist, and with a library that lacks
        // the entry point.
        arguments.insert(arguments.begin(), Program);
        const ProgramRun run = RunProgram(arguments);
        EXPECT_EQ(2, run.exitCode);
        // Usage asked for by mistake goes to the error stream, so nothing that reads the output
        // takes it for variables.
        EXPECT_EQ("", run.out);
        EXPECT_NE(std::string::npos, run.err.find(c.reason)) << run.err;
        EXPECT_NE(std::string::npos, run.err.find("usage: tesserin")) << run.err;
    }
}

TEST(TesserinCli, HelpNamesEveryAttributeAndVariableAndExitsZero) {
    // --help wins even over a bad argument before it.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{Program, "--help"}, {Program, "oops", "--help"}}) {
        // No --lib is given, so help has to work without a library being named.
        const ProgramRun run = RunProgram(arguments);
        EXPECT_EQ(0, run.exitCode);
        // "DIR " carries a trailing space so that DIRECTORY alone cannot satisfy it.
        for (const char* word : {"JPGPATH", "DIR ", "DIRECTORY", "FILENAME", "LATITUDE", "LONGITUDE",
                                 "ZOOM", "WIDTH", "HEIGHT", "default 250", "100 to 500", "50, 100 or 200",
                                 "Session.Latitude", "Session.Longitude", "X0..X11", "Y0..Y11",
                                 "LAT0..LAT11", "LON0..LON11"}) {
            EXPECT_NE(std::string::npos, run.out.find(word)) << word;
        }
    }
}

TEST(TesserinCli, WarnsOfEachValueTheTagReplacesOrIgnoresAndStillRunsIt) {
    const CTempDir folder;
    const std::string taken = (std::filesystem::path(folder.Path()) / "taken.jpg").string();
    std::ofstream(taken) << "old";
    struct Case {
        std::vector<std::string> arguments;
        std::string warning;  // empty: no warning
    };
    // The values sit at the edges: 99 is just under the smallest size and 500 is the largest
    // allowed, while -90 is a pole and still valid. 1e999 counts as a number too large for the
    // earth, whereas nan counts as no number at all. The free JPGPATH case needs WRITE=jpeg, or
    // the run would end with exit code 3.
    const Case cases[] = {
        {{"ZOOM=75"}, "ZOOM=75 is not 50, 100 or 200: the tag takes 100"},
        {{"ZOOM=50.9"}, ""},  // read as a whole number, as the tag reads it
        {{"ZOOM=200"}, ""},
        {{"WIDTH=9999"}, "WIDTH=9999 is not a whole number from 100 to 500: the tag takes 250"},
        {{"HEIGHT=99"}, "HEIGHT=99 is not a whole number from 100 to 500: the tag takes 250"},
        {{"WIDTH=500"}, ""},
        {{"LATITUDE=abc"}, "LATITUDE=abc is no number: the tag reads 0"},
        {{"LATITUDE=95"}, "LATITUDE=95 is off the earth"},
        {{"LATITUDE=-90"}, ""},
        {{"LATITUDE= .5"}, ""},
        {{"LONGITUDE=nan"}, "LONGITUDE=nan is no number: the tag reads 0"},
        {{"LONGITUDE=1e999"}, "LONGITUDE=1e999 is off the earth"},
        {{"LONGITUDE=-190"}, ""},  // a longitude runs on past 180 degrees
        {{"DIR=north"}, "DIR=north names none of North, South, East and West"},
        {{"DIR=SouthEast"}, ""},
        {{"DIR="}, ""},
        {{"JPGPATH=" + taken}, "JPGPATH=" + taken + " stands already"},
        {{"JPGPATH=" + (std::filesystem::path(folder.Path()) / "free.jpg").string(), "WRITE=jpeg"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        std::vector<std::string> arguments = c.arguments;
        // Gives each case a known line of output, which proves that the tag was run after the
        // warning.
        arguments.push_back("SET1=A=1");
        const ProgramRun run = RunHost(arguments);
        EXPECT_EQ(0, run.exitCode);
        EXPECT_EQ("A=1\n", run.out);  // the tag ran all the same
        if (c.warning.empty()) {
            EXPECT_EQ("", run.err);
        } else {
            // rfind with position 0 can match only at the very start, so this is a "begins with"
            // test; the rest of the warning line is left open.
            EXPECT_EQ(0u, run.err.rfind("tesserin: warning: " + c.warning, 0)) << run.err;
            // One newline means one warning and nothing after it.
            EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
        }
    }
}

TEST(TesserinCli, StrictRefusesToRunTheTagOnAnyWarning) {
    // Two bad values, so that both warnings have to appear: the program reports them all before it
    // refuses, and does not stop at the first.
    const ProgramRun warned = RunHost({"--strict", "ZOOM=75", "DIR=north", "SET1=A=1"});
    EXPECT_EQ(2, warned.exitCode);
    // SET1 would have printed A=1, so empty output shows that the tag did not run.
    EXPECT_EQ("", warned.out);
    EXPECT_NE(std::string::npos, warned.err.find("tesserin: warning: ZOOM=75")) << warned.err;
    EXPECT_NE(std::string::npos, warned.err.find("tesserin: warning: DIR=north")) << warned.err;
    EXPECT_NE(std::string::npos, warned.err.find("tesserin: --strict: the tag was not run"));

    // Without a warning, --strict changes neither the output nor the exit code.
    const ProgramRun clean = RunHost({"--strict", "ZOOM=50", "SET1=A=1"});
    EXPECT_EQ(0, clean.exitCode);
    EXPECT_EQ("A=1\n", clean.out);
    EXPECT_EQ("", clean.err);
}

TEST(TesserinCli, VersionAndNoArgumentsNeedNoTagLibrary) {
    const ProgramRun version = RunProgram({Program, "--version"});
    EXPECT_EQ(0, version.exitCode);
    // The pieces join at compile time, so TESSERIN_VERSION must be defined as a string literal.
    EXPECT_EQ("tesserin " TESSERIN_VERSION "\n", version.out);

    const ProgramRun bare = RunProgram({Program});
    // A bare call counts as bad usage and exits 2, unlike --help, which exits 0.
    EXPECT_EQ(2, bare.exitCode);
    EXPECT_EQ("", bare.out);
    EXPECT_NE(std::string::npos, bare.err.find("usage: tesserin")) << bare.err;
}

TEST(TesserinCli, FindsTheTagLibraryBesideItselfWhateverTheWorkingDirectory) {
    const CTempDir folder;
    const std::filesystem::path root = folder.Path();
    std::filesystem::create_directories(root / "bin");
    std::filesystem::create_directories(root / "lib");
    // Copying into a bin and lib pair of its own keeps the build directory out of the lookup.
    // copy_file carries the permissions over, so the copy can be executed.
    std::filesystem::copy_file(Program, root / "bin" / "tesserin");
    std::filesystem::copy_file(ScriptedTag, root / "lib" / "libtesserin.so");
    std::filesystem::create_directories(root / "elsewhere");

    // The second argument is the child's working directory. It holds no library, so a lookup
    // relative to it would fail; only ../lib as seen from the program's own folder leads to the
    // copy.
    const ProgramRun run = RunProgram({(root / "bin" / "tesserin").string(), "SET1=A=1"},
                                      (root / "elsewhere").string());
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ("A=1\n", run.out);
}

}  // namespace
