// GDAL's way to every chart file; see chart_file_system.h. A plug-in file
// system of GDAL's: GDAL hands each call the name without the prefix, which
// here is a path on disk (on POSIX without its leading '/').
#include "chart_file_system.h"

#include <cpl_vsi.h>
#include <strings.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include "chart_disk.h"

namespace {

// GDAL keeps this pointer, not a copy.
const char* const Prefix = "/vsitesserinchart/";

// Reads reach the file in chunks of this size, and each open file keeps up
// to the cache size of them.
constexpr std::size_t ReadChunkBytes = 64 * 1024;
constexpr std::size_t ReadCacheBytes = 256 * 1024;

thread_local CChartOpenAudit* currentAudit = nullptr;

// A POSIX path begins with the '/' that ends the prefix; a Windows one with
// its drive or share.
#if defined(_WIN32)
std::string NameOfDiskPath(const std::string& full) { return full; }
std::string DiskPathOfName(const char* name) { return name; }
#else
std::string NameOfDiskPath(const std::string& full) { return full.substr(1); }
std::string DiskPathOfName(const char* name) { return std::string("/") + name; }
#endif

// The path on disk that a name handed to a callback stands for, or empty for
// a name that must not be reached: one that would lead into another virtual
// file system (GDAL builds side files' names from the chart's, so this is a
// guard, not a path in use).
std::string DiskPath(const char* name) {
    const std::string path = DiskPathOfName(name);
    if (path.size() >= 4 && IsPathSeparator(path[0]) && strncasecmp(path.c_str() + 1, "vsi", 3) == 0) {
        return std::string();
    }
    return path;
}

// External overviews and masks are rasters that GDAL reads a block at a
// time, as it reads the chart (and only for views that this library never
// asks for); every other side file it reads whole.
bool IsReadByBlocks(const std::string& path) {
    const std::size_t length = path.size();
    return length >= 4 && (strcasecmp(path.c_str() + length - 4, ".ovr") == 0 ||
                           strcasecmp(path.c_str() + length - 4, ".msk") == 0);
}

struct OpenFile {
    CDiskFile file;
    vsi_l_offset offset = 0;
    bool atEnd = false;
};

int Stat(void*, const char* name, VSIStatBufL* status, int flags) {
    const std::string path = DiskPath(name);
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    // A stat never waits; the open decides what may be read.
    return VSIStatExL(path.c_str(), status, flags);
}

char** ReadDir(void*, const char* name, int maxFiles) {
    const std::string path = DiskPath(name);
    return path.empty() ? nullptr : VSIReadDirEx(path.c_str(), maxFiles);
}

void* Open(void*, const char* name, const char* access) {
    if (access == nullptr || std::strpbrk(access, "wa+") != nullptr) {
        errno = EACCES;
        return nullptr;
    }
    const std::string path = DiskPath(name);
    if (path.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    CChartOpenAudit* audit = currentAudit;
    const bool sideFile = audit != nullptr && !audit->IsChart(path);
    OpenFile* opened = new (std::nothrow) OpenFile;
    if (opened == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    DiskOpenError why = DiskOpenError::Other;
    if (!opened->file.Open(path, why)) {
        delete opened;
        // A socket cannot be opened at all.
        if (why == DiskOpenError::NotRegular && sideFile) audit->Refuse(path, "is not a regular file");
        errno = why == DiskOpenError::Missing ? ENOENT : EACCES;
        return nullptr;
    }
    DiskFileStatus status;
    const char* refusal = nullptr;
    if (!opened->file.Examine(status)) {
        refusal = "cannot be examined";
    } else if (status.kind == DiskFileKind::Directory) {
        // GDAL tries folders as files on its way; that is no side file.
        delete opened;
        errno = EISDIR;
        return nullptr;
    } else if (status.kind != DiskFileKind::Regular) {
        refusal = "is not a regular file";
    } else if (sideFile && static_cast<std::uint64_t>(status.identity.size) > SideFileBudgetBytes &&
               !IsReadByBlocks(path)) {
        refusal = "is larger than the 16 MiB a side file may be";
    }
    if (refusal != nullptr) {
        delete opened;
        if (sideFile) audit->Refuse(path, refusal);
        errno = EACCES;
        return nullptr;
    }
    return opened;
}

vsi_l_offset Tell(void* handle) { return static_cast<OpenFile*>(handle)->offset; }

int Seek(void* handle, vsi_l_offset offset, int whence) {
    OpenFile* file = static_cast<OpenFile*>(handle);
    vsi_l_offset base = 0;
    if (whence == SEEK_CUR) {
        base = file->offset;
    } else if (whence == SEEK_END) {
        DiskFileStatus status;
        if (!file->file.Examine(status)) return -1;
        base = static_cast<vsi_l_offset>(status.identity.size);
    } else if (whence != SEEK_SET) {
        errno = EINVAL;
        return -1;
    }
    file->offset = base + offset;
    file->atEnd = false;
    return 0;
}

std::size_t Read(void* handle, void* buffer, std::size_t size, std::size_t count) {
    OpenFile* file = static_cast<OpenFile*>(handle);
    if (size == 0 || count == 0) return 0;
    const std::size_t wanted = size * count;
    if (wanted / size != count) return 0;
    std::size_t done = 0;
    while (done < wanted) {
        const std::int64_t got =
            file->file.ReadAt(static_cast<unsigned char*>(buffer) + done, wanted - done, file->offset + done);
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    file->offset += done;
    if (done < wanted) file->atEnd = true;
    return done / size;
}

int Eof(void* handle) { return static_cast<OpenFile*>(handle)->atEnd ? 1 : 0; }

int Close(void* handle) {
    OpenFile* file = static_cast<OpenFile*>(handle);
    const bool closed = file->file.Close();
    delete file;
    return closed ? 0 : -1;
}

void InstallOnce() {
    VSIFilesystemPluginCallbacksStruct* callbacks = VSIAllocFilesystemPluginCallbacksStruct();
    callbacks->stat = Stat;
    callbacks->read_dir = ReadDir;
    callbacks->open = Open;
    callbacks->tell = Tell;
    callbacks->seek = Seek;
    callbacks->read = Read;
    callbacks->eof = Eof;
    callbacks->close = Close;
    // Drivers read headers a few bytes at a time (GIF's reader byte by
    // byte); GDAL's cache in front of the callbacks turns those into reads
    // of whole chunks.
    callbacks->nBufferSize = ReadChunkBytes;
    callbacks->nCacheSize = ReadCacheBytes;
    // GDAL copies the callbacks.
    VSIInstallPluginHandler(Prefix, callbacks);
    VSIFreeFilesystemPluginCallbacksStruct(callbacks);
}

}  // namespace

void InstallChartFileSystem() {
    static std::once_flag installed;
    std::call_once(installed, InstallOnce);
}

std::string ChartFileSystemName(const std::string& path) {
    const std::string full = AbsoluteDiskPath(path);
    if (full.empty()) return std::string();
    return std::string(Prefix) + NameOfDiskPath(full);
}

std::string ChartFileSystemPath(const std::string& name) {
    const std::size_t prefixLength = std::strlen(Prefix);
    if (name.compare(0, prefixLength, Prefix) != 0) return name;
    return DiskPathOfName(name.c_str() + prefixLength);
}

CChartOpenAudit::CChartOpenAudit(const std::string& chartPath)
    : chartPath_(ChartFileSystemPath(ChartFileSystemName(chartPath))) {
    currentAudit = this;
}

CChartOpenAudit::~CChartOpenAudit() { currentAudit = nullptr; }

void CChartOpenAudit::Refuse(const std::string& path, const char* why) {
    if (!refusal_.empty()) return;
    refusal_ = "side file " + path + " " + why;
}
