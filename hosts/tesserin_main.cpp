// The tesserin program: a command-line host of the tag. It loads the tag
// library, builds one table-backed request from its NAME=VALUE arguments,
// calls ProcessTagRequest once and prints what the page would have received.
// Exit status: 0 the tag returned, 1 it raised an error, 2 bad usage, 3 it
// returned but wrote no picture at a JPGPATH where nothing stood before.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli_arguments.h"
#include "cli_help.h"
#include "cli_output.h"
#include "cli_picture.h"
#include "cli_warnings.h"
#include "table_request.h"
#include "tag_library_loader.h"

namespace {

const int ExitTagReturned = 0;
const int ExitTagRaised = 1;
const int ExitBadUsage = 2;
const int ExitNoPicture = 3;

int BadUsage(const std::string& reason) {
    std::fprintf(stderr, "tesserin: %s\n%s(tesserin --help explains the attributes)\n",
                 reason.c_str(), CliUsageText);
    return ExitBadUsage;
}

void Write(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace

int main(int argc, char** argv) {
    CliArguments arguments;
    std::string problem;
    if (argc <= 1) return BadUsage("no attributes given");
    if (ParseCliArguments(argc, argv, arguments, problem) == 0) return BadUsage(problem);
    if (arguments.help) {
        Write(stdout, CliHelpText);
        return ExitTagReturned;
    }
    if (arguments.version) {
        Write(stdout, "tesserin " TESSERIN_VERSION "\n");
        return ExitTagReturned;
    }
    // What the tag will replace or ignore, said before it runs.
    const std::vector<std::string> warnings = AttributeWarnings(CTableRequest(arguments.attributes));
    for (const std::string& warning : warnings) Write(stderr, "tesserin: warning: " + warning + "\n");
    if (arguments.strict && !warnings.empty()) {
        std::fprintf(stderr, "tesserin: --strict: the tag was not run\n");
        return ExitBadUsage;
    }

    std::string libraryPath = arguments.libraryPath;
    if (libraryPath.empty()) libraryPath = DefaultTagLibraryPath();
    if (libraryPath.empty()) return BadUsage("cannot find the program's own path; give --lib");
    CTagLibraryLoader library;
    if (library.Load(libraryPath, problem) == 0) return BadUsage(problem);

    CTableRequest request(arguments.attributes);
    // A name already taken is the tag's own refusal, which it logs; only a
    // free name that stays free is a picture lost.
    const std::string* jpgPath = request.Attribute("JPGPATH");
    const bool pictureExpected = jpgPath != nullptr && !CliPathTaken(*jpgPath);
    CliError error;
    bool raised = false;
    try {
        library.Entry()(&request);
    } catch (CCFXException* exception) {
        // The host owns the exception it raised; it is deleted once read.
        std::unique_ptr<CCFXException> owner(exception);
        error.error = exception->GetError();
        error.diagnostics = exception->GetDiagnostics();
        raised = true;
    } catch (...) {
        // The tag turns everything into the host's exception; anything else
        // is a broken library, reported rather than ending in terminate().
        error.error = "tesserin";
        error.diagnostics = "the tag library raised an exception that is not the host's";
        raised = true;
    }

    // The tag's warnings in the server's debug output.
    for (const std::string& line : request.DebugLines()) Write(stderr, "tesserin: debug: " + line + "\n");
    if (arguments.json) {
        Write(stdout, FormatJsonOutcome(request.Variables(), raised ? &error : nullptr));
    } else {
        Write(stdout, FormatVariableLines(request.Variables()));
        std::fflush(stdout);
        if (raised) Write(stderr, FormatErrorLine(error));
    }
    if (raised) return ExitTagRaised;
    if (pictureExpected && !CliPictureStandsAt(*jpgPath)) {
        std::fflush(stdout);
        Write(stderr, FormatNoPictureLine(*jpgPath));
        return ExitNoPicture;
    }
    return ExitTagReturned;
}
