// The runtime of a program that links none of the compiler's libraries:
// the heap operators on msvcrt's heap, the markers the compiler refers to,
// and the entry point, which hands the arguments to HostMain.
#include "msvc_runtime.h"

int HostMain(int argc, char** argv);

// Referred to by every object that uses floating point.
extern "C" int _fltused = 0;
// The vtable of type_info, which the type descriptors of thrown types point
// to. msvcrt does not export it; nothing here reads it, since catching
// compares the descriptors' names.
extern "C" const void* const TypeInfoVtable[1] __asm__("??_7type_info@@6B@") = {nullptr};

extern "C" void HostStart() {
    int argc = 0;
    char** argv = nullptr;
    char** environment = nullptr;
    int startInfo = 0;
    __getmainargs(&argc, &argv, &environment, 0, &startInfo);
    const int status = HostMain(argc, argv);
    fflush(nullptr);
    exit(status);
}

void* operator new(size_t bytes) {
    void* block = malloc(bytes != 0 ? bytes : 1);
    if (block == nullptr) {
        printf("out of memory\n");
        exit(3);
    }
    return block;
}
void* operator new[](size_t bytes) { return operator new(bytes); }
void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, size_t) noexcept { free(block); }
void operator delete[](void* block, size_t) noexcept { free(block); }
