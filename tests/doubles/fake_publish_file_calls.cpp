// The publication's file calls on real files, with a countdown that fails
// them; see fake_publish_file_calls.h.
#include "fake_publish_file_calls.h"

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "call_faults.h"
#include "publish_file_calls.h"

namespace {

// Runs the publication's file calls on the real file system while a countdown set by the test
// makes chosen ones fail. Each wrapper except Unlink passes its name to Fails, which asks the
// shared CCallFaults whether this call is due to fail; if not, the wrapper makes the POSIX call.
// The control functions and the wrappers share one process-wide state behind one mutex, and it
// lasts until Reset clears it.
struct FakeCalls {
    std::mutex mutex;
    CCallFaults faults;
    std::vector<std::string> failed;
};

FakeCalls& TheCalls() {
    static FakeCalls calls;
    return calls;
}

// Counts one call of this name; true, with errno set, when it is to fail.
bool Fails(const char* name) {
    FakeCalls& calls = TheCalls();
    std::lock_guard<std::mutex> guard(calls.mutex);
    if (!calls.faults.NextFails()) return false;
    calls.failed.push_back(name);
    // Set after push_back, whose allocation may change errno, so the wrapper returns -1 with EIO
    // still in place.
    errno = EIO;
    return true;
}

}  // namespace

namespace FakePublishFileCalls {

void Reset() {
    FakeCalls& calls = TheCalls();
    std::lock_guard<std::mutex> guard(calls.mutex);
    calls.faults.Reset();
    calls.failed.clear();
}

void FailCallNumber(int n) {
    FakeCalls& calls = TheCalls();
    std::lock_guard<std::mutex> guard(calls.mutex);
    calls.faults.FailNumber(n);
}

void FailCallsFrom(int n) {
    FakeCalls& calls = TheCalls();
    std::lock_guard<std::mutex> guard(calls.mutex);
    calls.faults.FailFrom(n);
}

int FallibleCallCount() {
    FakeCalls& calls = TheCalls();
    std::lock_guard<std::mutex> guard(calls.mutex);
    return calls.faults.Count();
}

std::vector<std::string> FailedCalls() {
    FakeCalls& calls = TheCalls();
    std::lock_guard<std::mutex> guard(calls.mutex);
    // The copy is made before the guard unlocks, so a call failing in another thread cannot change
    // the list meanwhile.
    return calls.failed;
}

}  // namespace FakePublishFileCalls

namespace PublishFileCalls {

int Open(const char* path, int flags, mode_t mode) {
    // Just one side of the conditional runs, so an injected failure creates or truncates no file.
    return Fails("Open") ? -1 : open(path, flags, mode);
}

ssize_t Write(int fd, const void* bytes, std::size_t count) {
    return Fails("Write") ? -1 : write(fd, bytes, count);
}

int Close(int fd) {
    if (!Fails("Close")) return close(fd);
    close(fd);
    // The real close may have replaced the EIO that Fails set.
    errno = EIO;
    return -1;
}

// Bypasses Fails, so a removal uses up no number of the countdown: the n in FailCallNumber(n)
// counts the other calls alone.
int Unlink(const char* path) { return unlink(path); }

int Stat(const char* path, struct stat* status) {
    return Fails("Stat") ? -1 : stat(path, status);
}

int Lstat(const char* path, struct stat* status) {
    return Fails("Lstat") ? -1 : lstat(path, status);
}

int Fstat(int fd, struct stat* status) { return Fails("Fstat") ? -1 : fstat(fd, status); }

int Flock(int fd, int operation) { return Fails("Flock") ? -1 : flock(fd, operation); }

int DuplicateCloseOnExec(int fd) {
    // F_DUPFD_CLOEXEC copies and marks the descriptor in one step, so an exec in another thread
    // cannot inherit it in between.
    return Fails("DuplicateCloseOnExec") ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

int LinkFollowing(const char* from, const char* to) {
    // Without AT_SYMLINK_FOLLOW, linkat would link a symbolic link itself and not the file it
    // leads to.
    return Fails("LinkFollowing") ? -1 : linkat(AT_FDCWD, from, AT_FDCWD, to, AT_SYMLINK_FOLLOW);
}

int Link(const char* from, const char* to) { return Fails("Link") ? -1 : link(from, to); }

}  // namespace PublishFileCalls
