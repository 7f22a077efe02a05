// Releases waiting threads together, so that a test's or benchmark's
// threads start their work at one moment rather than as each is made.
#ifndef TESSERIN_TESTS_SUPPORT_START_GATE_H
#define TESSERIN_TESTS_SUPPORT_START_GATE_H

#include <condition_variable>
#include <mutex>

class CStartGate {
public:
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }
    void Open() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

#endif  // TESSERIN_TESTS_SUPPORT_START_GATE_H
