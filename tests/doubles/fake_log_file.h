// Test double of the log file calls: one file in memory, which exists only
// when a test says so. It records the path each open asked for and each
// write, so that a test can see the bytes of the file and how many writes
// made them.
//
// Failing calls: OpenFile and _lwrite are the calls that can fail, counted
// together in the order made. FailCallNumber(n) fails the n-th of them after
// the request, once; FailCallsFrom(n) that one and every later one. A failed
// open gives HFILE_ERROR and opens nothing; a failed write gives HFILE_ERROR
// and adds nothing to the file. Reset() ends the injection and clears the
// counts.
#ifndef TESSERIN_TESTS_DOUBLES_FAKE_LOG_FILE_H
#define TESSERIN_TESTS_DOUBLES_FAKE_LOG_FILE_H

#include <string>
#include <vector>

namespace FakeLogFile {

// No file, nothing written, nothing opened.
void Reset();
// Creates the file with these contents (an empty file switches logging on).
void CreateFile(const std::string& contents = std::string());
bool Exists();
// The file's bytes.
std::string Contents();
// The file's lines, each without its line feed; a last part without a line
// feed is left out.
std::vector<std::string> Lines();
// Number of write calls that reached the file.
int WriteCount();
// Paths that OpenFile was asked for, in order.
std::vector<std::string> OpenedPaths();
// Files opened and not yet closed.
int OpenCount();

void FailCallNumber(int n);
void FailCallsFrom(int n);
// Opens and writes since the last Reset, failed ones included.
int FallibleCallCount();
// Calls failed because a test asked for it.
int InjectedCount();

}  // namespace FakeLogFile

#endif  // TESSERIN_TESTS_DOUBLES_FAKE_LOG_FILE_H
