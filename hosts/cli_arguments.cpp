// The tesserin program's command line; see cli_arguments.h.
#include "cli_arguments.h"

#include <cstring>

int ParseCliArguments(int argc, const char* const* argv, CliArguments& arguments,
                      std::string& problem) {
    problem.clear();
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            arguments.help = true;
            return 1;
        }
        if (!problem.empty()) continue;  // keep looking for --help only
        if (argument == "--json") {
            arguments.json = true;
        } else if (argument == "--version") {
            arguments.version = true;
        } else if (argument == "--strict") {
            arguments.strict = true;
        } else if (argument == "--lib") {
            if (i + 1 >= argc) {
                problem = "--lib needs the path of the tag library";
            } else {
                arguments.libraryPath = argv[++i];
            }
        } else if (argument.compare(0, 6, "--lib=") == 0) {
            arguments.libraryPath = argument.substr(6);
            if (arguments.libraryPath.empty()) problem = "--lib needs the path of the tag library";
        } else if (!argument.empty() && argument[0] == '-') {
            // Attribute names never start with '-', so this is a mistyped
            // option, not an attribute.
            problem = "unknown option '" + argument + "'";
        } else {
            // The value is everything after the first '=', which may itself
            // hold '=' or be empty.
            const std::string::size_type equals = argument.find('=');
            if (equals == std::string::npos) {
                problem = "argument '" + argument + "' is not NAME=VALUE";
            } else if (equals == 0) {
                problem = "argument '" + argument + "' has an empty name";
            } else {
                arguments.attributes.emplace_back(argument.substr(0, equals),
                                                  argument.substr(equals + 1));
            }
        }
    }
    return problem.empty() ? 1 : 0;
}
