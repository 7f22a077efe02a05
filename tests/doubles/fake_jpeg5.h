// Test double of the JPEG library: records each save call (path, handle,
// settings) with a copy of the block it was given, whether the real library
// could read it, and whether the call reported the file written, so that a
// test can look at the finished picture. It writes no file unless a test
// asks (SetWritesFiles): then a save that reports success leaves a small
// file at its path, as the real library leaves the JPEG, and the caller's
// check that the file is there passes.
//
// Failing calls: every save can fail, counted in the order made.
// FailCallNumber(n) fails the n-th after the request, once; FailCallsFrom(n)
// that one and every later one. A failed save returns 1, as the real library
// returns non-zero when no file was written, sets errno to the value of
// SetFailureErrno (default 0: no file call to blame), and its record says
// written = false; so does a save while SetResult holds a non-zero result.
// Reset() ends the injection and clears the counts and settings.
#ifndef TESSERIN_TESTS_DOUBLES_FAKE_JPEG5_H
#define TESSERIN_TESTS_DOUBLES_FAKE_JPEG5_H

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
    bool written;                      // the call returned 0: a file stands at path
    std::vector<unsigned char> block;  // the whole block as it was, header first
    bool readable = false;  // the block passes the reading rule the real library applies
};

void Reset();
// The result that the next saves return (default 0).
void SetResult(int result);
// Whether a save that reports success writes a file at its path (default
// false).
void SetWritesFiles(bool writes);
// The errno that a failed save leaves (default 0).
void SetFailureErrno(int error);
std::vector<SaveCall> Saves();

void FailCallNumber(int n);
void FailCallsFrom(int n);
// Saves since the last Reset, failed ones included.
int FallibleCallCount();
// Saves failed because a test asked for it.
int InjectedCount();

}  // namespace FakeJpeg

#endif  // TESSERIN_TESTS_DOUBLES_FAKE_JPEG5_H
