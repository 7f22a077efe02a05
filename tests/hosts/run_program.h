// Runs a program as a child process and collects what it printed and how it
// ended, for tests that drive the built programs from outside.
#ifndef TESSERIN_TESTS_HOSTS_RUN_PROGRAM_H
#define TESSERIN_TESTS_HOSTS_RUN_PROGRAM_H

#include <string>
#include <vector>

struct ProgramRun {
    // The exit status, or -1 when the program did not exit normally (a
    // signal, or it could not be started).
    int exitCode = -1;
    std::string out;
    std::string err;
};

// arguments[0] is the program's path. The child starts in workingDirectory
// (unless empty) with no standard input.
ProgramRun RunProgram(const std::vector<std::string>& arguments,
                      const std::string& workingDirectory = "/");

#endif  // TESSERIN_TESTS_HOSTS_RUN_PROGRAM_H
