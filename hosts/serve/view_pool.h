// A fixed set of worker threads that run views, with a bounded queue in
// front of them. A view that finds the queue full is refused at once rather
// than kept waiting, so an overloaded server answers "busy" quickly instead
// of slowly answering everything.
#ifndef TESSERIN_HOSTS_SERVE_VIEW_POOL_H
#define TESSERIN_HOSTS_SERVE_VIEW_POOL_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class CViewPool {
public:
    // threadCount workers; at most queueLimit jobs wait for one.
    CViewPool(int threadCount, std::size_t queueLimit);
    // Stops the pool as Stop() does.
    ~CViewPool();
    CViewPool(const CViewPool&) = delete;
    CViewPool& operator=(const CViewPool&) = delete;

    // Queues job for the next free worker. Returns 1, or 0 when the queue is
    // full or the pool is stopping; the job is then not run. A job must not
    // throw.
    int Submit(std::function<void()> job);

    // Refuses new jobs, lets the workers finish every job already queued,
    // and joins them. Idempotent.
    void Stop();

private:
    void Work();

    const std::size_t queueLimit_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

#endif  // TESSERIN_HOSTS_SERVE_VIEW_POOL_H
