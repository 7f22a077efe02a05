// Publishing a new file on Windows, on kernel32; see publish_new_file.h. The
// bytes go to a new file with a temporary name beside the target, created
// with CREATE_NEW so that it is ours alone, and the file is then renamed to
// the target with MoveFileExA without MOVEFILE_REPLACE_EXISTING, which fails
// when the name is taken: an existing file is never replaced, of two writers
// racing for one path exactly one wins, and a reader who can open the path
// sees a complete file. The temporary file is removed on every way out that
// did not publish it. Windows has no files without a name to write first, so
// both entry points take the same way.
#include "publish_new_file.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace {

// As on Linux: a long target name is cut inside the temporary name, which
// only has to be unique.
constexpr std::size_t TempNameStemChars = 200;
constexpr int TempSuffixChars = 8;
// CREATE_NEW makes a clash harmless; the retries only matter if someone
// keeps creating our kind of names on purpose.
constexpr int TempCreateAttempts = 64;

std::string RandomSuffix() {
    static constexpr char Alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // The counter, the thread and the address of this frame differ between
    // callers; CREATE_NEW catches what they do not.
    static volatile LONG calls = 0;
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    std::uint64_t mix = static_cast<std::uint64_t>(now.QuadPart) ^
                        (static_cast<std::uint64_t>(GetCurrentThreadId()) << 32) ^
                        static_cast<std::uint64_t>(InterlockedIncrement(&calls)) ^
                        static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&now));
    std::string suffix;
    for (int i = 0; i < TempSuffixChars; ++i) {
        mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
        suffix += Alphabet[(mix >> 56) % (sizeof Alphabet - 1)];
    }
    return suffix;
}

// Owns the temporary file: its handle while open and its name until it is
// published or removed.
class CTempFile {
public:
    CTempFile() = default;
    ~CTempFile() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        if (!name_.empty()) DeleteFileA(name_.c_str());
    }
    CTempFile(const CTempFile&) = delete;
    CTempFile& operator=(const CTempFile&) = delete;

    // Creates a new empty file with a fresh name in directory (empty, or
    // ending in a separator).
    int Create(const std::string& directory, const std::string& stem) {
        for (int attempt = 0; attempt < TempCreateAttempts; ++attempt) {
            std::string name = directory + "." + stem + "." + RandomSuffix();
            const HANDLE handle = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                              FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle != INVALID_HANDLE_VALUE) {
                handle_ = handle;
                name_ = std::move(name);
                return 1;
            }
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return 0;
        }
        return 0;
    }

    int WriteAll(const unsigned char* bytes, std::size_t byteCount) {
        while (byteCount > 0) {
            const DWORD chunk = byteCount > 0x40000000u ? 0x40000000u : static_cast<DWORD>(byteCount);
            DWORD written = 0;
            if (!WriteFile(handle_, bytes, chunk, &written, nullptr) || written == 0) return 0;
            bytes += written;
            byteCount -= written;
        }
        return 1;
    }

    int Close() {
        const BOOL closed = CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        return closed ? 1 : 0;
    }

    // Gives the file the target's name unless that name is taken.
    int PublishAs(const char* target) {
        if (!MoveFileExA(name_.c_str(), target, 0)) return 0;
        name_.clear();
        return 1;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    std::string name_;
};

struct TargetName {
    std::string directory;  // empty or ending in a separator
    std::string name;
};

TargetName SplitTarget(const std::string& target) {
    // Both slashes separate folders, and a drive's colon ends its prefix.
    const std::size_t separator = target.find_last_of("/\\:");
    if (separator == std::string::npos) return TargetName{"", target};
    return TargetName{target.substr(0, separator + 1), target.substr(separator + 1)};
}

}  // namespace

int PublishNewFile(const char* path, const unsigned char* bytes, std::size_t byteCount) {
    return PublishNewFileThroughTemporaryName(path, bytes, byteCount);
}

int PublishNewFileThroughTemporaryName(const char* path, const unsigned char* bytes,
                                     std::size_t byteCount) {
    if (path == nullptr) return 0;
    const std::string target(path);
    const TargetName parts = SplitTarget(target);
    if (parts.name.empty()) return 0;

    CTempFile temp;
    if (!temp.Create(parts.directory, parts.name.substr(0, TempNameStemChars))) return 0;
    if (!temp.WriteAll(bytes, byteCount)) return 0;
    if (!temp.Close()) return 0;
    return temp.PublishAs(path);
}
