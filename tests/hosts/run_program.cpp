// Child processes for tests; see run_program.h.
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Closes a descriptor when the scope ends.
class CFileDescriptor {
public:
    CFileDescriptor() = default;
    ~CFileDescriptor() { Close(); }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    int& Get() { return fd_; }
    // Resetting to -1 makes a second call harmless: the destructor runs after RunProgram has
    // already closed the write ends, and by then the system may have given the old number to
    // another file.
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& arguments,
                      const std::string& workingDirectory) {
    ProgramRun run;
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0) return run;
    if (pipe(errPipe) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return run;
    }
    CFileDescriptor outRead, outWrite, errRead, errWrite;
    outRead.Get() = outPipe[0];
    outWrite.Get() = outPipe[1];
    errRead.Get() = errPipe[0];
    errWrite.Get() = errPipe[1];

    // Built before the fork because growing a vector allocates memory. The pointers lead into the
    // caller's strings, which outlive the call, and execv needs the closing null.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0) return run;
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int nullInput = open("/dev/null", O_RDONLY);
        if (nullInput >= 0) dup2(nullInput, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        // The child's own failures arrive as ordinary exit codes, 126 for the directory and 127
        // for execv; -1 stays for a failed pipe or fork, or death by a signal. _exit skips the
        // parent's exit handlers and buffered output, which the fork copied.
        if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // While the parent holds a write end, read never reports end of file, and the loop below would
    // wait forever.
    outWrite.Close();
    errWrite.Close();

    // Both pipes are drained together, so a child that fills one while the
    // other is being read cannot stall.
    pollfd watched[2] = {{outRead.Get(), POLLIN, 0}, {errRead.Get(), POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int openCount = 2;
    while (openCount > 0) {
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int k = 0; k < 2; ++k) {
            if (watched[k].fd < 0 || watched[k].revents == 0) continue;
            char buffer[65536];
            const ssize_t got = read(watched[k].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[k]->append(buffer, static_cast<std::string::size_type>(got));
            } else if (got == 0 || errno != EINTR) {
                // poll skips negative descriptors, so the finished pipe no longer wakes the loop;
                // the CFileDescriptor still closes the real one.
                watched[k].fd = -1;
                --openCount;
            }
        }
    }
    int status = 0;
    // Repeats only when a signal interrupts the wait.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}
