// The companions on Windows. TESSERIN.dll delay-loads PLANIMO.dll and
// JPEG5.dll (its import libraries are delay-import libraries), so that the
// system does not look for them when the server loads the tag, and mingw-w64's
// delay-load helper binds each call on its first use. Two things make that
// sound:
//  - the helper's notification hook loads a library by the full path of this
//    DLL's folder, never by its name alone, which would search the server's
//    path or take a library of that name that something else loaded first;
//  - the entry calls LoadCompanionLibraries before anything else: it loads
//    both libraries from the same folder and checks that each offers every
//    ordinal the tag imports. A library or ordinal that the helper cannot
//    find raises a structured exception from the middle of a request, past
//    every frame of ours; after this check the helper cannot fail.
#include "companion_libraries.h"

#include <windows.h>

#include <delayimp.h>

#include <cstdio>
#include <cstring>

namespace {

struct CompanionImports {
    const char* library;
    int ordinals[16];  // ends at the first 0, which is no ordinal
};

// The libraries and the ordinals that the tag imports from them, generated
// from the same .def files as the delay-import libraries.
constexpr CompanionImports Companions[] = {
#include "companion_imports.inc"
};

// Room for a folder's path in UTF-16 code units. A longer one is refused, not
// cut: a cut path would name another folder.
constexpr DWORD FolderChars = 1024;

// The folder of this DLL, with its trailing separator; false when it cannot
// be had or is too long.
bool OwnFolder(wchar_t (&folder)[FolderChars]) {
    HMODULE self = nullptr;
    // Any address inside this DLL names it; the table is one.
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&Companions), &self) == 0) {
        return false;
    }
    const DWORD length = GetModuleFileNameW(self, folder, FolderChars);
    if (length == 0 || length >= FolderChars) return false;
    DWORD end = length;
    while (end > 0 && folder[end - 1] != L'\\' && folder[end - 1] != L'/') --end;
    if (end == 0) return false;
    folder[end] = L'\0';
    return true;
}

// folder followed by the library's name, which is ASCII; false when it does
// not fit.
bool LibraryPath(const wchar_t* folder, const char* library, wchar_t (&path)[FolderChars]) {
    const std::size_t folderLength = wcslen(folder);
    const std::size_t libraryLength = std::strlen(library);
    if (folderLength + libraryLength >= FolderChars) return false;
    std::memcpy(path, folder, folderLength * sizeof(wchar_t));
    for (std::size_t i = 0; i <= libraryLength; ++i) {
        path[folderLength + i] = static_cast<wchar_t>(static_cast<unsigned char>(library[i]));
    }
    return true;
}

// Loads the library from folder. Its own dependencies are searched for in
// that folder first, as they would be beside a program that imported it.
HMODULE LoadFrom(const wchar_t* folder, const char* library) {
    wchar_t path[FolderChars];
    if (!LibraryPath(folder, library, path)) return nullptr;
    return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// The folder in the system's single-byte code page, for texts of the log
// and the host.
void NarrowFolder(const wchar_t* folder, char* text, std::size_t bytes) {
    const int written = WideCharToMultiByte(CP_ACP, 0, folder, -1, text, static_cast<int>(bytes),
                                            nullptr, nullptr);
    if (written == 0) std::snprintf(text, bytes, "%s", "the tag's folder");
}

// The first ordinal of the companion that module lacks, or 0.
int MissingOrdinal(HMODULE module, const CompanionImports& companion) {
    for (int ordinal : companion.ordinals) {
        if (ordinal == 0) break;
        if (GetProcAddress(module, MAKEINTRESOURCEA(ordinal)) == nullptr) return ordinal;
    }
    return 0;
}

// Makes sure the companion is loaded from folder and offers its ordinals.
int LoadCompanion(const wchar_t* folder, const CompanionImports& companion, char* failure,
                  std::size_t failureBytes) {
    char folderText[FolderChars * 2];
    wchar_t path[FolderChars];
    if (!LibraryPath(folder, companion.library, path)) {
        NarrowFolder(folder, folderText, sizeof folderText);
        std::snprintf(failure, failureBytes, "Cannot load %s from %s: the path is too long",
                      companion.library, folderText);
        return 0;
    }
    // Loaded by an earlier request, it stays loaded: the reference that
    // request took is never given back. Otherwise this load is that
    // reference.
    HMODULE module = nullptr;
    bool loadedNow = false;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, path, &module) == 0) {
        module = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        loadedNow = true;
    }
    if (module == nullptr) {
        const DWORD error = GetLastError();
        NarrowFolder(folder, folderText, sizeof folderText);
        std::snprintf(failure, failureBytes, "Cannot load %s from %s (error %lu)",
                      companion.library, folderText, static_cast<unsigned long>(error));
        return 0;
    }
    const int missing = MissingOrdinal(module, companion);
    if (missing != 0) {
        if (loadedNow) FreeLibrary(module);
        NarrowFolder(folder, folderText, sizeof folderText);
        std::snprintf(failure, failureBytes, "%s in %s has no ordinal %d", companion.library,
                      folderText, missing);
        return 0;
    }
    return 1;
}

// The delay-load helper's hook. Before it loads a library by name it asks
// here; the module given back (with a reference of its own, which the helper
// keeps) is the one beside this DLL. Null lets the helper search by name,
// which only happens if the library cannot be loaded from here, and then the
// entry has refused the request already.
FARPROC WINAPI LoadBesideTheTag(unsigned notification, PDelayLoadInfo info) {
    if (notification != dliNotePreLoadLibrary) return nullptr;
    wchar_t folder[FolderChars];
    if (!OwnFolder(folder)) return nullptr;
    return reinterpret_cast<FARPROC>(LoadFrom(folder, info->szDll));
}

}  // namespace

// The helper's hook is its variable by contract (delayimp.h): defined here,
// it takes the place of the runtime's empty one. It is set once, at link
// time, and never changed.
PfnDliHook __pfnDliNotifyHook2 = LoadBesideTheTag;

int LoadCompanionLibraries(char* failure, std::size_t failureBytes) {
    wchar_t folder[FolderChars];
    if (!OwnFolder(folder)) {
        std::snprintf(failure, failureBytes, "%s",
                      "Cannot find the folder of the tag's DLL, where its libraries lie");
        return 0;
    }
    for (const CompanionImports& companion : Companions) {
        if (LoadCompanion(folder, companion, failure, failureBytes) == 0) return 0;
    }
    return 1;
}
