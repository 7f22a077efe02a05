// How many views run at once, and the few that may wait. A view runs on the
// event loop thread that read its request, with no handoff, as long as one
// of the slots is free; a view read while every slot is taken waits in a
// short queue, run by the next loop that frees a slot, and past that queue
// it is refused, so that an overloaded server answers "busy" quickly
// instead of slowly answering everything.
#ifndef TESSERIN_HOSTS_SERVE_VIEW_SLOTS_H
#define TESSERIN_HOSTS_SERVE_VIEW_SLOTS_H

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

class CViewSlots {
public:
    // slotCount views at once; at most queueLimit wait for a slot.
    CViewSlots(int slotCount, std::size_t queueLimit);
    CViewSlots(const CViewSlots&) = delete;
    CViewSlots& operator=(const CViewSlots&) = delete;

    // Runs job on this thread when a slot is free and no view waits for
    // one, else queues it. Returns 0 when the queue is full: the job is
    // then not run. A job must not throw.
    int Run(std::function<void()> job);

    // Runs the queued jobs while a slot is free for them: on a loop
    // thread, between its events, with no request of its own on hand.
    void RunWaiting();

private:
    const int slotCount_;
    const std::size_t queueLimit_;
    std::mutex mutex_;
    std::deque<std::function<void()>> waiting_;
    int running_ = 0;
};

#endif  // TESSERIN_HOSTS_SERVE_VIEW_SLOTS_H
