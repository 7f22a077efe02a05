// The diagnostic log's file calls on Windows, on kernel32. OpenFile itself
// cannot open a file for appending only, so the file is opened with
// CreateFileA for FILE_APPEND_DATA without FILE_WRITE_DATA: the system then
// puts every write at the end of the file, whole, even while other requests
// append to it. It never creates the file (OPEN_EXISTING), and shares it for
// reading, writing and deletion, so that requests running at the same time
// each open it and the file can be removed at any time, as on Linux. The
// handle is the HFILE that kernel32's own _llseek, _lwrite and _lclose take.
#include "log_file.h"

#include <cstring>

namespace LogFile {

namespace {

// OpenFile's limit: its record holds the path in 128 bytes, and it refuses
// a longer one. Such a path is a log that is not there.
constexpr std::size_t OpenFilePathBytes = sizeof(OFSTRUCT{}.szPathName);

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
    return ::_lwrite(file, bytes, count);
}

HFILE _lclose(HFILE file) {
    return ::_lclose(file);
}

}  // namespace LogFile
