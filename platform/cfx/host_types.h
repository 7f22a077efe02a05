// The Windows-style scalar types that the server's four classes use: BOOL,
// DWORD, LPCSTR and LPVOID. Every file of ours that names one takes it from
// here, and only from here, so that a build against the server's own cfx.h,
// which defines them itself on Unix, sees exactly one definition of each. No
// file of ours needs any other of the header's types, since nobody here
// knows its full list:
//  - on Windows they come from <windows.h>, as the server's header expects;
//  - in a build against the server's header, from that header;
//  - otherwise as the server's header defines them on Unix. BOOL is 16 bits
//    there, not Windows' 32: an answer of type BOOL must be read as that.
#ifndef TESSERIN_PLATFORM_CFX_HOST_TYPES_H
#define TESSERIN_PLATFORM_CFX_HOST_TYPES_H

#if defined(_WIN32)
#include <windows.h>
#elif defined(TESSERIN_USE_HOST_CFX_H)
#include <cfx.h>
#else
typedef unsigned short BOOL;
typedef unsigned int DWORD;
typedef const char* LPCSTR;
typedef void* LPVOID;
#endif

#endif  // TESSERIN_PLATFORM_CFX_HOST_TYPES_H
