// A fixed set of worker threads with a bounded queue in front of them, for
// both the views and the HTTP connections. The two differ only in what a
// full queue does: a view is refused at once, so that an overloaded server
// answers "busy" quickly instead of slowly answering everything; a
// connection makes the listener wait, so that further clients wait in the
// system's accept backlog instead of in memory.
#ifndef TESSERIN_HOSTS_SERVE_WORKER_POOL_H
#define TESSERIN_HOSTS_SERVE_WORKER_POOL_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class CWorkerPool {
public:
    // threadCount workers; at most queueLimit jobs wait for one.
    CWorkerPool(int threadCount, std::size_t queueLimit);
    // Stops the pool as Stop() does.
    ~CWorkerPool();
    CWorkerPool(const CWorkerPool&) = delete;
    CWorkerPool& operator=(const CWorkerPool&) = delete;

    // Queues job for the next free worker. Returns 1, or 0 when the queue is
    // full or the pool is stopping; the job is then not run. A job must not
    // throw.
    int Submit(std::function<void()> job);

    // Queues job, waiting while the queue is full. A job submitted once the
    // pool is stopping is not run.
    void SubmitWhenRoom(std::function<void()> job);

    // Refuses new jobs, lets the workers finish every job already queued,
    // and joins them. Idempotent.
    void Stop();

private:
    void Work();

    const std::size_t queueLimit_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

#endif  // TESSERIN_HOSTS_SERVE_WORKER_POOL_H
