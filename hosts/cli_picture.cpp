// The picture check of the tesserin program; see cli_picture.h.
#include "cli_picture.h"

#include <filesystem>
#include <system_error>

bool CliPathTaken(const std::string& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
    // symlink_status looks at the link itself, so a dangling one counts as taken; none, from a
    // failed lookup, counts as free.
    return status.type() != std::filesystem::file_type::not_found &&
           status.type() != std::filesystem::file_type::none;
}

bool CliPictureStandsAt(const std::string& path) {
    std::error_code error;
    // A missing file or a dangling link gives false here, not an exception.
    return std::filesystem::is_regular_file(std::filesystem::status(path, error));
}

std::string FormatNoPictureLine(const std::string& path) {
    return "tesserin: no picture was written at '" + path + "' (the tag's log says why)\n";
}
