// The threads that serve HTTP connections, for the HTTP layer: a fixed
// number, each serving one connection at a time (reading its requests,
// waiting for their views, writing the answers). Accepted connections wait
// in a bounded list; when it is full the listener itself waits, so further
// clients wait in the system's accept backlog instead of in memory.
#ifndef TESSERIN_HOSTS_SERVE_CONNECTION_QUEUE_H
#define TESSERIN_HOSTS_SERVE_CONNECTION_QUEUE_H

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class CConnectionQueue : public httplib::TaskQueue {
public:
    CConnectionQueue(int threadCount, std::size_t pendingLimit);
    ~CConnectionQueue() override;
    CConnectionQueue(const CConnectionQueue&) = delete;
    CConnectionQueue& operator=(const CConnectionQueue&) = delete;

    // Called by the listener with each accepted connection; waits while the
    // list is full.
    void enqueue(std::function<void()> connection) override;
    // Called once the listener has stopped: every connection already
    // accepted is still served, then the threads end.
    void shutdown() override;

private:
    void Work();

    const std::size_t pendingLimit_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<std::function<void()>> pending_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

#endif  // TESSERIN_HOSTS_SERVE_CONNECTION_QUEUE_H
