// Log lines that quote a path. A path is as long as the request or the
// directory made it, so the line is formatted into a buffer sized from the
// path, never cut.
#ifndef TESSERIN_LOG_PATH_LOG_LINE_H
#define TESSERIN_LOG_PATH_LOG_LINE_H

// Logs format, whose only conversion is one %s, filled with path.
void LogPathLine(const char* format, const char* path);

#endif  // TESSERIN_LOG_PATH_LOG_LINE_H
