// Reads the command line of the tesserin program: the options and the
// NAME=VALUE attributes of the one tag invocation it makes. Parsing only;
// nothing is loaded or printed here.
#ifndef TESSERIN_HOSTS_CLI_ARGUMENTS_H
#define TESSERIN_HOSTS_CLI_ARGUMENTS_H

#include <string>
#include <utility>
#include <vector>

struct CliArguments {
    bool json = false;
    bool help = false;
    bool version = false;
    // Warnings of values the tag will replace or ignore end the program
    // before the tag runs.
    bool strict = false;
    // Empty: the library beside the program (DefaultTagLibraryPath).
    std::string libraryPath;
    // In the order given; the request matches names regardless of case and a
    // later argument for the same name replaces an earlier one.
    std::vector<std::pair<std::string, std::string>> attributes;
};

// Fills arguments from argv[1..argc-1]. Returns 1, or 0 with the reason in
// problem for bad usage: an unknown option, --lib without its path, an
// argument without '=' or with an empty name. --help wins over every problem
// after it is seen.
int ParseCliArguments(int argc, const char* const* argv, CliArguments& arguments,
                      std::string& problem);

#endif  // TESSERIN_HOSTS_CLI_ARGUMENTS_H
