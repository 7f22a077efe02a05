// Loads the tag's shared library the way an application server does: by
// path with dlopen, then its entry by the plain name ProcessTagRequest. The
// library stays loaded while the loader lives.
#ifndef TESSERIN_HOSTS_TAG_LIBRARY_LOADER_H
#define TESSERIN_HOSTS_TAG_LIBRARY_LOADER_H

#include <string>

#include "host_request.h"

typedef void (*TagEntry)(CCFXRequest* request);

class CTagLibraryLoader {
public:
    CTagLibraryLoader() = default;
    ~CTagLibraryLoader();
    CTagLibraryLoader(const CTagLibraryLoader&) = delete;
    CTagLibraryLoader& operator=(const CTagLibraryLoader&) = delete;

    // Returns 1 with the entry resolved, or 0 with the loader's reason in
    // problem (the library cannot be loaded, or it has no such export).
    int Load(const std::string& path, std::string& problem);
    TagEntry Entry() const { return entry_; }

private:
    void* handle_ = nullptr;
    TagEntry entry_ = nullptr;
};

// The tag library beside the running program (found through /proc/self/exe,
// so neither the working directory nor a symbolic link to the program
// matters): ../lib/tesserin/libtesserin.so where that folder exists, as in an
// installed tree, else ../lib/libtesserin.so, as in the build tree. An empty
// text when the program's own path cannot be read.
std::string DefaultTagLibraryPath();

#endif  // TESSERIN_HOSTS_TAG_LIBRARY_LOADER_H
