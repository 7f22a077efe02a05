// POSIX stand-in for the Windows file calls of the diagnostic log. The file is
// opened with O_APPEND and without O_CREAT: the log is switched on by
// creating the file, and each write goes to its end atomically.
#include "log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace LogFile {

HFILE OpenFile(const char* path, OFSTRUCT* reOpen, UINT style) {
    int flags = O_CLOEXEC | O_APPEND;
    flags |= (style & OF_READWRITE) != 0 ? O_RDWR : O_WRONLY;
    int fd;
    do {
        fd = ::open(path, flags);
    } while (fd < 0 && errno == EINTR);
    if (reOpen != nullptr) {
        reOpen->cBytes = static_cast<unsigned char>(sizeof *reOpen);
        reOpen->nErrCode = static_cast<unsigned short>(fd < 0 ? errno : 0);
    }
    return fd < 0 ? HFILE_ERROR : fd;
}

LONG _llseek(HFILE file, LONG offset, int origin) {
    const off_t position = ::lseek(file, offset, origin);
    return position < 0 ? HFILE_ERROR : static_cast<LONG>(position);
}

UINT _lwrite(HFILE file, const char* bytes, UINT count) {
    ssize_t written;
    do {
        written = ::write(file, bytes, count);
    } while (written < 0 && errno == EINTR);
    return written < 0 ? static_cast<UINT>(HFILE_ERROR) : static_cast<UINT>(written);
}

HFILE _lclose(HFILE file) {
    return ::close(file) == 0 ? 0 : HFILE_ERROR;
}

}  // namespace LogFile
