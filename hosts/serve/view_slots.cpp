// The view slots and their queue; see view_slots.h.
#include "view_slots.h"

#include <utility>

CViewSlots::CViewSlots(int slotCount, std::size_t queueLimit) : slotCount_(slotCount), queueLimit_(queueLimit) {}

int CViewSlots::Run(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Views that wait go first: a loop that frees its slot takes them.
        if (running_ >= slotCount_ || !waiting_.empty()) {
            if (waiting_.size() >= queueLimit_) return 0;
            waiting_.push_back(std::move(job));
            return 1;
        }
        ++running_;
    }
    job();
    std::lock_guard<std::mutex> lock(mutex_);
    --running_;
    return 1;
}

void CViewSlots::RunWaiting() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!waiting_.empty() && running_ < slotCount_) {
        std::function<void()> job = std::move(waiting_.front());
        waiting_.pop_front();
        ++running_;
        lock.unlock();
        job();
        lock.lock();
        --running_;
    }
}
