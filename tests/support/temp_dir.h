// A fresh folder under the system's temporary directory for one test or one
// suite, removed with everything in it when the object goes.
#ifndef TESSERIN_TESTS_SUPPORT_TEMP_DIR_H
#define TESSERIN_TESTS_SUPPORT_TEMP_DIR_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

class CTempDir {
public:
    CTempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tesserin-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "cannot make a folder from " << pattern;
            return;
        }
        path_ = pattern + "/";
    }
    ~CTempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    // With its trailing separator, as a chart's DIRECTORY is given.
    const std::string& Path() const { return path_; }
    std::string Path(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

#endif  // TESSERIN_TESTS_SUPPORT_TEMP_DIR_H
