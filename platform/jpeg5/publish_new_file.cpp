// Temporary-file-and-link writing of a new file; see publish_new_file.h. Uses
// POSIX calls only: this unit belongs to the Linux JPEG library, not the core.
#include "publish_new_file.h"

#include <cerrno>
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// A name longer than this is cut short inside the temporary name, so that a
// target name near the file system's limit still leaves room for the prefix
// and the random suffix. The temporary's name only has to be unique.
constexpr std::size_t TempNameStemChars = 200;
constexpr int TempSuffixChars = 8;
// O_EXCL makes a clash harmless; the retries only matter if someone keeps
// creating our kind of names on purpose.
constexpr int TempCreateAttempts = 64;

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
        const ssize_t written = write(fd, bytes, byteCount);
        if (written < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        bytes += written;
        byteCount -= static_cast<std::size_t>(written);
    }
    return 1;
}

// Owns an open descriptor and the temporary name it was created under; the
// temporary name is removed on every way out, after a successful link too,
// where it is only the second name of the published file.
class CTempFile {
public:
    CTempFile() = default;
    ~CTempFile() {
        if (fd_ >= 0) close(fd_);
        if (!name_.empty()) unlink(name_.c_str());
    }
    CTempFile(const CTempFile&) = delete;
    CTempFile& operator=(const CTempFile&) = delete;

    // Creates a new empty file with a fresh random name in directory
    // (which is empty or ends in '/').
    int Create(const std::string& directory, const std::string& stem) {
        for (int attempt = 0; attempt < TempCreateAttempts; ++attempt) {
            std::string name = directory + "." + stem + "." + RandomSuffix();
            // 0666 and the process's umask, as for any file the server makes:
            // mkstemp's fixed 0600 would hide the picture from a web server
            // that runs as another user.
            const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                fd_ = fd;
                name_ = std::move(name);
                return 1;
            }
            if (errno != EEXIST) return 0;
        }
        return 0;
    }

    int Close() {
        // close can report a deferred write error (network file systems).
        const int closed = close(fd_) == 0;
        fd_ = -1;
        return closed;
    }

    int Fd() const { return fd_; }
    const std::string& Name() const { return name_; }

private:
    static std::string RandomSuffix() {
        static constexpr char Alphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        unsigned char noise[TempSuffixChars] = {};
        if (getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
            // Without kernel randomness the clock and the stack address still
            // differ between callers; O_EXCL catches what they do not.
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::uint64_t mix = static_cast<std::uint64_t>(now.tv_nsec) ^
                                static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&now));
            for (unsigned char& byte : noise) {
                mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
                byte = static_cast<unsigned char>(mix >> 56);
            }
        }
        std::string suffix;
        for (unsigned char byte : noise) suffix += Alphabet[byte % (sizeof Alphabet - 1)];
        return suffix;
    }

    int fd_ = -1;
    std::string name_;
};

// Owns a descriptor of a file that has no name yet.
class CAnonymousFile {
public:
    explicit CAnonymousFile(int fd) : fd_(fd) {}
    ~CAnonymousFile() { close(fd_); }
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
    const int fd = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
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
    if (linkat(AT_FDCWD, procName.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return AnonymousOutcome::Written;
    }
    failure.Fail();
    struct stat proc;
    if (errno == ENOENT && stat("/proc/self/fd", &proc) != 0) return AnonymousOutcome::Unsupported;
    return AnonymousOutcome::Refused;
}

}  // namespace

// The file is not flushed to disk before it is linked: a reader never sees
// it half-written and an existing file is never replaced whatever happens,
// and after a power failure the usual rules of the file system apply, as for
// any program's output. A flush would cost more than the rest of the request.
int PublishNewFile(const char* path, const unsigned char* bytes, std::size_t byteCount) {
    CFailureErrno failure;
    if (path == nullptr || path[0] == '\0') return failure.Fail(ENOENT);
    const std::string target(path);
    const TargetName parts = SplitTarget(target);
    if (parts.name.empty()) return failure.Fail(EISDIR);
    switch (WriteAnonymously(target, parts, bytes, byteCount)) {
        case AnonymousOutcome::Written: return 1;
        case AnonymousOutcome::Refused: return 0;
        case AnonymousOutcome::Unsupported: break;
    }
    return PublishNewFileThroughTemporaryName(path, bytes, byteCount);
}

int PublishNewFileThroughTemporaryName(const char* path, const unsigned char* bytes,
                                     std::size_t byteCount) {
    CFailureErrno failure;
    if (path == nullptr || path[0] == '\0') return failure.Fail(ENOENT);
    const std::string target(path);
    const TargetName parts = SplitTarget(target);
    if (parts.name.empty()) return failure.Fail(EISDIR);

    CTempFile temp;
    if (!temp.Create(parts.directory, parts.name.substr(0, TempNameStemChars))) return failure.Fail();
    if (!WriteAllTo(temp.Fd(), bytes, byteCount)) return failure.Fail();
    if (!temp.Close()) return failure.Fail();
    // link fails with EEXIST when the name is taken, by a file, a directory
    // or a dangling link alike: the existing entry is never touched.
    return link(temp.Name().c_str(), target.c_str()) == 0 ? 1 : failure.Fail();
}
