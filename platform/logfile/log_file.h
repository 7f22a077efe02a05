// The four Windows file calls that the diagnostic log is written with. They
// live in a namespace of their own: glibc declares an _llseek of its own, and
// the Windows build maps these names onto kernel32's.
//
// The POSIX stand-in (posix_log_file.cpp) and the Windows one
// (win32_log_file.cpp) copy what the log relies on, with one deliberate
// difference: OpenFile opens in append mode, so that every write lands at the
// end of the file even when other requests append at the same time.
//  - OpenFile(path, &of, OF_READWRITE) opens an existing file for reading and
//    writing and never creates one; HFILE_ERROR when it cannot be opened;
//  - _llseek(file, offset, origin) moves the position (origin 0 start, 1
//    current, 2 end) and gives the new position or HFILE_ERROR;
//  - _lwrite(file, bytes, count) writes count bytes with one write call and
//    gives the count written or HFILE_ERROR as a UINT;
//  - _lclose(file) closes it and gives 0 or HFILE_ERROR.
#ifndef TESSERIN_PLATFORM_LOGFILE_LOG_FILE_H
#define TESSERIN_PLATFORM_LOGFILE_LOG_FILE_H

#include "host_types.h"

#if defined(_WIN32)
// <windows.h> (through host_types.h) defines these three as macros, which
// would stand in for this layer's own names below; the layer gives the same
// values as typed constants.
#undef HFILE_ERROR
#undef OF_READWRITE
#undef FILE_END
#endif

namespace LogFile {

// The layer's own types, as the Windows calls have them; none is taken from
// the server's header, whose list of types is the server's business.
typedef unsigned int UINT;
typedef int HFILE;
typedef long LONG;

constexpr HFILE HFILE_ERROR = -1;
constexpr UINT OF_READWRITE = 0x0002;
constexpr int FILE_END = 2;

// The re-open record that the Windows call fills; the stand-in fills only
// cBytes and nErrCode.
struct OFSTRUCT {
    unsigned char cBytes;
    unsigned char fFixedDisk;
    unsigned short nErrCode;
    unsigned short reserved1;
    unsigned short reserved2;
    char szPathName[128];
};

HFILE OpenFile(const char* path, OFSTRUCT* reOpen, UINT style);
LONG _llseek(HFILE file, LONG offset, int origin);
UINT _lwrite(HFILE file, const char* bytes, UINT count);
HFILE _lclose(HFILE file);

}  // namespace LogFile

#endif  // TESSERIN_PLATFORM_LOGFILE_LOG_FILE_H
