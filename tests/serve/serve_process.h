// tesserin-serve run as a child process for the HTTP tests: started on a free
// loopback port (it reports the port it got on stderr), its stderr collected
// while it runs, stopped by a signal.
#ifndef TESSERIN_TESTS_SERVE_SERVE_PROCESS_H
#define TESSERIN_TESTS_SERVE_SERVE_PROCESS_H

#include <sys/types.h>

#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class CServeProcess {
public:
    CServeProcess() = default;
    // Ends a server still running with SIGKILL.
    ~CServeProcess();
    CServeProcess(const CServeProcess&) = delete;
    CServeProcess& operator=(const CServeProcess&) = delete;

    // Runs the program with arguments and --listen 127.0.0.1:0, with the
    // environment plus environment (NAME, value pairs); through launcher
    // (a program by its full path and its arguments, which execs the
    // server's command line that follows them) when one is given. Returns 1
    // once it listens, 0 when it ended or did not listen within 60 seconds.
    int Start(const std::vector<std::string>& arguments,
              const std::vector<std::pair<std::string, std::string>>& environment = {},
              const std::vector<std::string>& launcher = {});

    int Port() const { return port_; }
    // What it wrote on stderr so far.
    std::string Errors();

    // Sends signal and waits for the end: the exit status, or -1 when it
    // ended by a signal.
    int Stop(int signal);

private:
    pid_t child_ = -1;
    int port_ = 0;
    int errors_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::string text_;
};

// One HTTP exchange over a fresh connection: sends request as it is and
// reads until the server closes or answers with a whole response (its
// headers and Content-Length bytes). An empty text when the connection
// fails or nothing comes within timeoutSeconds.
std::string RawExchange(int port, const std::string& request, int timeoutSeconds = 10);

#endif  // TESSERIN_TESTS_SERVE_SERVE_PROCESS_H
