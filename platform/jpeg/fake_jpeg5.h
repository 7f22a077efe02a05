// Test double of the JPEG library: writes no file; records each save call
// (path, handle, settings) with a copy of the block it was given and whether
// the real library could read it, so that a test can look at the finished
// picture.
#ifndef TESSERIN_PLATFORM_JPEG_FAKE_JPEG5_H
#define TESSERIN_PLATFORM_JPEG_FAKE_JPEG5_H

#include <string>
#include <vector>

#include "jpeg5.h"

namespace FakeJpeg {

struct SaveCall {
    std::string path;
    HGLOBAL dib;
    int format;
    int quality;
    int bitsPerPixel;
    bool wasLocked;                    // the block was locked during the call
    std::vector<unsigned char> block;  // the whole block as it was, header first
    bool readable = false;  // the block passes the reading rule the real library applies
};

void Reset();
// The result that the next saves return (default 0).
void SetResult(int result);
std::vector<SaveCall> Saves();

}  // namespace FakeJpeg

#endif  // TESSERIN_PLATFORM_JPEG_FAKE_JPEG5_H
