// The workers and their queue; see worker_pool.h.
#include "worker_pool.h"

#include <utility>

// Runs jobs on a fixed set of threads, taking them in the order queued. Submit and SubmitWhenRoom
// add to jobs_ under mutex_ and signal ready_; Work removes a job and signals room_, which lets a
// waiting submitter in. Stop sets stopping_ under the same mutex, and a worker leaves only once
// the queue is empty.
CWorkerPool::CWorkerPool(int threadCount, std::size_t queueLimit) : queueLimit_(queueLimit) {
    for (int k = 0; k < threadCount; ++k) workers_.emplace_back([this] { Work(); });
}

CWorkerPool::~CWorkerPool() { Stop(); }

int CWorkerPool::Submit(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || jobs_.size() >= queueLimit_) return 0;
        jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
    return 1;
}

void CWorkerPool::SubmitWhenRoom(std::function<void()> job) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [this] { return stopping_ || jobs_.size() < queueLimit_; });
        if (stopping_) return;
        jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
}

void CWorkerPool::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    room_.notify_all();
    for (std::thread& worker : workers_) {
        // A joined thread is no longer joinable, so the destructor's Stop after an explicit one
        // does nothing here.
        if (worker.joinable()) worker.join();
    }
}

void CWorkerPool::Work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;  // stopping, and nothing left to run
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        room_.notify_one();
        // Runs outside the lock, so other workers and submitters go on meanwhile.
        job();
    }
}
