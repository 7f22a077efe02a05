// The tesserin-serve program: an HTTP host of the tag. It loads the tag
// library as the command-line host does, finds the charts of one folder, and
// answers views over HTTP, each one call of ProcessTagRequest on a request
// object of its own, as many at once as --threads says. It stops cleanly on
// SIGINT or SIGTERM: it stops listening, finishes every view it accepted,
// and removes its private picture folder. Exit status: 0 after a clean stop,
// 1 when it cannot start, 2 for bad usage.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "chart_catalogue.h"
#include "http_server.h"
#include "picture_store.h"
#include "serve_arguments.h"
#include "serve_service.h"
#include "tag_library_loader.h"
#include "view_slots.h"

namespace {

// The cores this process may run on: a server pinned to some cores (taskset,
// a container's cpuset) runs as many views at once as it has cores, not as
// the machine has.
int UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const unsigned int cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

namespace fs = std::filesystem;

const int ExitStopped = 0;
const int ExitCannotStart = 1;
const int ExitBadUsage = 2;

// Views that may wait for a free view slot; one more is refused with 503.
constexpr std::size_t ViewQueueLimit = 64;
// The picture folder keeps at most this many pictures of this many bytes.
constexpr std::size_t PictureCountLimit = 256;
constexpr std::uintmax_t PictureByteLimit = 32u * 1024u * 1024u;
// How long an idle keep-alive connection is kept, and how many requests
// one connection may carry.
constexpr std::chrono::seconds KeepAliveTime(5);
constexpr std::size_t KeepAliveRequests = 100;
// Descriptors kept beside the connections: the listener, the event loop,
// the log, the picture and chart files the workers open.
constexpr rlim_t SpareDescriptors = 64;
// How long a stop waits for the connections it accepted before it drops
// them: within the 5 seconds an init system gives before it kills.
constexpr std::chrono::seconds StopDeadline(4);

// Connections served at once: as many as asked, or as the process may open
// files for (raised to its hard limit first).
std::size_t DescriptorsFor(int connections) {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0) return static_cast<std::size_t>(connections);
    if (files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
        getrlimit(RLIMIT_NOFILE, &files);
    }
    const rlim_t usable = files.rlim_cur > SpareDescriptors * 2 ? files.rlim_cur - SpareDescriptors : SpareDescriptors;
    return static_cast<std::size_t>(std::min<rlim_t>(usable, static_cast<rlim_t>(connections)));
}

const char HelpText[] =
    "\n"
    "Serves live views of the charts in DIR over HTTP, through the CFX_TESSERIN tag\n"
    "(loaded from ../lib beside this program, or from --lib PATH), with a viewer page.\n"
    "\n"
    "  --charts DIR      each chart file in DIR (with its mark.bmp), and each sub-folder\n"
    "                    holding one, is offered under its name (file stem or folder)\n"
    "  --listen H:P      address to listen on (default 127.0.0.1:8080; port 0: any free)\n"
    "  --threads N       view workers (default: the cores the process may run on)\n"
    "  --out DIR         where pictures are written (default: a private temporary\n"
    "                    folder, removed at exit); the newest 256 are kept, and no\n"
    "                    client's views hold more than a quarter of the folder\n"
    "  --picture-seconds S  how long a view's picture stays fetchable (default 60)\n"
    "  --cors ORIGIN     let pages of ORIGIN (or * for any) call the API\n"
    "  --trusted-proxy ADDR  a reverse proxy at ADDR names the client in the last\n"
    "                    entry of X-Forwarded-For (repeatable); from others it is ignored\n"
    "  --request-seconds S  a client must send each request whole, and read each answer,\n"
    "                    within S seconds (default 10); then it gets 400 and is let go\n"
    "  --max-connections N  connections open at once (default 1024); when all are taken,\n"
    "                    the idle keep-alive connection that waited longest is closed\n"
    "  --client-connections N  connections open at once from one client address (default\n"
    "                    128); a --trusted-proxy is not bounded by it\n"
    "  --lib PATH        the tag library\n"
    "\n"
    "  GET /                     the viewer page\n"
    "  GET /api/charts           the charts: name, size, bounds, centre\n"
    "  GET /api/view?chart=NAME&lat=..&lon=..&dir=..&zoom=..&width=..&height=..\n"
    "                            one view: the new centre, the coefficients, the picture\n"
    "  GET /views/<id>.jpg       a picture\n"
    "\n"
    "Errors are JSON {\"error\", \"diagnostics\"}: 400 bad parameter, 404 unknown chart or\n"
    "picture, 422 chart that cannot be opened, 503 (Retry-After) too many views waiting.\n"
    "SIGINT or SIGTERM stops it after the views it accepted.\n";

int BadUsage(const std::string& reason) {
    std::fprintf(stderr, "tesserin-serve: %s\n%s(tesserin-serve --help says more)\n",
                 reason.c_str(), ServeUsageText);
    return ExitBadUsage;
}

int CannotStart(const std::string& reason) {
    std::fprintf(stderr, "tesserin-serve: %s\n", reason.c_str());
    return ExitCannotStart;
}

// The private picture folder, removed with its pictures when the program
// ends by returning from main.
class CPrivateFolder {
public:
    CPrivateFolder() = default;
    ~CPrivateFolder() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    CPrivateFolder(const CPrivateFolder&) = delete;
    CPrivateFolder& operator=(const CPrivateFolder&) = delete;

    int Make() {
        std::error_code error;
        std::string pattern = (fs::temp_directory_path(error) / "tesserin-serve-XXXXXX").string();
        if (error || mkdtemp(&pattern[0]) == nullptr) return 0;
        path_ = pattern;
        return 1;
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Creates the folder when it is missing (its parent must exist) and checks
// that the program may write there.
int PrepareFolder(const std::string& folder, std::string& problem) {
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        problem = "cannot make the picture folder " + folder;
        return 0;
    }
    std::error_code error;
    if (!fs::is_directory(folder, error) || access(folder.c_str(), W_OK | X_OK) != 0) {
        problem = folder + " is no folder this program may write in";
        return 0;
    }
    return 1;
}

std::string UrlOf(const std::string& host, int port) {
    const bool bracketed = host.find(':') != std::string::npos;
    return "http://" + (bracketed ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/";
}

// Waits for SIGINT or SIGTERM on a thread of its own (every thread has them
// blocked) and stops the server; SIGUSR1 from main ends the wait once the
// server has stopped by itself.
class CStopSignals {
public:
    // folder: the private picture folder, removed also when the stop has
    // to be forced; empty for a folder of the user's.
    CStopSignals(std::function<void()> stop, std::string folder)
        : stop_(std::move(stop)), folder_(std::move(folder)) {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        sigaddset(&signals_, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    }
    ~CStopSignals() { Finish(); }
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

    // beforeExit: run before a forced exit ends the process.
    void Start(std::function<void()> beforeExit) {
        beforeExit_ = std::move(beforeExit);
        thread_ = std::thread([this] { Wait(); });
    }
    // Called once listening has ended.
    void Finish() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            listening_ = false;
        }
        finished_.notify_all();
        if (thread_.joinable()) {
            pthread_kill(thread_.native_handle(), SIGUSR1);
            thread_.join();
        }
    }

private:
    void Wait() {
        int signal = 0;
        if (sigwait(&signals_, &signal) != 0 || signal == SIGUSR1) return;
        std::fprintf(stderr, "tesserin-serve: stopping: finishing the views accepted\n");
        // A stop asked before the server runs holds once it does.
        stop_();
        // The server lets every view it took finish and its answer be
        // written, and a client that reads its answer slowly, or a view
        // that never ends, would hold the stop: past the deadline the
        // process ends without them.
        std::unique_lock<std::mutex> lock(mutex_);
        if (finished_.wait_for(lock, StopDeadline, [this] { return !listening_; })) return;
        // The lines of the requests answered are kept, not the process.
        if (beforeExit_) beforeExit_();
        std::fprintf(stderr, "tesserin-serve: stopped, dropping the connections still open\n");
        std::fflush(stderr);
        if (!folder_.empty()) {
            std::error_code ignored;
            fs::remove_all(folder_, ignored);
        }
        _exit(ExitStopped);
    }

    const std::function<void()> stop_;
    std::function<void()> beforeExit_;
    const std::string folder_;
    sigset_t signals_;
    std::mutex mutex_;
    std::condition_variable finished_;
    bool listening_ = true;
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    ServeArguments arguments;
    std::string problem;
    if (ParseServeArguments(argc, argv, arguments, problem) == 0) return BadUsage(problem);
    if (arguments.help) {
        std::fputs(ServeUsageText, stdout);
        std::fputs(HelpText, stdout);
        return ExitStopped;
    }

    std::string libraryPath = arguments.libraryPath;
    if (libraryPath.empty()) libraryPath = DefaultTagLibraryPath();
    if (libraryPath.empty()) return BadUsage("cannot find the program's own path; give --lib");
    CTagLibraryLoader library;
    if (library.Load(libraryPath, problem) == 0) return BadUsage(problem);

    CChartCatalogue catalogue;
    std::vector<std::string> notes;
    if (catalogue.Scan(arguments.chartsDirectory, notes) == 0) {
        return CannotStart("cannot read the chart folder " + arguments.chartsDirectory);
    }
    for (const std::string& note : notes) std::fprintf(stderr, "tesserin-serve: %s\n", note.c_str());
    if (catalogue.Charts().empty()) {
        return CannotStart(arguments.chartsDirectory + " holds no chart that the chart library opens");
    }

    CPrivateFolder privateFolder;
    std::string outFolder = arguments.outDirectory;
    if (outFolder.empty()) {
        if (privateFolder.Make() == 0) return CannotStart("cannot make a temporary picture folder");
        outFolder = privateFolder.Path();
    } else if (PrepareFolder(outFolder, problem) == 0) {
        return CannotStart(problem);
    }
    std::error_code error;
    outFolder = fs::canonical(outFolder, error).string();
    CPictureStore pictures(outFolder + "/", PictureCountLimit, PictureByteLimit,
                           std::chrono::seconds(arguments.pictureSeconds));
    pictures.AdoptExisting();

    // Writing to a connection the client closed must fail the write, not
    // end the program.
    signal(SIGPIPE, SIG_IGN);

    // Made once the pool and the service are; the signal thread starts
    // after that.
    std::unique_ptr<CHttpServer> server;
    // Blocked before any thread starts, so that every thread inherits it.
    CStopSignals stopSignals([&server] { server->Stop(); }, privateFolder.Path());

    const int threads = arguments.threads > 0 ? arguments.threads : UsableCores();
    CViewSlots views(threads, ViewQueueLimit);
    CServeService service(library.Entry(), catalogue, pictures, views);
    service.AllowOrigin(arguments.corsOrigin);
    service.TrustProxies(arguments.trustedProxies);

    HttpServerLimits limits;
    limits.requestTime = std::chrono::seconds(arguments.requestSeconds);
    limits.writeTime = std::chrono::seconds(arguments.requestSeconds);
    limits.idleTime = KeepAliveTime;
    limits.requestsPerConnection = KeepAliveRequests;
    limits.connectionLimit = DescriptorsFor(arguments.maxConnections);
    limits.clientConnectionLimit = static_cast<std::size_t>(arguments.clientConnections);
    // A reverse proxy is the one peer of all the clients behind it.
    limits.unboundedPeers = arguments.trustedProxies;
    // A loop for each view that may run at once: each runs the views it
    // reads. While all are running views, the server's backstop still reads
    // requests, answers those that need no view, and queues or refuses the
    // views.
    limits.loopThreads = threads;
    server = std::make_unique<CHttpServer>(
        limits, [&service](HttpRequest& request, int refusedStatus, const std::string& reason,
                           const CHttpResponder& responder) {
            service.Handle(request, refusedStatus, reason, responder);
        });
    server->BetweenEvents([&views, &service] {
        views.RunWaiting();
        service.FlushLogIfDue();
    });
    const int port = server->Bind(arguments.listenHost, arguments.listenPort, problem);
    if (port == 0) {
        return CannotStart("cannot listen on " + UrlOf(arguments.listenHost, arguments.listenPort));
    }
    if (limits.connectionLimit < static_cast<std::size_t>(arguments.maxConnections)) {
        std::fprintf(stderr, "tesserin-serve: at most %zu connections: the process may open no more files\n",
                     limits.connectionLimit);
    }
    std::fprintf(stderr,
                 "tesserin-serve: %zu chart%s from %s, %d view worker%s, pictures in %s\n"
                 "tesserin-serve: listening on %s\n",
                 catalogue.Charts().size(), catalogue.Charts().size() == 1 ? "" : "s",
                 arguments.chartsDirectory.c_str(), threads, threads == 1 ? "" : "s",
                 outFolder.c_str(), UrlOf(arguments.listenHost, port).c_str());
    std::fflush(stderr);

    stopSignals.Start([&service] { service.FlushLog(); });
    // Returns once stopped, after every view it took was answered.
    const int served = server->Run();
    stopSignals.Finish();
    service.FlushLog();
    if (served == 0) return CannotStart("the event loop failed");
    if (server->DroppedAtStop() > 0) {
        std::fprintf(stderr, "tesserin-serve: stopped, dropping the connections still open (%zu with a "
                             "request half sent)\n", server->DroppedAtStop());
    }
    std::fprintf(stderr, "tesserin-serve: stopped\n");
    return ExitStopped;
}
