// Test double of the log file calls: one file in memory, which exists only
// when a test says so. It records the path each open asked for and each
// write, so that a test can see the bytes of the file and how many writes
// made them.
#ifndef TESSERIN_PLATFORM_LOGFILE_FAKE_LOG_FILE_H
#define TESSERIN_PLATFORM_LOGFILE_FAKE_LOG_FILE_H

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

}  // namespace FakeLogFile

#endif  // TESSERIN_PLATFORM_LOGFILE_FAKE_LOG_FILE_H
