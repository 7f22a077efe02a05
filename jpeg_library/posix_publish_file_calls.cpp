// The publication's file calls as the POSIX calls themselves; see
// publish_file_calls.h.
#include "publish_file_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace PublishFileCalls {

// The mode counts only with O_CREAT or O_TMPFILE in flags; the stale check, which creates nothing,
// passes 0.
int Open(const char* path, int flags, mode_t mode) { return open(path, flags, mode); }
ssize_t Write(int fd, const void* bytes, std::size_t count) { return write(fd, bytes, count); }
int Close(int fd) { return close(fd); }
int Unlink(const char* path) { return unlink(path); }
int Stat(const char* path, struct stat* status) { return stat(path, status); }
int Lstat(const char* path, struct stat* status) { return lstat(path, status); }
int Fstat(int fd, struct stat* status) { return fstat(fd, status); }
int Flock(int fd, int operation) { return flock(fd, operation); }
// The 0 is the lowest number acceptable: with descriptors 0 to 4 in use, the duplicate is 5.
int DuplicateCloseOnExec(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 0); }
int LinkFollowing(const char* from, const char* to) {
    // A /proc/self/fd entry is itself a symbolic link; without the flag linkat would try to link
    // that entry, not the open file behind it.
    return linkat(AT_FDCWD, from, AT_FDCWD, to, AT_SYMLINK_FOLLOW);
}
int Link(const char* from, const char* to) { return link(from, to); }

}  // namespace PublishFileCalls
