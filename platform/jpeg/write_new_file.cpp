// Temporary-file-and-link writing of a new file; see write_new_file.h. Uses
// POSIX calls only: this unit belongs to the Linux JPEG library, not the core.
#include "write_new_file.h"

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

    int WriteAll(const unsigned char* bytes, std::size_t byteCount) {
        while (byteCount > 0) {
            const ssize_t written = write(fd_, bytes, byteCount);
            if (written < 0) {
                if (errno == EINTR) continue;
                return 0;
            }
            bytes += written;
            byteCount -= static_cast<std::size_t>(written);
        }
        return 1;
    }

    // Flushes to disk and closes. The flush costs one disk write per picture,
    // small next to rendering it, and it matters: the name is never reused,
    // so a file that a crash left empty under its final name would block
    // that name for good. The directory is not flushed: a link lost in a
    // crash leaves the name free, which is the safe outcome.
    int SyncAndClose() {
        const int synced = fsync(fd_) == 0;
        // close can report a deferred write error (network file systems).
        const int closed = close(fd_) == 0;
        fd_ = -1;
        return synced && closed;
    }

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

}  // namespace

int WriteNewFile(const char* path, const unsigned char* bytes, std::size_t byteCount) {
    if (path == nullptr) return 0;
    const std::string target(path);
    const std::size_t slash = target.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty()) return 0;

    CTempFile temp;
    if (!temp.Create(directory, name.substr(0, TempNameStemChars))) return 0;
    if (!temp.WriteAll(bytes, byteCount)) return 0;
    if (!temp.SyncAndClose()) return 0;
    // link fails with EEXIST when the name is taken, by a file, a directory
    // or a dangling link alike: the existing entry is never touched.
    return link(temp.Name().c_str(), target.c_str()) == 0 ? 1 : 0;
}
