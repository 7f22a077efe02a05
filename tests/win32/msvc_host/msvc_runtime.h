// What the host of the Windows compiler's ABI takes from the system: a few
// functions of msvcrt.dll and kernel32.dll, declared here from their
// documented signatures (no Microsoft header or library is used), and the
// small runtime that a program without the compiler's own library needs.
// The import libraries come from msvcrt.def and kernel32.def beside this
// file. The same declarations serve x86 and x64: a size is as wide as a
// pointer, and x64 ignores __stdcall, having one calling convention.
#ifndef TESSERIN_TESTS_WIN32_MSVC_HOST_MSVC_RUNTIME_H
#define TESSERIN_TESTS_WIN32_MSVC_HOST_MSVC_RUNTIME_H

typedef decltype(sizeof 0) size_t;
typedef int BOOL;
typedef unsigned long DWORD;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef void* HMODULE;
typedef void* HGLOBAL;
typedef int (__stdcall* FARPROC)();

struct FILE;

// The entries of the heap that _heapwalk walks.
struct HeapInfo {
    int* entry;
    size_t size;
    int useFlag;
};
constexpr int HeapEntryUsed = 1;
constexpr int HeapWalkOk = -2;  // _HEAPOK: the next entry was found

extern "C" {
// msvcrt.dll
int printf(const char* format, ...);
// What the compiler makes of a printf of a plain line.
int puts(const char* text);
int sprintf(char* buffer, const char* format, ...);
int fflush(FILE* file);
FILE* fopen(const char* path, const char* mode);
size_t fread(void* bytes, size_t size, size_t count, FILE* file);
size_t fwrite(const void* bytes, size_t size, size_t count, FILE* file);
int fclose(FILE* file);
int remove(const char* path);
size_t strlen(const char* text);
int strcmp(const char* a, const char* b);
double atof(const char* text);
int _stricmp(const char* a, const char* b);
char* strcpy(char* to, const char* from);
char* strcat(char* to, const char* from);
void* memcpy(void* to, const void* from, size_t bytes);
void* memset(void* to, int value, size_t bytes);
void* malloc(size_t bytes);
void free(void* block);
int _heapwalk(HeapInfo* entry);
void exit(int status);
int __getmainargs(int* argc, char*** argv, char*** environment, int expandWildcards,
                  void* startInfo);

// kernel32.dll
// The union at its end holds a handle or two pointers, so its size and
// alignment follow the architecture's pointers.
struct ProcessHeapEntry {
    void* data;
    DWORD size;
    unsigned char overhead;
    unsigned char regionIndex;
    unsigned short flags;
    union {
        struct {
            void* memory;
            DWORD reserved[3];
        } block;
        struct {
            DWORD committedSize;
            DWORD uncommittedSize;
            void* firstBlock;
            void* lastBlock;
        } region;
    } more;
};
constexpr unsigned short ProcessHeapEntryBusy = 0x0004;
typedef void* HANDLE;
HANDLE __stdcall GetProcessHeap();
BOOL __stdcall HeapLock(HANDLE heap);
BOOL __stdcall HeapUnlock(HANDLE heap);
BOOL __stdcall HeapWalk(HANDLE heap, ProcessHeapEntry* entry);
HMODULE __stdcall LoadLibraryA(LPCSTR name);
// The module loaded from that path, or null; its count of references stays.
HMODULE __stdcall GetModuleHandleA(LPCSTR name);
FARPROC __stdcall GetProcAddress(HMODULE module, LPCSTR name);
DWORD __stdcall GetLastError();
constexpr unsigned int GlobalMoveable = 0x0002;
HGLOBAL __stdcall GlobalAlloc(unsigned int flags, size_t bytes);
HGLOBAL __stdcall GlobalFree(HGLOBAL block);
}

#endif  // TESSERIN_TESTS_WIN32_MSVC_HOST_MSVC_RUNTIME_H
