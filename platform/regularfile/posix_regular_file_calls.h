// The three regular-file calls the POSIX way, under names of their own: the
// stand-in (posix_regular_file.cpp) is nothing but these, and the test double
// of the layer opens and reads real files through the same code, so that a
// test that fails none of its calls sees exactly what the stand-in gives.
// Each behaves as the call of regular_file.h whose name it carries.
#ifndef TESSERIN_PLATFORM_REGULARFILE_POSIX_REGULAR_FILE_CALLS_H
#define TESSERIN_PLATFORM_REGULARFILE_POSIX_REGULAR_FILE_CALLS_H

#include <cstddef>
#include <cstdint>

#include "regular_file.h"

RegularFileOpen PosixOpenRegularFile(const char* path, RegularFileHandle& file,
                                     std::uint64_t& size);
std::size_t PosixReadRegularFileAt(RegularFileHandle file, std::uint64_t offset, void* bytes,
                                   std::size_t count);
void PosixCloseRegularFile(RegularFileHandle file);

#endif  // TESSERIN_PLATFORM_REGULARFILE_POSIX_REGULAR_FILE_CALLS_H
