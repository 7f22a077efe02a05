// The fuzz targets' scratch folder and failure check; see fuzz_support.h.
#include "fuzz_support.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

// Keeps one scratch folder per process, built by the first ScratchDirectory call and deleted by
// the destructor at normal exit. A failed mkdtemp or file write goes to FuzzFailure, whose abort
// skips destructors, so the folder then stays on disk.
class CScratchDirectory {
public:
    CScratchDirectory() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tesserin-fuzz-XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
        if (mkdtemp(pattern.data()) == nullptr) FuzzFailure("cannot make the scratch folder");
        path_ = pattern + "/";
    }
    ~CScratchDirectory() {
        // With an error_code, remove_all reports a failed removal without throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    CScratchDirectory(const CScratchDirectory&) = delete;
    CScratchDirectory& operator=(const CScratchDirectory&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

const std::string& ScratchDirectory() {
    static const CScratchDirectory directory;
    return directory.Path();
}

void WriteScratchFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) FuzzFailure("cannot write a scratch file");
    const std::size_t written = size == 0 ? 0 : std::fwrite(data, 1, size, file);
    // fclose comes first because it flushes buffered bytes and can fail even when fwrite counted
    // them all.
    if (std::fclose(file) != 0 || written != size) FuzzFailure("cannot write a scratch file");
}

void FuzzFailure(const char* what) {
    std::fprintf(stderr, "fuzz target: %s\n", what);
    std::fflush(stderr);
    std::abort();
}
