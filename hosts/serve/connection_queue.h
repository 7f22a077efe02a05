// The threads that serve HTTP connections, for the HTTP layer: a fixed
// number, each serving one connection at a time (reading its requests,
// waiting for their views, writing the answers). Accepted connections wait
// in a bounded list; when it is full the listener itself waits.
#ifndef TESSERIN_HOSTS_SERVE_CONNECTION_QUEUE_H
#define TESSERIN_HOSTS_SERVE_CONNECTION_QUEUE_H

#include <httplib.h>

#include <cstddef>
#include <functional>
#include <utility>

#include "worker_pool.h"

class CConnectionQueue : public httplib::TaskQueue {
public:
    CConnectionQueue(int threadCount, std::size_t pendingLimit)
        : workers_(threadCount, pendingLimit) {}

    // Called by the listener with each accepted connection; waits while the
    // list is full.
    void enqueue(std::function<void()> connection) override {
        workers_.SubmitWhenRoom(std::move(connection));
    }
    // Called once the listener has stopped: every connection already
    // accepted is still served, then the threads end.
    void shutdown() override { workers_.Stop(); }

private:
    CWorkerPool workers_;
};

#endif  // TESSERIN_HOSTS_SERVE_CONNECTION_QUEUE_H
