// The POSIX stand-in of regular_file.h: the calls of
// posix_regular_file_calls.cpp, which the test double shares.
#include "regular_file.h"

#include "posix_regular_file_calls.h"

RegularFileOpen OpenRegularFile(const char* path, RegularFileHandle& file, std::uint64_t& size) {
    return PosixOpenRegularFile(path, file, size);
}

std::size_t ReadRegularFileAt(RegularFileHandle file, std::uint64_t offset, void* bytes,
                              std::size_t count) {
    return PosixReadRegularFileAt(file, offset, bytes, count);
}

void CloseRegularFile(RegularFileHandle file) { PosixCloseRegularFile(file); }
