// The Windows global-memory calls that every image block goes through: the
// tag, the chart library and the JPEG library hand blocks to each other by
// handle, so all three link this one layer and share one instance of it per
// process. The declarations keep the Windows names and types so that a Windows
// build links kernel32 instead.
//
// The Linux stand-in copies the behaviour the callers rely on:
//  - GlobalAlloc(GMEM_MOVEABLE, n) gives a block of n uncleared bytes, or null
//    when it cannot be had; it never throws;
//  - GlobalLock gives a pointer to the first byte (null for a null handle);
//    GlobalUnlock ends that access and returns nonzero while locks remain;
//  - GlobalFree releases the block and returns null (the handle itself when
//    it failed);
//  - GlobalSize gives the block's byte count, so that code can bound its
//    reads of blocks that it did not create.
#ifndef TESSERIN_PLATFORM_MEMORY_GLOBAL_MEMORY_H
#define TESSERIN_PLATFORM_MEMORY_GLOBAL_MEMORY_H

#ifdef _WIN32
#include <windows.h>
#else

#include <cstddef>

#include "host_types.h"

#if defined(TESSERIN_BUILDING_MEMORY)
#define TESSERIN_MEMORY_API __attribute__((visibility("default")))
#else
#define TESSERIN_MEMORY_API
#endif

// BOOL and LPVOID are the server interface's own; HGLOBAL and SIZE_T belong
// to this layer alone, and the flags are a plain unsigned int, Windows' UINT,
// which the server's header need not declare.
typedef void* HGLOBAL;
typedef std::size_t SIZE_T;

constexpr unsigned int GMEM_MOVEABLE = 0x0002;

extern "C" {
TESSERIN_MEMORY_API HGLOBAL GlobalAlloc(unsigned int flags, SIZE_T bytes);
TESSERIN_MEMORY_API LPVOID GlobalLock(HGLOBAL block);
TESSERIN_MEMORY_API BOOL GlobalUnlock(HGLOBAL block);
TESSERIN_MEMORY_API HGLOBAL GlobalFree(HGLOBAL block);
TESSERIN_MEMORY_API SIZE_T GlobalSize(HGLOBAL block);
}

#endif  // _WIN32
#endif  // TESSERIN_PLATFORM_MEMORY_GLOBAL_MEMORY_H
