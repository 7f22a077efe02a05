// The PROJ data's folder; see proj_data.h.
#include "proj_data.h"

#include <ogr_srs_api.h>

#if defined(_WIN32)
#include <windows.h>

#include <vector>
#endif

namespace {

#if defined(_WIN32)
// This library's own module: whatever folder the server loaded it from.
std::string OwnModuleFolder() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&OwnProjDataFolder), &self)) {
        return std::string();
    }
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return std::string();
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        // The name was cut to fit: try again with room for it.
        if (path.size() >= 32768) return std::string();
        path.resize(path.size() * 2);
    }
    std::size_t folderEnd = path.size();
    while (folderEnd > 0 && path[folderEnd - 1] != L'\\' && path[folderEnd - 1] != L'/') --folderEnd;
    if (folderEnd == 0) return std::string();
    // GDAL and PROJ take UTF-8 file names on Windows.
    const int wideLength = static_cast<int>(folderEnd);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, path.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string folder(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, path.data(), wideLength, &folder[0], bytes, nullptr, nullptr);
    return folder;
}
#endif

}  // namespace

std::string OwnProjDataFolder() {
#if defined(_WIN32)
    static const std::string folder = [] {
        const std::string module = OwnModuleFolder();
        return module.empty() ? module : module + "proj";
    }();
    return folder;
#else
    return std::string();
#endif
}

void UseOwnProjDataInGdal() {
    const std::string folder = OwnProjDataFolder();
    if (folder.empty()) return;
    const char* const paths[] = {folder.c_str(), nullptr};
    OSRSetPROJSearchPaths(paths);
}

void UseOwnProjData(PJ_CONTEXT* context) {
    const std::string folder = OwnProjDataFolder();
    if (folder.empty() || context == nullptr) return;
    const char* const paths[] = {folder.c_str()};
    proj_context_set_search_paths(context, 1, paths);
    // The database by its full name too, so that no PROJ_DATA is asked.
    const std::string database = folder + "\\proj.db";
    proj_context_set_database_path(context, database.c_str(), nullptr, nullptr);
}
