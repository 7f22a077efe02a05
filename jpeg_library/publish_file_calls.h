// The file calls through which publish_new_file.cpp makes, writes, locks,
// links and removes a new file: each is the POSIX call of its name, with the
// same arguments, result and errno. Declared here, so that the build decides
// which implementation a binary links: the JPEG library and its own tests
// link the POSIX calls themselves (posix_publish_file_calls.cpp); a fault
// test links a double that can fail them (tests/doubles/).
#ifndef TESSERIN_JPEG_LIBRARY_PUBLISH_FILE_CALLS_H
#define TESSERIN_JPEG_LIBRARY_PUBLISH_FILE_CALLS_H

#include <cstddef>

#include <sys/stat.h>
#include <sys/types.h>

namespace PublishFileCalls {

int Open(const char* path, int flags, mode_t mode);
ssize_t Write(int fd, const void* bytes, std::size_t count);
int Close(int fd);
int Unlink(const char* path);
int Stat(const char* path, struct stat* status);
int Lstat(const char* path, struct stat* status);
int Fstat(int fd, struct stat* status);
int Flock(int fd, int operation);
// fcntl(fd, F_DUPFD_CLOEXEC, 0).
int DuplicateCloseOnExec(int fd);
// linkat(AT_FDCWD, from, AT_FDCWD, to, AT_SYMLINK_FOLLOW).
int LinkFollowing(const char* from, const char* to);
int Link(const char* from, const char* to);

}  // namespace PublishFileCalls

#endif  // TESSERIN_JPEG_LIBRARY_PUBLISH_FILE_CALLS_H
