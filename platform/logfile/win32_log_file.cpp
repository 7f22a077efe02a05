// The diagnostic log's file calls on Windows, on kernel32. OpenFile itself
// cannot open a file for appending only, so the file is opened with
// CreateFileA for FILE_APPEND_DATA without FILE_WRITE_DATA: the system then
// puts every write at the end of the file, whole, even while other requests
// append to it. It never creates the file (OPEN_EXISTING), and shares it for
// reading, writing and deletion, so that requests running at the same time
// each open it and the file can be removed at any time, as on Linux. The
// handle is the HFILE that kernel32's own _llseek, _lwrite and _lclose take.
//
// Wine puts an append at the end by looking at the file's size and writing
// there, which two threads can do at once: one line then overwrites another
// (seen under wine with eight threads logging). So each write also holds an
// exclusive byte-range lock on one byte far past the end of any log, which
// serializes the lines of every thread and process that logs and, lying past
// the data, never keeps anyone from reading the log.
#include "log_file.h"

#include <cstring>

namespace LogFile {

namespace {

// OpenFile's limit: its record holds the path in 128 bytes, and it refuses
// a longer one. Such a path is a log that is not there.
constexpr std::size_t OpenFilePathBytes = sizeof(OFSTRUCT{}.szPathName);

// The byte that the writes of lines lock: at 2^63 - 2, which no file reaches.
constexpr DWORD LineLockOffsetLow = 0xFFFFFFFEu;
constexpr DWORD LineLockOffsetHigh = 0x7FFFFFFFu;

// Holds the lines' lock for the scope. A handle that cannot take it (a file
// system without locks) writes without it.
class CLineLock {
public:
    explicit CLineLock(HANDLE file) : file_(file) {
        place_.Offset = LineLockOffsetLow;
        place_.OffsetHigh = LineLockOffsetHigh;
        locked_ = LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &place_) != 0;
    }
    ~CLineLock() {
        if (locked_) UnlockFileEx(file_, 0, 1, 0, &place_);
    }
    CLineLock(const CLineLock&) = delete;
    CLineLock& operator=(const CLineLock&) = delete;

private:
    HANDLE file_;
    OVERLAPPED place_{};
    bool locked_;
};

void Report(OFSTRUCT* reOpen, DWORD error) {
    if (reOpen == nullptr) return;
    reOpen->cBytes = static_cast<unsigned char>(sizeof *reOpen);
    reOpen->nErrCode = static_cast<unsigned short>(error);
}

}  // namespace

HFILE OpenFile(const char* path, OFSTRUCT* reOpen, UINT style) {
    if (path == nullptr || std::strlen(path) >= OpenFilePathBytes) {
        Report(reOpen, ERROR_FILENAME_EXCED_RANGE);
        return HFILE_ERROR;
    }
    DWORD access = FILE_APPEND_DATA | SYNCHRONIZE;
    if ((style & OF_READWRITE) != 0) access |= FILE_READ_DATA;
    const HANDLE file =
        CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Report(reOpen, GetLastError());
        return HFILE_ERROR;
    }
    Report(reOpen, 0);
    // A 32-bit process's handles are 32-bit values.
    return static_cast<HFILE>(reinterpret_cast<INT_PTR>(file));
}

LONG _llseek(HFILE file, LONG offset, int origin) {
    return ::_llseek(file, offset, origin);
}

UINT _lwrite(HFILE file, const char* bytes, UINT count) {
    // kernel32's _lwrite truncates the file at the position when given no
    // bytes; a write of nothing writes nothing here, as on Linux.
    if (count == 0) return 0;
    CLineLock lock(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(file)));
    return ::_lwrite(file, bytes, count);
}

HFILE _lclose(HFILE file) {
    return ::_lclose(file);
}

}  // namespace LogFile
