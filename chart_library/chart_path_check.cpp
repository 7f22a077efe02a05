// Screens chart names before GDAL sees them; see chart_path_check.h.
#include "chart_path_check.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

FileIdentity IdentityOf(const struct stat& status) {
    return FileIdentity{status.st_dev, status.st_ino, status.st_size, status.st_mtim,
                        status.st_ctim};
}

// Why a chart could not be opened, by the open's errno.
const char* OpenFailureReason(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return "no file by that name";
        case EACCES:
        case EPERM: return "permission denied";
        // Opening a socket gives ENXIO.
        case ENXIO:
        case ENODEV: return "not a regular file";
        case ENAMETOOLONG: return "name too long";
        case ELOOP: return "too many symbolic links";
        default: return "cannot be opened";
    }
}

}  // namespace

bool SameFileIdentity(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           SameTime(a.modified, b.modified) && SameTime(a.changed, b.changed);
}

int ReadFileIdentity(const char* path, FileIdentity& identity, bool& isRegular) {
    struct stat status;
    if (stat(path, &status) != 0) return 0;
    identity = IdentityOf(status);
    isRegular = S_ISREG(status.st_mode);
    return 1;
}

CChartStatus CheckChartPath(const char* path, std::string& gdalName, FileIdentity& identity) {
    if (path == nullptr || path[0] == '\0') return CChartStatus::NameRefused("no file name");
    // GDAL's virtual file systems (/vsicurl/, /vsizip/, /vsimem/, ...) are
    // chosen by this prefix alone, before any file is looked at.
    if (strncasecmp(path, "/vsi", 4) == 0) {
        return CChartStatus::NameRefused("GDAL virtual file names are refused");
    }
    // The file is opened, without waiting (a FIFO would hold the open until
    // a writer came), and what was opened is looked at: the open tells a
    // file that is not there from one the server may not read, and the
    // identity is the opened file's, not that of whatever a later look at
    // the name would find.
    int fd;
    do {
        fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return CChartStatus::NameRefused(OpenFailureReason(errno));
    struct stat status;
    const bool examined = fstat(fd, &status) == 0;
    close(fd);
    if (!examined) return CChartStatus::NameRefused("cannot be examined");
    if (!S_ISREG(status.st_mode)) return CChartStatus::NameRefused("not a regular file");
    identity = IdentityOf(status);
    // A relative name could still read as a driver prefix or a connection
    // string ("GTIFF_DIR:1:x.tif" is a valid relative path); with "./" in
    // front it can only be a path.
    gdalName = path[0] == '/' ? std::string(path) : std::string("./") + path;
    return CChartStatus::Ok();
}
