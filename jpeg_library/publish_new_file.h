// Writes a byte buffer as a new file that appears whole or not at all, and
// never in place of a file that is already there: the bytes go to a file
// without a name in the target's directory (or, where the file system has no
// such files, one with a temporary name), which is then hard-linked to the
// target's name. A link never replaces an existing name, so of two writers
// racing for one path exactly one wins, and a reader who can open the path
// sees a complete file.
//
// A temporary name is ".<name>.tesserin-tmp.<n>" beside the target, n from 0
// to 15, and its writer holds a lock on it while it lives. A writer that is
// killed leaves its temporary behind, unlocked: every publication through a
// temporary name removes the stale temporaries of its own target first, and
// never one in use.
//
// This is the Linux way (publish_new_file.cpp). On Windows
// (win32_publish_new_file.cpp) the bytes go to a file with a temporary name
// beside the target, which MoveFileExA then renames to the target without
// MOVEFILE_REPLACE_EXISTING, with the same promises.
#ifndef TESSERIN_JPEG_LIBRARY_PUBLISH_NEW_FILE_H
#define TESSERIN_JPEG_LIBRARY_PUBLISH_NEW_FILE_H

#include <cstddef>

// Returns 1 when a new file at path holds exactly the byteCount bytes; 0 when
// the name was taken, the directory is missing or any step failed. On 0 no
// file of ours is at path, the temporary file is gone and errno is that of
// the step that failed (EEXIST for a taken name, ENOSPC for a full disk;
// ENOENT for an empty path, EISDIR for one that ends in '/').
int PublishNewFile(const char* path, const unsigned char* bytes, std::size_t byteCount);

// The same through a temporary name beside the target, removed on every way
// out: what PublishNewFile falls back on. More than 16 writers racing for one
// name: the surplus fails with EBUSY.
int PublishNewFileThroughTemporaryName(const char* path, const unsigned char* bytes,
                                     std::size_t byteCount);

#endif  // TESSERIN_JPEG_LIBRARY_PUBLISH_NEW_FILE_H
