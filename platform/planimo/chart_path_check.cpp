// Screens chart names before GDAL sees them; see chart_path_check.h.
#include "chart_path_check.h"

#include <strings.h>

#include <cstring>

namespace {

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool SameFileIdentity(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           SameTime(a.modified, b.modified) && SameTime(a.changed, b.changed);
}

int ReadFileIdentity(const char* path, FileIdentity& identity, bool& isRegular) {
    struct stat status;
    if (stat(path, &status) != 0) return 0;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.size = status.st_size;
    identity.modified = status.st_mtim;
    identity.changed = status.st_ctim;
    isRegular = S_ISREG(status.st_mode);
    return 1;
}

int CheckChartPath(const char* path, std::string& gdalName, FileIdentity& identity,
                   const char*& reason) {
    if (path == nullptr || path[0] == '\0') {
        reason = "no file name";
        return 0;
    }
    // GDAL's virtual file systems (/vsicurl/, /vsizip/, /vsimem/, ...) are
    // chosen by this prefix alone, before any file is looked at.
    if (strncasecmp(path, "/vsi", 4) == 0) {
        reason = "GDAL virtual file names are refused";
        return 0;
    }
    bool isRegular = false;
    if (ReadFileIdentity(path, identity, isRegular) == 0) {
        reason = "no file by that name";
        return 0;
    }
    if (!isRegular) {
        reason = "not a regular file";
        return 0;
    }
    // A relative name could still read as a driver prefix or a connection
    // string ("GTIFF_DIR:1:x.tif" is a valid relative path); with "./" in
    // front it can only be a path.
    gdalName = path[0] == '/' ? std::string(path) : std::string("./") + path;
    return 1;
}
