// A stand-in for the tag library that runs the real tag, but can hold each
// view back, so that tests can fill the server's queue or stop it while
// views are running. Before each view it appends a line to the file named by
// TESSERIN_GATE_STARTED (when set), then waits while the file named by
// TESSERIN_GATE exists (at most a minute), then calls the real tag.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "host_request.h"

namespace {

typedef void (*TagEntry)(CCFXRequest* request);

TagEntry RealTag() {
    static const TagEntry entry = [] {
        void* library = dlopen(TESSERIN_REAL_TAG, RTLD_LAZY | RTLD_LOCAL);
        void* symbol = library != nullptr ? dlsym(library, "ProcessTagRequest") : nullptr;
        return reinterpret_cast<TagEntry>(reinterpret_cast<uintptr_t>(symbol));
    }();
    return entry;
}

void NoteStart() {
    const char* started = std::getenv("TESSERIN_GATE_STARTED");
    if (started == nullptr) return;
    const int file = open(started, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (file < 0) return;
    const ssize_t written = write(file, "started\n", 8);
    (void)written;
    close(file);
}

void WaitAtGate() {
    const char* gate = std::getenv("TESSERIN_GATE");
    if (gate == nullptr) return;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (access(gate, F_OK) == 0 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void ProcessTagRequest(CCFXRequest* request) {
    NoteStart();
    WaitAtGate();
    RealTag()(request);
}
