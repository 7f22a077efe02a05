// The two libraries the tag calls, the chart library and the JPEG library,
// which lie beside the tag's own library wherever its folder was copied.
// The server loads the tag by its full path, and the system would search
// only the server's own path for what the tag imports; this layer has them
// loaded from the tag's folder before the request calls into them.
//
// What callers rely on:
//  - LoadCompanionLibraries gives 1 when both libraries are loaded and offer
//    every call the tag makes of them, so that no later call of the request
//    can fail to find its library or its function;
//  - otherwise it gives 0 and puts one NUL-terminated line in failure
//    (failureBytes at least CompanionFailureBytes, cut to fit) that names
//    the library, the folder and what is wrong, for the log and the host;
//  - it holds nothing that the caller must release, raises nothing, and may
//    run on many threads at once. A library it loaded stays loaded for the
//    life of the process, as a library the tag imported would.
// On Linux the dynamic loader has found both through the tag's RUNPATH of
// $ORIGIN before any request, and the call gives 1. On Windows the tag
// delay-loads them (win32_companion_libraries.cpp).
#ifndef TESSERIN_PLATFORM_COMPANIONS_COMPANION_LIBRARIES_H
#define TESSERIN_PLATFORM_COMPANIONS_COMPANION_LIBRARIES_H

#include <cstddef>

constexpr std::size_t CompanionFailureBytes = 1024;

int LoadCompanionLibraries(char* failure, std::size_t failureBytes);

#endif  // TESSERIN_PLATFORM_COMPANIONS_COMPANION_LIBRARIES_H
