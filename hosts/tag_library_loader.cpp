// Loading the tag library; see tag_library_loader.h.
#include "tag_library_loader.h"

#include <dlfcn.h>
#include <stdint.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

CTagLibraryLoader::~CTagLibraryLoader() {
    if (handle_ != nullptr) dlclose(handle_);
}

int CTagLibraryLoader::Load(const std::string& path, std::string& problem) {
    // Lazy binding, as for any program: RTLD_NOW would resolve every symbol
    // of GDAL and its hundred libraries before the first request, most of
    // the cost of a whole run. The tag and its libraries are linked with no
    // undefined symbols, so a missing one shows when the library is built.
    handle_ = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        problem = "cannot load the tag library: " + std::string(reason != nullptr ? reason : path);
        return 0;
    }
    dlerror();
    void* symbol = dlsym(handle_, "ProcessTagRequest");
    if (symbol == nullptr) {
        problem = "the tag library " + path + " does not export ProcessTagRequest";
        return 0;
    }
    // POSIX guarantees that a data pointer from dlsym converts to a function
    // pointer; the cast through an integer keeps -Wpedantic quiet about it.
    entry_ = reinterpret_cast<TagEntry>(reinterpret_cast<uintptr_t>(symbol));
    return 1;
}

std::string DefaultTagLibraryPath() {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return std::string();
    self[length] = '\0';
    std::string directory(self);
    const std::string::size_type slash = directory.rfind('/');
    directory.erase(slash == std::string::npos ? 0 : slash);
    // An installed tree keeps the tag and the libraries it loads in a folder
    // of their own, bin/../lib/tesserin; the build tree has them in lib
    // itself. The folder decides rather than the file, so that an installed
    // program whose library is missing names the installed path.
    const std::string installed = directory + "/../lib/tesserin";
    struct stat status;
    if (stat(installed.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        return installed + "/libtesserin.so";
    }
    return directory + "/../lib/libtesserin.so";
}
