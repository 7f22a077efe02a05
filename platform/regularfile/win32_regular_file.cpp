// The kernel32 implementation of regular_file.h. The attributes tell a
// folder before any open; the open asks for nothing that could wait (a
// named pipe's client end opens at once or fails), and GetFileType then names
// what was opened, so that only a file on disk is read.
#include "regular_file.h"

#include <windows.h>

#include <cstdint>

namespace {

RegularFileOpen ReasonOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH: return RegularFileOpen::Missing;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: return RegularFileOpen::Denied;
        default: return RegularFileOpen::Failed;
    }
}

}  // namespace

RegularFileOpen OpenRegularFile(const char* path, RegularFileHandle& file, std::uint64_t& size) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return ReasonOf(GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return RegularFileOpen::NotRegular;
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE handle = CreateFileA(path, GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return ReasonOf(GetLastError());
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return RegularFileOpen::NotRegular;
    }
    LARGE_INTEGER bytes;
    if (GetFileSizeEx(handle, &bytes) == 0 || bytes.QuadPart < 0) {
        CloseHandle(handle);
        return RegularFileOpen::Failed;
    }
    file = handle;
    size = static_cast<std::uint64_t>(bytes.QuadPart);
    return RegularFileOpen::Opened;
}

std::size_t ReadRegularFileAt(RegularFileHandle file, std::uint64_t offset, void* bytes,
                              std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const std::uint64_t at = offset + done;
        OVERLAPPED position = {};
        position.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
        position.OffsetHigh = static_cast<DWORD>(at >> 32);
        const std::size_t left = count - done;
        const DWORD ask = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD got = 0;
        if (ReadFile(static_cast<HANDLE>(file), static_cast<unsigned char*>(bytes) + done, ask, &got,
                     &position) == 0 ||
            got == 0) {
            break;
        }
        done += got;
    }
    return done;
}

void CloseRegularFile(RegularFileHandle file) { CloseHandle(static_cast<HANDLE>(file)); }
