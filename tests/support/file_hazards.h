// What a hostile folder can hold under a file's name, for the tests of the
// code that must neither wait on it nor read it: a FIFO with no writer, a
// link to a pipe that never delivers, a socket. A guard releases a reader
// that does get stuck, so that a regression fails its test instead of
// hanging it. And a way to run a check without root's privileges, for the
// files a request may not read.
#ifndef TESSERIN_TESTS_SUPPORT_FILE_HAZARDS_H
#define TESSERIN_TESTS_SUPPORT_FILE_HAZARDS_H

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace hazards {

// How long a call may take before it counts as stuck.
constexpr std::chrono::seconds StuckAfter{5};

inline bool MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0666) == 0; }

// A UNIX socket bound at path; closed (and the name left) when it goes.
class CBoundSocket {
public:
    explicit CBoundSocket(const std::string& path) : fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        bound_ = fd_ >= 0 && path.size() < sizeof address.sun_path &&
                 bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~CBoundSocket() {
        if (fd_ >= 0) close(fd_);
    }
    CBoundSocket(const CBoundSocket&) = delete;
    CBoundSocket& operator=(const CBoundSocket&) = delete;
    bool Bound() const { return bound_; }

private:
    int fd_;
    bool bound_ = false;
};

// A pipe whose write end stays open and silent, and a symbolic link at path
// to its read end: opening the link opens the pipe, whose reads wait for
// bytes that never come (as a link to /dev/stdin on a terminal does).
// Release() closes the write end, so that a stuck read sees the end.
class CSilentPipeLink {
public:
    explicit CSilentPipeLink(const std::string& path) {
        int ends[2];
        if (pipe(ends) != 0) return;
        read_ = ends[0];
        write_ = ends[1];
        linked_ = symlink(("/proc/self/fd/" + std::to_string(read_)).c_str(), path.c_str()) == 0;
    }
    ~CSilentPipeLink() {
        Release();
        if (read_ >= 0) close(read_);
    }
    CSilentPipeLink(const CSilentPipeLink&) = delete;
    CSilentPipeLink& operator=(const CSilentPipeLink&) = delete;
    bool Linked() const { return linked_; }
    void Release() {
        if (write_ >= 0) close(write_);
        write_ = -1;
    }

private:
    int read_ = -1;
    int write_ = -1;
    bool linked_ = false;
};

// Runs call; if it is still running after StuckAfter, releases it (release
// must make a stuck open or read of the hazard return), again and again until
// it returns, since a caller may go back to the hazard, and gives false, so
// that the test fails without hanging. True when call returned in time.
inline bool ReturnsWithoutWaiting(const std::function<void()>& call,
                                  const std::function<void()>& release) {
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    bool released = false;
    std::thread guard([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (changed.wait_for(lock, StuckAfter, [&] { return finished; })) return;
        released = true;
        while (!finished) {
            lock.unlock();
            release();
            lock.lock();
            changed.wait_for(lock, std::chrono::milliseconds(50), [&] { return finished; });
        }
    });
    call();
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    changed.notify_all();
    guard.join();
    return !released;
}

// The release of a FIFO: opening it for writing wakes a reader stuck in its
// open, and closing it again ends that reader's reads.
inline std::function<void()> FifoRelease(const std::string& path) {
    return [path] {
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
    };
}

// The user and group that checks run as when the tests run as root.
constexpr uid_t UnprivilegedUser = 65534;
constexpr gid_t UnprivilegedGroup = 65534;

// True when check holds for a user without privileges: run here when the
// tests are not root, otherwise in a child process that gives up root first
// (root reads every file, so a file without read permission shows nothing).
inline bool HoldsWithoutPrivilege(const std::function<bool()>& check) {
    if (geteuid() != 0) return check();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(UnprivilegedGroup) != 0 ||
            setuid(UnprivilegedUser) != 0) {
            _exit(2);
        }
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace hazards

#endif  // TESSERIN_TESTS_SUPPORT_FILE_HAZARDS_H
