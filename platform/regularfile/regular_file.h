// Reading a file that has to be a regular file: the chart directory's
// watermark. Its name is fixed, but whoever can write to the directory
// chooses what stands under it, and a FIFO, a device or a socket must neither
// hold the request (an open or a read that waits for a writer that never
// comes) nor be read without end. So the open never waits, and what it
// opened is checked before a single byte is read.
//
// What callers rely on:
//  - OpenRegularFile never waits for another process. It gives
//    RegularFileOpened with the file and its size in bytes, or the reason it
//    opened nothing;
//  - ReadRegularFileAt reads up to count bytes from offset on and gives the
//    number read, fewer only at the end of the file or on a read error;
//  - CloseRegularFile closes a file that was opened.
// The POSIX implementation opens with O_NONBLOCK and O_NOCTTY and checks the
// opened descriptor with fstat; a Windows one checks the opened handle's type
// with GetFileType. Tests of the core link a double (tests/doubles/) that
// reads real files through the POSIX calls and can fail its calls; tests of
// the layer itself read small real files and make FIFOs with mkfifo.
#ifndef TESSERIN_PLATFORM_REGULARFILE_REGULAR_FILE_H
#define TESSERIN_PLATFORM_REGULARFILE_REGULAR_FILE_H

#include <cstddef>
#include <cstdint>

enum class RegularFileOpen {
    Opened,
    Missing,     // nothing stands at the path, or a folder on the way is missing
    Denied,      // no permission to search a folder on the way or to read the file
    NotRegular,  // a folder, FIFO, device or socket stands there
    Failed,      // any other failure
};

#if defined(_WIN32)
typedef void* RegularFileHandle;  // a kernel32 HANDLE
#else
typedef int RegularFileHandle;  // a file descriptor
#endif

RegularFileOpen OpenRegularFile(const char* path, RegularFileHandle& file, std::uint64_t& size);
std::size_t ReadRegularFileAt(RegularFileHandle file, std::uint64_t offset, void* bytes,
                              std::size_t count);
void CloseRegularFile(RegularFileHandle file);

// Owns a file opened by OpenRegularFile; closes it when the scope ends.
class CRegularFile {
public:
    CRegularFile() = default;
    ~CRegularFile() {
        if (open_) CloseRegularFile(file_);
    }
    CRegularFile(const CRegularFile&) = delete;
    CRegularFile& operator=(const CRegularFile&) = delete;

    RegularFileOpen Open(const char* path) {
        const RegularFileOpen result = OpenRegularFile(path, file_, size_);
        open_ = result == RegularFileOpen::Opened;
        return result;
    }
    std::uint64_t Size() const { return size_; }
    std::size_t ReadAt(std::uint64_t offset, void* bytes, std::size_t count) const {
        return open_ ? ReadRegularFileAt(file_, offset, bytes, count) : 0;
    }

private:
    RegularFileHandle file_{};
    std::uint64_t size_ = 0;
    bool open_ = false;
};

#endif  // TESSERIN_PLATFORM_REGULARFILE_REGULAR_FILE_H
