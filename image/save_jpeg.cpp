// The save: a finished picture written through the JPEG library; see
// save_jpeg.h.
//
// An existing file is never replaced. The tag's own rule is the check here:
// anything that stands at the path, a dangling link, a FIFO or a folder as
// much as a file, makes it taken, and the library is not called. The check
// opens nothing, so nothing at the path can make it wait. The Linux library
// adds what the closed one does not promise, publishing atomically so that of
// two requests racing for one free name only one writes it
// (jpeg_library/publish_new_file.h).
//
// The closing line is the success line only when the library reported the
// file written and a file now stands at the path; otherwise it says that the
// save failed, and why.
#include "save_jpeg.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "block_scope.h"
#include "jpeg5.h"
#include "packed_dib.h"
#include "path_log_line.h"

namespace {

const char* const SaveFailedFormat = "Error: Save failed: '%s' (%s)";

// Anything at all under the name, without following a final link.
bool SomethingStandsAt(const char* path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
    return status.type() != std::filesystem::file_type::not_found &&
           status.type() != std::filesystem::file_type::none;
}

// Empty when a regular file stands at path; otherwise what stands there
// instead, or why nothing can be seen.
std::string WhyNoFileAt(const char* path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (std::filesystem::is_regular_file(status)) return std::string();
    if (error) return "no file after the save: " + error.message();
    return "no file after the save: not a regular file";
}

}  // namespace

void SaveJpegFile(HGLOBAL picture, const char* path) {
    CBlockOwner image(picture);

    LogPathLine("=> Save: '%s'", path);
    if (SomethingStandsAt(path)) {
        LogPathLine("Error: Duplicate name; abort save: '%s'", path);
        return;
    }
    // The library borrows the block unlocked for the call. When it fails,
    // errno names the file call that failed, if one did; the closed library
    // promises nothing there, so errno is cleared first and a 0 after the
    // call says only that no file was written.
    errno = 0;
    const int result =
        Jpeg5SaveDib(path, image.Get(), Jpeg5BaselineJfif, Jpeg5ViewQuality, Jpeg5BitsPerPixel);
    const int failure = errno;
    if (result != 0) {
        const std::string reason = failure != 0
                                       ? std::error_code(failure, std::generic_category()).message()
                                       : std::string("the JPEG library wrote no file");
        LogPathReasonLine(SaveFailedFormat, path, reason.c_str());
        return;
    }
    // A library that reports success is not taken at its word: the page
    // would link to a picture that is not there.
    const std::string missing = WhyNoFileAt(path);
    if (!missing.empty()) {
        LogPathReasonLine(SaveFailedFormat, path, missing.c_str());
        return;
    }
    LogPathLine("<= Save: '%s'", path);
}
