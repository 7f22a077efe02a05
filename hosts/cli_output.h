// What the tesserin program prints for one tag invocation: the page variables
// as NAME=value lines, the error line, or the whole outcome as one JSON
// object. Formatting only; the caller writes the texts to its streams.
#ifndef TESSERIN_HOSTS_CLI_OUTPUT_H
#define TESSERIN_HOSTS_CLI_OUTPUT_H

#include <string>
#include <utility>
#include <vector>

typedef std::vector<std::pair<std::string, std::string>> VariableList;

// The two texts of the host exception that ended the invocation.
struct CliError {
    std::string error;
    std::string diagnostics;
};

// One "NAME=value" line for each variable, in the order given.
std::string FormatVariableLines(const VariableList& variables);

// "<error text>: <diagnostics>" and a line feed.
std::string FormatErrorLine(const CliError& error);

// The text as a JSON string literal, quotes included. The tag's texts are
// single-byte strings: valid UTF-8 passes through unchanged, and any other
// byte is taken as Latin-1 and written as \u00XX, so the output is always
// valid JSON in UTF-8.
std::string JsonString(const std::string& text);

// {"variables":[["NAME","value"],...],"error":null} or, after a host
// exception, "error":{"error":"...","diagnostics":"..."}; one line.
std::string FormatJsonOutcome(const VariableList& variables, const CliError* error);

#endif  // TESSERIN_HOSTS_CLI_OUTPUT_H
