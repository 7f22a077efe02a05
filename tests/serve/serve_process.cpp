// The server as a child process; see serve_process.h.
#include "serve_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <regex>

// Forks and execs the server, follows its stderr through a pipe, and exchanges raw bytes with it
// over loopback sockets. Start launches a reader thread that appends to text_ under mutex_, then
// polls that text through Errors until the listening line yields the port. Stop signals the child,
// reaps it, and then joins the reader, whose read ends once the pipe has no writer left.
// RawExchange needs just the port, so it shares no state with the process object.
extern char** environ;

namespace {

const std::string Program = TESSERIN_BINARY_DIR "/bin/tesserin-serve";

}  // namespace

// Stop also joins the reader, even when the child has already ended; destroying a joinable
// std::thread would terminate the test program.
CServeProcess::~CServeProcess() { Stop(SIGKILL); }

int CServeProcess::Start(const std::vector<std::string>& arguments,
                         const std::vector<std::pair<std::string, std::string>>& environment,
                         const std::vector<std::string>& launcher) {
    std::vector<std::string> argumentTexts = launcher;
    argumentTexts.push_back(Program);
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    argumentTexts.push_back("--listen");
    argumentTexts.push_back("127.0.0.1:0");
    std::vector<char*> argv;
    // These pointers lead into the strings themselves, so argumentTexts must not grow or change
    // from here until execve.
    for (std::string& text : argumentTexts) argv.push_back(&text[0]);
    argv.push_back(nullptr);
    std::vector<std::string> environmentTexts;
    for (char** entry = environ; *entry != nullptr; ++entry) environmentTexts.emplace_back(*entry);
    for (const auto& added : environment) environmentTexts.push_back(added.first + "=" + added.second);
    std::vector<char*> envp;
    for (std::string& text : environmentTexts) envp.push_back(&text[0]);
    envp.push_back(nullptr);

    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return 0;
    child_ = fork();
    if (child_ < 0) return 0;
    if (child_ == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int nullInput = open("/dev/null", O_RDWR);
        if (nullInput >= 0) {
            dup2(nullInput, 0);
            dup2(nullInput, 1);
        }
        dup2(pipeEnds[1], 2);
        close(pipeEnds[0]);
        // execve searches no PATH, so argv[0], the launcher's first entry or else Program, has to
        // be a path.
        execve(argv[0], argv.data(), envp.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent. Start then sees
        // the child end and returns 0.
        _exit(127);
    }
    // While the parent held this write end, the reader would never see end of file and Stop would
    // hang in join.
    close(pipeEnds[1]);
    errors_ = pipeEnds[0];
    reader_ = std::thread([this] {
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(errors_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            // Locked after the read returns, so a silent server does not block Errors.
            std::lock_guard<std::mutex> lock(mutex_);
            text_.append(buffer, static_cast<std::size_t>(got));
        }
    });

    const std::regex listening("listening on http://127\\.0\\.0\\.1:([0-9]+)/");
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < giveUp) {
        std::smatch found;
        // A copy, because found keeps iterators into it while the reader may be appending to
        // text_.
        const std::string seen = Errors();
        if (std::regex_search(seen, found, listening)) {
            port_ = std::atoi(found[1].str().c_str());
            return 1;
        }
        int status = 0;
        if (waitpid(child_, &status, WNOHANG) == child_) {
            // The child is reaped here, so its id may be reused; -1 keeps Stop from signalling it.
            child_ = -1;
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

std::string CServeProcess::Errors() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
}

int CServeProcess::Stop(int signal) {
    int result = -1;
    if (child_ > 0) {
        kill(child_, signal);
        int status = 0;
        while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status)) result = WEXITSTATUS(status);
        child_ = -1;
    }
    // Joined before the close, since the reader still uses errors_.
    if (reader_.joinable()) reader_.join();
    if (errors_ >= 0) close(errors_);
    errors_ = -1;
    return result;
}

std::string RawExchange(int port, const std::string& request, int timeoutSeconds) {
    const int connection = socket(AF_INET, SOCK_STREAM, 0);
    if (connection < 0) return std::string();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        std::size_t sent = 0;
        while (sent < request.size()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
            // that would kill the tests. After a failed send the answer is still read, as the
            // server may have replied early.
            const ssize_t put = send(connection, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (put <= 0) break;
            sent += static_cast<std::size_t>(put);
        }
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                giveUp - std::chrono::steady_clock::now());
            // One deadline covers the whole answer, however many reads it takes; when it passes,
            // whatever has arrived is returned.
            if (left.count() <= 0) break;
            pollfd watched{connection, POLLIN, 0};
            if (poll(&watched, 1, static_cast<int>(left.count())) <= 0) break;
            char buffer[8192];
            const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            answer.append(buffer, static_cast<std::size_t>(got));
            // A whole response: its headers and as many bytes as they announce.
            const std::string::size_type end = answer.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            std::smatch length;
            const std::string headers = answer.substr(0, end);
            // With the blank line at offset 60 and a Content-Length of 200, reading stops at 60 +
            // 4 + 200 = 264 bytes. Without that header it goes on until the server closes or time
            // runs out.
            if (std::regex_search(headers, length, std::regex("Content-Length: ([0-9]+)", std::regex::icase)) &&
                answer.size() >= end + 4 + std::stoul(length[1].str())) {
                break;
            }
        }
    }
    close(connection);
    return answer;
}
