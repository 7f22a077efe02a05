// Temporary-file-and-link writing of a new file; see publish_new_file.h. Uses
// POSIX calls only, the file calls through publish_file_calls.h: this unit
// belongs to the Linux JPEG library, not the core.
#include "publish_new_file.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "publish_file_calls.h"

namespace calls = PublishFileCalls;

namespace {

// A name longer than this is cut short inside the temporary name, so that a
// target name near the file system's limit still leaves room for the prefix
// and the suffix.
constexpr std::size_t TempNameStemChars = 200;
// The temporaries of one target are ".<name>.tesserin-tmp.<slot>", slot 0 to
// TempSlots - 1: recognisable, and few enough that every publication can
// look at all of its target's. More writers than slots racing for one name
// cannot all win anyway; the surplus fails with EBUSY.
constexpr int TempSlots = 16;
const char* const TempInfix = ".tesserin-tmp.";

std::string TempName(const std::string& directory, const std::string& stem, int slot) {
    return directory + "." + stem + TempInfix + std::to_string(slot);
}

// Whether fd is the file that path names now.
bool NamesFile(const std::string& path, int fd) {
    struct stat named, opened;
    return calls::Lstat(path.c_str(), &named) == 0 && calls::Fstat(fd, &opened) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// A writer holds an exclusive lock on its temporary from just after creating
// it until after removing it; a process that dies loses its locks. So a
// temporary whose lock can be had is stale, and is removed. What is not a
// regular file under such a name is left alone, and opening it cannot wait.
void RemoveIfStale(const std::string& path) {
    const int fd = calls::Open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return;
    struct stat status;
    // The lock is held until the name is gone; a check of the name under it
    // makes sure that the file removed is the one found stale.
    if (calls::Fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        calls::Flock(fd, LOCK_EX | LOCK_NB) == 0 && NamesFile(path, fd)) {
        calls::Unlink(path.c_str());
    }
    calls::Close(fd);
}

// Keeps the errno of the step that failed through the cleanup after it:
// closing and removing a temporary file may set errno of their own. Declared
// first in a function, so that it is destroyed last.
class CFailureErrno {
public:
    CFailureErrno() = default;
    ~CFailureErrno() {
        if (saved_ != 0) errno = saved_;
    }
    CFailureErrno(const CFailureErrno&) = delete;
    CFailureErrno& operator=(const CFailureErrno&) = delete;
    // Notes the errno of the step that just failed; gives 0, the failure.
    int Fail() {
        saved_ = errno;
        return 0;
    }
    int Fail(int error) {
        saved_ = error;
        return 0;
    }

private:
    int saved_ = 0;
};

int WriteAllTo(int fd, const unsigned char* bytes, std::size_t byteCount) {
    while (byteCount > 0) {
        const ssize_t written = calls::Write(fd, bytes, byteCount);
        if (written < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        bytes += written;
        byteCount -= static_cast<std::size_t>(written);
    }
    return 1;
}

// Owns an open descriptor, the temporary name it was created under and the
// lock that marks the temporary as in use. The name is removed on every way
// out, after a successful link too, where it is only the second name of the
// published file; the lock goes last, once the name is gone.
class CTempFile {
public:
    CTempFile() = default;
    ~CTempFile() {
        if (fd_ >= 0) calls::Close(fd_);
        if (!name_.empty()) calls::Unlink(name_.c_str());
        if (lockFd_ >= 0) calls::Close(lockFd_);
    }
    CTempFile(const CTempFile&) = delete;
    CTempFile& operator=(const CTempFile&) = delete;

    // Creates a new empty file under the first free temporary name of the
    // target in directory (which is empty or ends in '/'), locked.
    int Create(const std::string& directory, const std::string& stem) {
        for (int slot = 0; slot < TempSlots; ++slot) {
            std::string name = TempName(directory, stem, slot);
            // 0666 and the process's umask, as for any file the server makes:
            // mkstemp's fixed 0600 would hide the picture from a web server
            // that runs as another user.
            const int fd = calls::Open(name.c_str(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                return 0;
            }
            // Between the create and the lock another publication may find
            // the file unlocked, take it for stale and remove it: then the
            // lock fails or the name no longer names it, and the next slot is
            // tried.
            if (calls::Flock(fd, LOCK_EX | LOCK_NB) != 0 || !NamesFile(name, fd)) {
                calls::Close(fd);
                continue;
            }
            // The lock belongs to the open file, which a duplicate keeps open
            // after Close(), up to the removal of the name.
            const int lockFd = calls::DuplicateCloseOnExec(fd);
            if (lockFd < 0) {
                calls::Close(fd);
                calls::Unlink(name.c_str());
                return 0;
            }
            fd_ = fd;
            lockFd_ = lockFd;
            name_ = std::move(name);
            return 1;
        }
        errno = EBUSY;
        return 0;
    }

    int Close() {
        // close can report a deferred write error (network file systems).
        const int closed = calls::Close(fd_) == 0;
        fd_ = -1;
        return closed;
    }

    int Fd() const { return fd_; }
    const std::string& Name() const { return name_; }

private:
    int fd_ = -1;
    int lockFd_ = -1;
    std::string name_;
};

// Owns a descriptor of a file that has no name yet.
class CAnonymousFile {
public:
    explicit CAnonymousFile(int fd) : fd_(fd) {}
    ~CAnonymousFile() { calls::Close(fd_); }
    CAnonymousFile(const CAnonymousFile&) = delete;
    CAnonymousFile& operator=(const CAnonymousFile&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};

struct TargetName {
    std::string directory;  // empty or ending in '/'
    std::string name;
};

TargetName SplitTarget(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    if (slash == std::string::npos) return TargetName{"", target};
    return TargetName{target.substr(0, slash + 1), target.substr(slash + 1)};
}

enum class AnonymousOutcome { Written, Refused, Unsupported };

// The file is made without a name in the target's directory and gets its one
// name at the end: nothing is ever left behind, not even by a killed process,
// and there is no temporary name to create and remove.
AnonymousOutcome WriteAnonymously(const std::string& target, const TargetName& parts,
                                  const unsigned char* bytes, std::size_t byteCount) {
    CFailureErrno failure;
    const std::string directory = parts.directory.empty() ? "." : parts.directory;
    // 0666 and the process's umask, as for any file the server makes.
    const int fd = calls::Open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        // File systems without unnamed files say so in one of these ways.
        return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL
                   ? AnonymousOutcome::Unsupported
                   : AnonymousOutcome::Refused;
    }
    CAnonymousFile file(fd);
    if (!WriteAllTo(fd, bytes, byteCount)) {
        failure.Fail();
        return AnonymousOutcome::Refused;
    }
    // Linking through /proc needs no privilege, where linking the descriptor
    // itself would. Without /proc mounted the named way is taken instead.
    const std::string procName = "/proc/self/fd/" + std::to_string(fd);
    if (calls::LinkFollowing(procName.c_str(), target.c_str()) == 0) {
        return AnonymousOutcome::Written;
    }
    failure.Fail();
    struct stat proc;
    if (errno == ENOENT && calls::Stat("/proc/self/fd", &proc) != 0) {
        return AnonymousOutcome::Unsupported;
    }
    return AnonymousOutcome::Refused;
}

// The named way, once the target is split. The target's stale temporaries,
// left by a writer of this way that was killed, are removed first. (The
// unnamed way makes none, and looking for them would cost it a dozen
// lookups on every save.)
int WriteThroughTemporaryName(const std::string& target, const TargetName& parts,
                              const unsigned char* bytes, std::size_t byteCount) {
    CFailureErrno failure;
    const std::string stem = parts.name.substr(0, TempNameStemChars);
    for (int slot = 0; slot < TempSlots; ++slot) {
        RemoveIfStale(TempName(parts.directory, stem, slot));
    }
    CTempFile temp;
    if (!temp.Create(parts.directory, stem)) return failure.Fail();
    if (!WriteAllTo(temp.Fd(), bytes, byteCount)) return failure.Fail();
    if (!temp.Close()) return failure.Fail();
    // link fails with EEXIST when the name is taken, by a file, a directory
    // or a dangling link alike: the existing entry is never touched.
    return calls::Link(temp.Name().c_str(), target.c_str()) == 0 ? 1 : failure.Fail();
}

// Splits path into target and parts. 0 with errno for a path that names no
// file.
int PrepareTarget(const char* path, std::string& target, TargetName& parts) {
    if (path == nullptr || path[0] == '\0') {
        errno = ENOENT;
        return 0;
    }
    target = path;
    parts = SplitTarget(target);
    if (parts.name.empty()) {
        errno = EISDIR;
        return 0;
    }
    return 1;
}

}  // namespace

// The file is not flushed to disk before it is linked: a reader never sees
// it half-written and an existing file is never replaced whatever happens,
// and after a power failure the usual rules of the file system apply, as for
// any program's output. A flush would cost more than the rest of the request.
int PublishNewFile(const char* path, const unsigned char* bytes, std::size_t byteCount) {
    std::string target;
    TargetName parts;
    if (!PrepareTarget(path, target, parts)) return 0;
    switch (WriteAnonymously(target, parts, bytes, byteCount)) {
        case AnonymousOutcome::Written: return 1;
        case AnonymousOutcome::Refused: return 0;
        case AnonymousOutcome::Unsupported: break;
    }
    return WriteThroughTemporaryName(target, parts, bytes, byteCount);
}

int PublishNewFileThroughTemporaryName(const char* path, const unsigned char* bytes,
                                     std::size_t byteCount) {
    std::string target;
    TargetName parts;
    if (!PrepareTarget(path, target, parts)) return 0;
    return WriteThroughTemporaryName(target, parts, bytes, byteCount);
}
