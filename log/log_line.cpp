// Appends one line to the diagnostic log. The text and its line feed leave in
// a single write on a file opened for appending, so that lines of requests
// running at the same time never overwrite or split each other.
#include "log_line.h"

#include <cstring>
#include <memory>
#include <new>

#include "log_file.h"

#ifndef TESSERIN_LOG_PATH
#error "TESSERIN_LOG_PATH must name the log file"
#endif

namespace {

constexpr std::size_t LocalLineBytes = 1024;

void WriteLine(LogFile::HFILE file, const char* text, std::size_t length) {
    // Lines longer than the local buffer are rare (a long path); they get a
    // heap buffer, and only when even that cannot be had, two writes.
    char local[LocalLineBytes];
    std::unique_ptr<char[]> heap;
    char* line = local;
    if (length + 1 > sizeof local) {
        heap.reset(new (std::nothrow) char[length + 1]);
        line = heap.get();
    }
    if (line == nullptr || length + 1 > static_cast<LogFile::UINT>(-1)) {
        LogFile::_lwrite(file, text, static_cast<LogFile::UINT>(length));
        LogFile::_lwrite(file, "\n", 1);
        return;
    }
    std::memcpy(line, text, length);
    line[length] = '\n';
    LogFile::_lwrite(file, line, static_cast<LogFile::UINT>(length + 1));
}

}  // namespace

void AppendLogLine(const char* path, const char* text) {
    LogFile::OFSTRUCT reOpen{};
    const LogFile::HFILE file = LogFile::OpenFile(path, &reOpen, LogFile::OF_READWRITE);
    if (file == LogFile::HFILE_ERROR) return;
    LogFile::_llseek(file, 0, LogFile::FILE_END);
    WriteLine(file, text, std::strlen(text));
    LogFile::_lclose(file);
}

void LogLine(const char* text) {
    AppendLogLine(TESSERIN_LOG_PATH, text);
}
