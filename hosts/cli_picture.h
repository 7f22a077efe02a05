// Whether one tag invocation left a new picture at its JPGPATH. The tag tells
// the page nothing of a save that failed (it writes the cause to its log), so
// the program looks where a page would: at the file system, before and after
// the call.
#ifndef TESSERIN_HOSTS_CLI_PICTURE_H
#define TESSERIN_HOSTS_CLI_PICTURE_H

#include <string>

// Anything under the name, a dangling link included: the tag refuses to save
// there, so no new picture is expected.
bool CliPathTaken(const std::string& path);

// A regular file at path, links followed: a picture that a page could show.
bool CliPictureStandsAt(const std::string& path);

// The stderr line when no picture came of an invocation that returned.
std::string FormatNoPictureLine(const std::string& path);

#endif  // TESSERIN_HOSTS_CLI_PICTURE_H
