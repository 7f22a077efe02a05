// The chart library's file calls on POSIX; see chart_disk.h.
#include "chart_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {

// Wraps POSIX descriptors and stat calls, turning their errno values and results into the
// library's own error and status types. Open stores the descriptor in handle_, which Examine and
// ReadAt use until Close sets it back to Closed. Examine and ExaminePath both go through StatusOf,
// so an open file and a path give identities that can be compared field by field. Times become one
// count of nanoseconds: 5 s and 7 ns give 5000000007.
std::int64_t Nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

DiskFileStatus StatusOf(const struct stat& status) {
    const DiskFileKind kind = S_ISREG(status.st_mode)   ? DiskFileKind::Regular
                              : S_ISDIR(status.st_mode) ? DiskFileKind::Directory
                                                        : DiskFileKind::Other;
    return DiskFileStatus{kind, FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                                             static_cast<std::uint64_t>(status.st_ino),
                                             static_cast<std::int64_t>(status.st_size),
                                             Nanoseconds(status.st_mtim), Nanoseconds(status.st_ctim)}};
}

DiskOpenError OpenErrorOf(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return DiskOpenError::Missing;
        case EACCES:
        case EPERM: return DiskOpenError::Denied;
        // Opening a socket gives ENXIO.
        case ENXIO:
        case ENODEV: return DiskOpenError::NotRegular;
        case ENAMETOOLONG: return DiskOpenError::NameTooLong;
        case ELOOP: return DiskOpenError::TooManyLinks;
        default: return DiskOpenError::Other;
    }
}

}  // namespace

// Any file held before is closed first, even if the new open then fails; why is written only on
// failure.
bool CDiskFile::Open(const std::string& path, DiskOpenError& why) {
    Close();
    int fd;
    do {
        // Without O_NONBLOCK, opening a FIFO that has no writer would hang here.
        fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        why = OpenErrorOf(errno);
        return false;
    }
    handle_ = fd;
    return true;
}

bool CDiskFile::Examine(DiskFileStatus& status) const {
    struct stat found;
    if (!IsOpen() || fstat(static_cast<int>(handle_), &found) != 0) return false;
    status = StatusOf(found);
    return true;
}

std::int64_t CDiskFile::ReadAt(void* buffer, std::size_t bytes, std::uint64_t offset) const {
    if (!IsOpen()) return -1;
    ssize_t got;
    do {
        // pread leaves the descriptor's offset alone. The count may be short of bytes, and is 0 at
        // the end of the file.
        got = pread(static_cast<int>(handle_), buffer, bytes, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    return got;
}

bool CDiskFile::Close() {
    if (!IsOpen()) return true;
    // Not repeated on EINTR: Linux has already freed the descriptor, and its number may by then
    // belong to another thread's file.
    const int result = close(static_cast<int>(handle_));
    handle_ = Closed;
    return result == 0;
}

bool ExaminePath(const std::string& path, DiskFileStatus& status) {
    struct stat found;
    // stat follows symbolic links, so the status is the target's.
    if (stat(path.c_str(), &found) != 0) return false;
    status = StatusOf(found);
    return true;
}

std::string DiskPathOfServerName(const char* name) { return name; }

bool IsPathSeparator(char c) { return c == '/'; }

bool IsAbsoluteDiskPath(const std::string& path) { return !path.empty() && path[0] == '/'; }

bool IsRootedDiskPath(const std::string& path) { return IsAbsoluteDiskPath(path); }

std::string AbsoluteDiskPath(const std::string& path) {
    std::error_code error;
    // With /srv as working directory, "a/b.tif" gives "/srv/a/b.tif"; links and ".." stay
    // unresolved.
    const std::string full = std::filesystem::absolute(path, error).string();
    if (error || !IsAbsoluteDiskPath(full)) return std::string();
    return full;
}
