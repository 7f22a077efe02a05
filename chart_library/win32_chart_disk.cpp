// The chart library's file calls on kernel32; see chart_disk.h. Paths are
// UTF-8 and reach the system as UTF-16, as GDAL's own file calls do there.
#include "chart_disk.h"

#include <windows.h>

#include <limits>
#include <vector>

namespace {

// Converts in two calls, the first only measuring. Bytes that are invalid in the code page make
// the conversion fail instead of being replaced, so an empty result means either empty or
// unconvertible text; OpenHandle and AbsoluteDiskPath take both as failure.
std::wstring Wide(const std::string& text, UINT codePage) {
    if (text.empty()) return std::wstring();
    const int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        &wide[0], length);
    return wide;
}

// length counts UTF-16 units without a terminator, so the text gets none counted into its size
// either.
std::string Utf8(const wchar_t* wide, int length) {
    if (length <= 0) return std::string();
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, length, &text[0], bytes, nullptr, nullptr);
    return text;
}

std::int64_t Nanoseconds(DWORD high, DWORD low) {
    const std::uint64_t ticks = (static_cast<std::uint64_t>(high) << 32) | low;
    return static_cast<std::int64_t>(ticks) * 100;
}

// A file that another process holds without sharing exists, so it counts as Denied, not Missing. A
// busy pipe also exists but is no regular file.
DiskOpenError OpenErrorOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_INVALID_DRIVE: return DiskOpenError::Missing;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: return DiskOpenError::Denied;
        case ERROR_PIPE_BUSY: return DiskOpenError::NotRegular;
        case ERROR_FILENAME_EXCED_RANGE: return DiskOpenError::NameTooLong;
        case ERROR_CANT_RESOLVE_FILENAME: return DiskOpenError::TooManyLinks;
        default: return DiskOpenError::Other;
    }
}

// access 0 only asks for the file's attributes. Backup semantics lets a
// folder be opened too, so that it is seen to be one.
HANDLE OpenHandle(const std::string& path, DWORD access) {
    const std::wstring wide = Wide(path, CP_UTF8);
    if (wide.empty()) {
        // Open reads the last error after a failure; setting it here makes an empty or
        // unconvertible path come out as Missing instead of whatever error an earlier call left.
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    // Full sharing lets other programs write, rename or delete the chart while it is open here.
    // OPEN_EXISTING never creates a file.
    return CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS,
                       nullptr);
}

// False means that the system could not tell, and status is then left as it was. Something that is
// not on a disk is still a successful answer, of kind Other with an empty identity.
bool StatusOf(HANDLE handle, DiskFileStatus& status) {
    // Pipes, consoles and devices have no file behind them.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        status = DiskFileStatus{DiskFileKind::Other, FileIdentity{}};
        return true;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information)) return false;
    const bool folder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const std::int64_t modified = Nanoseconds(information.ftLastWriteTime.dwHighDateTime,
                                              information.ftLastWriteTime.dwLowDateTime);
    // The change time also moves when a file is renamed over or its
    // attributes change; where the system cannot say, the write time.
    FILE_BASIC_INFO basic;
    const std::int64_t changed =
        GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)
            ? static_cast<std::int64_t>(basic.ChangeTime.QuadPart) * 100
            : modified;
    status.kind = folder ? DiskFileKind::Directory : DiskFileKind::Regular;
    // Volume serial and file index name the file itself, whatever path led to it; size and times
    // tell its states apart. Index and size each arrive as two 32-bit halves: high 1 and low 5
    // make 4294967301.
    status.identity = FileIdentity{
        information.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow,
        static_cast<std::int64_t>((static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) |
                                  information.nFileSizeLow),
        modified, changed};
    return true;
}

}  // namespace

// Any file already open is closed first, so the object never holds two handles, and after a
// failure it is closed. why is set only on failure. A folder opens successfully too; Examine tells
// it from a file.
bool CDiskFile::Open(const std::string& path, DiskOpenError& why) {
    Close();
    const HANDLE handle = OpenHandle(path, GENERIC_READ);
    if (handle == INVALID_HANDLE_VALUE) {
        why = OpenErrorOf(GetLastError());
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(handle);
    return true;
}

bool CDiskFile::Examine(DiskFileStatus& status) const {
    return IsOpen() && StatusOf(reinterpret_cast<HANDLE>(handle_), status);
}

// Returns the bytes read, 0 at the end of the file and -1 on failure. A count below the one asked
// for is no error.
std::int64_t CDiskFile::ReadAt(void* buffer, std::size_t bytes, std::uint64_t offset) const {
    if (!IsOpen()) return -1;
    // One call reads at most what a DWORD counts; the caller reads on.
    const DWORD wanted = bytes > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(bytes);
    // The offset travels with the call, so a read does not depend on where the last one ended. It
    // is split into halves: 5368709120 (5 GiB) gives OffsetHigh 1 and Offset 1073741824.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, wanted, &got, &at)) {
        // A read that starts at or past the end fails with this error when an OVERLAPPED is given;
        // it is the normal end, not a failure.
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return got;
}

bool CDiskFile::Close() {
    if (!IsOpen()) return true;
    const BOOL closed = CloseHandle(reinterpret_cast<HANDLE>(handle_));
    // Forgotten even when CloseHandle fails, so that a second Close cannot hit a handle value the
    // system has since given to something else.
    handle_ = Closed;
    return closed != 0;
}

// Asks for no read access, so a file that Open would be denied may still be examined. The handle
// is closed whether or not StatusOf succeeds.
bool ExaminePath(const std::string& path, DiskFileStatus& status) {
    const HANDLE handle = OpenHandle(path, 0);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool examined = StatusOf(handle, status);
    CloseHandle(handle);
    return examined;
}

// name must not be null. It is read in the system's ANSI code page and goes through UTF-16 to the
// UTF-8 that the other calls here expect; a name invalid in that code page gives an empty path.
std::string DiskPathOfServerName(const char* name) {
    const std::string text(name);
    if (text.empty()) return text;
    const std::wstring wide = Wide(text, CP_ACP);
    return Utf8(wide.data(), static_cast<int>(wide.size()));
}

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

namespace {

bool StartsWithDrive(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

}  // namespace

// "C:\charts" or "\\server\share\charts".
bool IsAbsoluteDiskPath(const std::string& path) {
    // The separator matters: "C:charts" is relative to the current folder of drive C.
    const bool drive = StartsWithDrive(path) && path.size() >= 3 && IsPathSeparator(path[2]);
    const bool share = path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]);
    return drive || share;
}

// Wider than IsAbsoluteDiskPath: "\charts" and "C:charts" are rooted but not absolute, while
// "charts\a.tif" is neither.
bool IsRootedDiskPath(const std::string& path) {
    return (!path.empty() && IsPathSeparator(path[0])) || StartsWithDrive(path);
}

// Relative paths are resolved against the process's current folder, without checking that the file
// exists. Each failure gives an empty string.
std::string AbsoluteDiskPath(const std::string& path) {
    const std::wstring wide = Wide(path, CP_UTF8);
    if (wide.empty()) return std::string();
    const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0) return std::string();
    std::vector<wchar_t> full(length);
    const DWORD written = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
    // The measuring call counts the terminator and this one does not: "C:\a" gives length 5, then
    // written 4. A written of length or more means the path outgrew the buffer between the calls,
    // as when the current folder changes.
    if (written == 0 || written >= length) return std::string();
    const std::string absolute = Utf8(full.data(), static_cast<int>(written));
    return IsAbsoluteDiskPath(absolute) ? absolute : std::string();
}
