// Reads the command line of the tesserin-serve program. Parsing only: no
// folder is looked at, nothing is loaded or bound here.
#ifndef TESSERIN_HOSTS_SERVE_SERVE_ARGUMENTS_H
#define TESSERIN_HOSTS_SERVE_SERVE_ARGUMENTS_H

#include <string>
#include <vector>

struct ServeArguments {
    bool help = false;
    // The folder whose charts are served; required.
    std::string chartsDirectory;
    // The address to listen on: loopback unless told otherwise. Port 0 asks
    // the system for a free port, which the program then reports.
    std::string listenHost = "127.0.0.1";
    int listenPort = 8080;
    // View workers; 0 stands for the number of cores.
    int threads = 0;
    // Where pictures are written; empty: a private temporary folder.
    std::string outDirectory;
    // The tag library; empty: the one beside the program.
    std::string libraryPath;
    // How long a view's picture stays fetchable, whatever the folder's
    // bounds.
    int pictureSeconds = 60;
    // The origin whose pages may call the API from another origin (CORS);
    // empty: none.
    std::string corsOrigin;
    // Reverse proxies whose X-Forwarded-For names the client, by address.
    std::vector<std::string> trustedProxies;
    // How long a client may take to send a whole request, or to read an
    // answer.
    int requestSeconds = 10;
    // Connections open at once, in all and from one client address (a
    // trusted proxy's are not bounded by the second).
    int maxConnections = 1024;
    int clientConnections = 128;
};

// The longest --request-seconds, and the most connections.
constexpr int RequestSecondsLimit = 3600;
constexpr int ConnectionLimit = 100000;

// The longest --picture-seconds: a day.
constexpr int PictureSecondsLimit = 86400;

// The most view workers a command line may ask for.
constexpr int ServeThreadLimit = 256;

// The one-line usage, ending in a line feed.
extern const char ServeUsageText[];

// Fills arguments from argv[1..argc-1]. Returns 1, or 0 with the reason in
// problem: an unknown option, an option without its value, a value that is
// not of its kind (--listen HOST:PORT, --threads 1 to ServeThreadLimit,
// --request-seconds 1 to RequestSecondsLimit, --max-connections and
// --client-connections 1 to ConnectionLimit), or no --charts. --help wins over every problem.
int ParseServeArguments(int argc, const char* const* argv, ServeArguments& arguments,
                        std::string& problem);

#endif  // TESSERIN_HOSTS_SERVE_SERVE_ARGUMENTS_H
