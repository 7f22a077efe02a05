// The diagnostic log: one line of text appended to a fixed file, only when
// that file already exists. Creating the file switches logging on, removing
// it switches logging off; a line that cannot be written is dropped silently.
#ifndef TESSERIN_LOG_LOG_LINE_H
#define TESSERIN_LOG_LOG_LINE_H

// Appends text and a line feed to the log at its fixed path.
void LogLine(const char* text);

// The same, at the given path: the fixed path is a build setting, and the
// tests of the file calls need a file of their own.
void AppendLogLine(const char* path, const char* text);

#endif  // TESSERIN_LOG_LOG_LINE_H
