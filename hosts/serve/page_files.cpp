// Looking up the viewer page's files; see page_files.h.
#include "page_files.h"

const PageFile* FindPageFile(const std::string& urlPath) {
    for (std::size_t k = 0; k < PageFileCount; ++k) {
        if (urlPath == PageFileTable[k].urlPath) return &PageFileTable[k];
    }
    return nullptr;
}
