// A lock for the few places of ours below the core that share state between
// threads (the test doubles and the stand-in libraries built from them).
// Debian's mingw-w64 (the win32 thread model) has no std::mutex, so on
// Windows it is a slim reader/writer lock of kernel32, taken exclusively;
// elsewhere a std::mutex. Neither kind may be taken twice by one thread.
#ifndef TESSERIN_PLATFORM_LOCK_SMALL_LOCK_H
#define TESSERIN_PLATFORM_LOCK_SMALL_LOCK_H

#if defined(_WIN32)
#include <windows.h>
#else
#include <mutex>
#endif

class CSmallLock {
public:
    CSmallLock() = default;
    CSmallLock(const CSmallLock&) = delete;
    CSmallLock& operator=(const CSmallLock&) = delete;

#if defined(_WIN32)
    void Lock() { AcquireSRWLockExclusive(&lock_); }
    void Unlock() { ReleaseSRWLockExclusive(&lock_); }

private:
    // Needs no set-up and no clean-up: a zeroed SRWLOCK is an unlocked one.
    SRWLOCK lock_ = SRWLOCK_INIT;
#else
    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }

private:
    std::mutex mutex_;
#endif
};

// Holds the lock for the scope, released on every way out.
class CSmallLockHolder {
public:
    explicit CSmallLockHolder(CSmallLock& lock) : lock_(lock) { lock_.Lock(); }
    ~CSmallLockHolder() { lock_.Unlock(); }
    CSmallLockHolder(const CSmallLockHolder&) = delete;
    CSmallLockHolder& operator=(const CSmallLockHolder&) = delete;

private:
    CSmallLock& lock_;
};

#endif  // TESSERIN_PLATFORM_LOCK_SMALL_LOCK_H
