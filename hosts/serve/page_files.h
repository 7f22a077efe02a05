// The viewer page's files (web/ in the source tree), built into the program
// so that it serves its page wherever it is installed. The table is made at
// build time by embed_page_files.cmake.
#ifndef TESSERIN_HOSTS_SERVE_PAGE_FILES_H
#define TESSERIN_HOSTS_SERVE_PAGE_FILES_H

#include <cstddef>
#include <string>

struct PageFile {
    // The URL path it is served at, such as "/" or "/viewer.js".
    const char* urlPath;
    const char* contentType;
    const unsigned char* bytes;
    std::size_t size;
};

// The files, made at build time.
extern const PageFile PageFileTable[];
extern const std::size_t PageFileCount;

// The file served at urlPath, or nullptr.
const PageFile* FindPageFile(const std::string& urlPath);

#endif  // TESSERIN_HOSTS_SERVE_PAGE_FILES_H
