// What the fuzz targets share besides their inputs: a scratch folder of the
// process's own for the files a target writes, and the check that ends the
// run, as a sanitizer report does, when a target finds a property broken.
#ifndef TESSERIN_TESTS_FUZZ_FUZZ_SUPPORT_H
#define TESSERIN_TESTS_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

// A fresh folder under the system's temporary folder, made on first use and
// removed with its contents when the process exits normally. The path ends
// with '/', as a chart directory does.
const std::string& ScratchDirectory();

// Writes the bytes as the whole file at path, replacing what was there.
void WriteScratchFile(const std::string& path, const std::uint8_t* data, std::size_t size);

// Prints what broke and aborts, so that libFuzzer keeps the input as a
// crash and a replay fails on it.
[[noreturn]] void FuzzFailure(const char* what);

inline void Require(bool holds, const char* what) {
    if (!holds) FuzzFailure(what);
}

#endif  // TESSERIN_TESTS_FUZZ_FUZZ_SUPPORT_H
