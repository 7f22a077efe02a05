// The Windows layers on kernel32, under wine, on real files:
//  - the log: lines are appended whole and none lost while several threads
//    append at once; an absent log is not created; a path too long for the
//    Windows call is an absent log;
//  - new files (win32_publish_new_file.cpp, the stand-in JPEG5.dll): a file
//    appears whole, an existing one is never replaced, and no temporary
//    file is left either way; JPEG5.dll's ordinal 5 keeps the same promise.
//   win32_platform_test WORK_DIR\     (an empty folder of the test's own)
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dib_layout.h"
#include "jpeg5.h"
#include "log_line.h"
#include "publish_new_file.h"

namespace {

// Exercises the log appender, the new-file publisher and the JPEG library's save call on real
// files in one folder, and judges them mainly by reading the files back. The folder is emptied
// first, because the publishing checks need names that are still free. Each group then works on
// file names of its own, and a last look at the folder finds leftovers. Check tallies the results
// in two shared counters, which decide the exit code; a failed check does not stop the run.
int passed = 0;
int failed = 0;

void Check(bool ok, const std::string& what) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAIL: %s\n", what.c_str());
    }
}

bool Exists(const std::string& path) {
    // A folder counts as existing too, and a failed query of whatever cause reads as absent.
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A file that cannot be opened gives the same empty string as an empty file, so a check for
// emptiness needs Exists beside it.
std::string Contents(const std::string& path) {
    std::string bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
        std::fclose(file);
    }
    return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // Binary mode keeps "\n" a single byte, which the log check relies on when it skips a fixed
    // six bytes; an existing file is truncated.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// The names in a folder, the dot entries left out.
std::vector<std::string> Names(const std::string& directory) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    // The pattern is joined without a separator, so the directory must already end with one.
    const HANDLE search = FindFirstFileA((directory + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

constexpr int LogThreads = 8;
constexpr int LinesPerThread = 200;

struct LogWriter {
    std::string path;
    int thread;
};

DWORD WINAPI AppendLines(LPVOID argument) {
    const LogWriter& writer = *static_cast<const LogWriter*>(argument);
    // Lines of differing lengths, some longer than a stack buffer of the log.
    for (int i = 0; i < LinesPerThread; ++i) {
        const std::string line = "thread " + std::to_string(writer.thread) + " line " +
                                 std::to_string(i) + " " +
                                 std::string(static_cast<std::size_t>((i * 37) % 1500), 'x');
        AppendLogLine(writer.path.c_str(), line.c_str());
    }
    return 0;
}

void LogUnderThreads(const std::string& work) {
    const std::string path = work + "threads.log";
    // The log has to exist before the threads start, since appending does not create one.
    WriteFile(path, "first\n");
    LogWriter writers[LogThreads];
    HANDLE threads[LogThreads];
    int started = 0;
    for (int t = 0; t < LogThreads; ++t) {
        // The thread gets a pointer into this array, so the array must stay alive and its entry
        // unchanged until the wait below is over.
        writers[t] = LogWriter{path, t};
        threads[started] = CreateThread(nullptr, 0, AppendLines, &writers[t], 0, nullptr);
        // A failed creation leaves its slot to the next thread, which keeps the handles contiguous
        // for the wait.
        if (threads[started] != nullptr) ++started;
    }
    Check(started == LogThreads, "all threads started");
    const DWORD waited =
        WaitForMultipleObjects(static_cast<DWORD>(started), threads, TRUE, INFINITE);
    // Success returns an index below the number of handles; WAIT_FAILED is far above that, so a
    // failed wait fails this check.
    Check(waited < WAIT_OBJECT_0 + static_cast<DWORD>(started), "all threads ended");
    for (int t = 0; t < started; ++t) CloseHandle(threads[t]);

    const std::string log = Contents(path);
    Check(log.compare(0, 6, "first\n") == 0, "the log's earlier bytes stay");
    // Holds the line number due next from each thread. Threads may interleave freely, but each
    // one's numbers must run 0, 1, 2 and so on.
    std::vector<int> next(LogThreads, 0);
    int lines = 0;
    bool whole = true;
    // Skips the six bytes of "first\n", which were checked above.
    std::size_t start = 6;
    while (start < log.size()) {
        const std::size_t end = log.find('\n', start);
        if (end == std::string::npos) {
            std::printf("the log ends inside a line\n");
            whole = false;
            break;
        }
        const std::string line = log.substr(start, end - start);
        int thread = -1, number = -1;
        std::sscanf(line.c_str(), "thread %d line %d", &thread, &number);
        // Rebuilds the whole line from the two parsed numbers with the formula of AppendLines, so
        // a cut or mixed filler shows up as well as a wrong prefix.
        const std::string expected =
            thread >= 0 && thread < LogThreads
                ? "thread " + std::to_string(thread) + " line " + std::to_string(number) + " " +
                      std::string(static_cast<std::size_t>((number * 37) % 1500), 'x')
                : "";
        // Each thread's lines arrive whole and in its own order.
        if (line != expected || number != next[static_cast<std::size_t>(thread)]) {
            std::printf("line %d is \"%.60s\" (%u bytes)\n", lines + 2, line.c_str(),
                        static_cast<unsigned>(line.size()));
            whole = false;
            break;
        }
        ++next[static_cast<std::size_t>(thread)];
        ++lines;
        start = end + 1;
    }
    Check(whole, "every line of every thread whole and in order");
    // The order check cannot notice a thread's last lines missing, because the lines before them
    // still match; the total of 8 * 200 = 1600 does.
    Check(lines == LogThreads * LinesPerThread,
          "no line lost: " + std::to_string(lines) + " of " +
              std::to_string(LogThreads * LinesPerThread));
}

void LogAbsentOrUnreachable(const std::string& work) {
    const std::string absent = work + "absent.log";
    AppendLogLine(absent.c_str(), "nothing");
    Check(!Exists(absent), "an absent log is not created");
    // Longer than the 128 bytes of the Windows call's record, the file there.
    const std::string longName = work + std::string(140 - work.size() % 10, 'l') + ".log";
    // The file is really there, so an untouched log shows that the path was not reached, rather
    // than that no file existed.
    WriteFile(longName, "");
    AppendLogLine(longName.c_str(), "nothing");
    Check(Exists(longName) && Contents(longName).empty(),
          "a log path too long for the Windows call is an absent log");
}

void NewFiles(const std::string& work) {
    const std::string target = work + "new.bin";
    const std::string bytes(100000, 'n');
    Check(PublishNewFile(target.c_str(), reinterpret_cast<const unsigned char*>(bytes.data()),
                         bytes.size()) == 1,
          "a new file is published");
    Check(Contents(target) == bytes, "the new file holds its bytes whole");
    // Differs from the first content in both length and letter, so a replacement or a partial
    // overwrite would show in the comparison below.
    const std::string other(10, 'o');
    Check(PublishNewFile(target.c_str(), reinterpret_cast<const unsigned char*>(other.data()),
                         other.size()) == 0,
          "an existing name is refused");
    Check(Contents(target) == bytes, "the existing file is not replaced");
    Check(PublishNewFile((work + "no-such-folder\\x.bin").c_str(),
                         reinterpret_cast<const unsigned char*>(other.data()), other.size()) == 0,
          "a missing folder is refused");
}

// JPEG5.dll by its ordinal: a small picture written, and a name that is
// taken refused with the file left as it was.
void JpegLibrary(const std::string& work) {
    const HMODULE library = LoadLibraryA("JPEG5.dll");
    typedef int(JPEG5_CALL * SaveCall)(const char*, HGLOBAL, int, int, int);
    // MAKEINTRESOURCEA passes the ordinal 5 as the name's pointer value.
    const auto save = reinterpret_cast<SaveCall>(
        reinterpret_cast<void*>(GetProcAddress(library, MAKEINTRESOURCEA(5))));
    if (library == nullptr || save == nullptr) {
        Check(false, "JPEG5.dll and its ordinal 5");
        return;
    }
    const int width = 64, height = 48;
    const std::uint32_t stride = static_cast<std::uint32_t>(RowStride(width));
    const SIZE_T blockBytes = DibHeaderBytes + stride * height;
    // A moveable block is known by its handle; its address is valid only between GlobalLock and
    // GlobalUnlock.
    const HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE, blockBytes);
    auto* block = static_cast<unsigned char*>(GlobalLock(dib));
    // The fill covers the header's place too, so the header must be written after it.
    std::memset(block, 0x80, blockBytes);
    WriteDibHeader(block, NewDibHeader(width, height, stride));
    GlobalUnlock(dib);

    const std::string path = work + "picture.jpg";
    // Here 0 means success, the reverse of PublishNewFile, which returns 1 for a file it
    // published.
    Check(save(path.c_str(), dib, Jpeg5BaselineJfif, Jpeg5ViewQuality, Jpeg5BitsPerPixel) == 0,
          "JPEG5.dll writes a new picture");
    const std::string written = Contents(path);
    // A JPEG starts with the bytes FF D8. The size is tested first, so a missing or empty file
    // fails without its bytes being indexed.
    Check(written.size() > 100 && static_cast<unsigned char>(written[0]) == 0xFF &&
              static_cast<unsigned char>(written[1]) == 0xD8,
          "the picture is a JPEG file");
    const std::string taken = work + "taken.jpg";
    WriteFile(taken, "not a picture");
    Check(save(taken.c_str(), dib, Jpeg5BaselineJfif, Jpeg5ViewQuality, Jpeg5BitsPerPixel) != 0,
          "JPEG5.dll refuses a name that is taken");
    Check(Contents(taken) == "not a picture", "the taken file is not replaced");
    // Both save calls use this handle, so the block is freed only after the second.
    GlobalFree(dib);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: win32_platform_test WORK_DIR\\\n");
        return 2;
    }
    const std::string work = argv[1];
    // Deletes every file in the given folder, whoever made it. A new.bin left from an earlier run
    // would otherwise make the first publication fail.
    for (const std::string& name : Names(work)) DeleteFileA((work + name).c_str());

    LogUnderThreads(work);
    LogAbsentOrUnreachable(work);
    NewFiles(work);
    JpegLibrary(work);

    // Only the files the test made: no temporary file of a publication.
    std::vector<std::string> names = Names(work);
    std::string left;
    for (const std::string& name : names) {
        // Only names that begin with a dot are reported; new.bin, the logs and the pictures are
        // expected to remain. Names has already dropped "." and "..", which would match here.
        if (name[0] == '.') left += " " + name;
    }
    Check(left.empty(), "temporary files left:" + left);

    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
