// The POSIX way of the regular-file calls; see posix_regular_file_calls.h.
// O_NONBLOCK makes the open of a FIFO return at once instead of waiting for a
// writer; fstat then names what was opened, so a file swapped in between a
// check and the open is caught too. For a regular file O_NONBLOCK changes
// nothing.
#include "posix_regular_file_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

RegularFileOpen PosixOpenRegularFile(const char* path, RegularFileHandle& file,
                                     std::uint64_t& size) {
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        switch (errno) {
            case ENOENT:
            case ENOTDIR: return RegularFileOpen::Missing;
            case EACCES:
            case EPERM: return RegularFileOpen::Denied;
            // Opening a socket gives ENXIO.
            case ENXIO:
            case ENODEV: return RegularFileOpen::NotRegular;
            default: return RegularFileOpen::Failed;
        }
    }
    struct stat status;
    if (fstat(fd, &status) != 0) {
        ::close(fd);
        return RegularFileOpen::Failed;
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return RegularFileOpen::NotRegular;
    }
    file = fd;
    size = static_cast<std::uint64_t>(status.st_size);
    return RegularFileOpen::Opened;
}

std::size_t PosixReadRegularFileAt(RegularFileHandle file, std::uint64_t offset, void* bytes,
                                   std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(file, static_cast<unsigned char*>(bytes) + done, count - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void PosixCloseRegularFile(RegularFileHandle file) { ::close(file); }
