// The connection threads; see connection_queue.h.
#include "connection_queue.h"

#include <utility>

// Runs queued connection callbacks on a fixed set of threads. enqueue blocks its caller while the
// list is full, then wakes a thread; Work takes the oldest entry under the mutex and runs it
// unlocked, so a slow connection holds up no other thread. shutdown raises stopping_ and joins the
// threads.
CConnectionQueue::CConnectionQueue(int threadCount, std::size_t pendingLimit)
    : pendingLimit_(pendingLimit) {
    for (int k = 0; k < threadCount; ++k) threads_.emplace_back([this] { Work(); });
}

CConnectionQueue::~CConnectionQueue() { shutdown(); }

void CConnectionQueue::enqueue(std::function<void()> connection) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [this] { return pending_.size() < pendingLimit_; });
        pending_.push_back(std::move(connection));
    }
    ready_.notify_one();
}

void CConnectionQueue::shutdown() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

void CConnectionQueue::Work() {
    for (;;) {
        std::function<void()> connection;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
            // An empty list here means stopping_ is set, as the wait ends only on work or a stop;
            // entries still listed are served first.
            if (pending_.empty()) return;
            connection = std::move(pending_.front());
            pending_.pop_front();
        }
        room_.notify_one();
        connection();
    }
}
