// The chart library's only calls of the operating system's files: opening a
// file for reading without ever waiting on it, looking at what was opened,
// reading it at an offset, and looking a path up. The POSIX calls on Linux
// (posix_chart_disk.cpp), kernel32's on Windows (win32_chart_disk.cpp), so
// that the rules built on them (chart_path_check.h, chart_file_system.h)
// are written once.
//
// Paths are what GDAL is given: on Windows UTF-8, as GDAL reads its own file
// names there; the path check converts a chart name from the server's code
// page once, on its way in.
#ifndef TESSERIN_CHART_LIBRARY_CHART_DISK_H
#define TESSERIN_CHART_LIBRARY_CHART_DISK_H

#include <cstddef>
#include <cstdint>
#include <string>

// What tells one version of a file from another: a replacement by rename
// changes the file's number on its volume, a rewrite in place the size or
// the times. The change time is the status change on POSIX and the last
// change of data or attributes on Windows.
struct FileIdentity {
    std::uint64_t device;
    std::uint64_t inode;
    std::int64_t size;
    std::int64_t modifiedNs;
    std::int64_t changedNs;
};

bool SameFileIdentity(const FileIdentity& a, const FileIdentity& b);

enum class DiskFileKind { Regular, Directory, Other };

struct DiskFileStatus {
    DiskFileKind kind;
    FileIdentity identity;
};

// Why an open failed, in the words of the library's refusals.
enum class DiskOpenError { Missing, Denied, NotRegular, NameTooLong, TooManyLinks, Other };

// A file open for reading; closed with the object.
class CDiskFile {
public:
    CDiskFile() = default;
    ~CDiskFile() { Close(); }
    CDiskFile(const CDiskFile&) = delete;
    CDiskFile& operator=(const CDiskFile&) = delete;

    // Opens path for reading without waiting on it: a FIFO opens at once
    // (and is then seen not to be a file), a device is never waited on.
    // False, with why, when nothing could be opened.
    bool Open(const std::string& path, DiskOpenError& why);
    bool IsOpen() const { return handle_ != Closed; }
    // What was opened; false when it cannot be looked at.
    bool Examine(DiskFileStatus& status) const;
    // Up to bytes from offset into buffer: the bytes read, 0 at the end, -1
    // on a failure.
    std::int64_t ReadAt(void* buffer, std::size_t bytes, std::uint64_t offset) const;
    // False when the close itself failed.
    bool Close();

private:
    static constexpr std::intptr_t Closed = -1;
    std::intptr_t handle_ = Closed;
};

// What path leads to, links followed, without opening it for reading
// (a FIFO is not waited on); false when it leads nowhere.
bool ExaminePath(const std::string& path, DiskFileStatus& status);

// A chart name as the server hands it (in its code page, on Windows) in the
// form these calls and GDAL take; empty when it cannot be converted.
std::string DiskPathOfServerName(const char* name);

bool IsPathSeparator(char c);
// Whether path names its file without the working directory.
bool IsAbsoluteDiskPath(const std::string& path);
// Whether path starts from a root, or on Windows a drive ("C:" too): GDAL
// can take such a name for nothing but a path.
bool IsRootedDiskPath(const std::string& path);
// path taken from the working directory, not normalised ("a/../b" is what
// the system makes of it, links and all); empty when it cannot be had.
std::string AbsoluteDiskPath(const std::string& path);

#endif  // TESSERIN_CHART_LIBRARY_CHART_DISK_H
