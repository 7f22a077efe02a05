// Screens chart names before GDAL sees them; see chart_path_check.h.
#include "chart_path_check.h"

#include <strings.h>

namespace {

const char* OpenFailureReason(DiskOpenError error) {
    switch (error) {
        case DiskOpenError::Missing: return "no file by that name";
        case DiskOpenError::Denied: return "permission denied";
        case DiskOpenError::NotRegular: return "not a regular file";
        case DiskOpenError::NameTooLong: return "name too long";
        case DiskOpenError::TooManyLinks: return "too many symbolic links";
        case DiskOpenError::Other: break;
    }
    return "cannot be opened";
}

// GDAL's virtual file systems (/vsicurl/, /vsizip/, /vsimem/, ...) are
// chosen by this prefix alone, before any file is looked at.
bool NamesVirtualFile(const std::string& path) {
    return path.size() >= 4 && IsPathSeparator(path[0]) && strncasecmp(path.c_str() + 1, "vsi", 3) == 0;
}

}  // namespace

bool SameFileIdentity(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs;
}

int ReadFileIdentity(const char* path, FileIdentity& identity, bool& isRegular) {
    DiskFileStatus status;
    if (!ExaminePath(path, status)) return 0;
    identity = status.identity;
    isRegular = status.kind == DiskFileKind::Regular;
    return 1;
}

CChartStatus CheckChartPath(const char* name, std::string& gdalName, FileIdentity& identity) {
    if (name == nullptr || name[0] == '\0') return CChartStatus::NameRefused("no file name");
    const std::string path = DiskPathOfServerName(name);
    if (path.empty()) return CChartStatus::NameRefused("not a file name of this system");
    if (NamesVirtualFile(path)) return CChartStatus::NameRefused("GDAL virtual file names are refused");
    // The file is opened, without waiting (a FIFO would hold the open until
    // a writer came), and what was opened is looked at: the open tells a
    // file that is not there from one the server may not read, and the
    // identity is the opened file's, not that of whatever a later look at
    // the name would find.
    CDiskFile file;
    DiskOpenError why = DiskOpenError::Other;
    if (!file.Open(path, why)) return CChartStatus::NameRefused(OpenFailureReason(why));
    DiskFileStatus status;
    const bool examined = file.Examine(status);
    file.Close();
    if (!examined) return CChartStatus::NameRefused("cannot be examined");
    if (status.kind != DiskFileKind::Regular) return CChartStatus::NameRefused("not a regular file");
    identity = status.identity;
    // A relative name could still read as a driver prefix or a connection
    // string ("GTIFF_DIR:1:x.tif" is a valid relative path); with "./" in
    // front it can only be a path. A name from a root or a drive is one
    // already.
    gdalName = IsRootedDiskPath(path) ? path : "./" + path;
    return CChartStatus::Ok();
}
