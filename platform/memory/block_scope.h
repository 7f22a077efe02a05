// Scoped ownership of the memory layer's blocks, for every library that
// hands blocks around: a lock that is released on every way out of a scope,
// and an owner that frees a block unless it is handed on.
#ifndef TESSERIN_PLATFORM_MEMORY_BLOCK_SCOPE_H
#define TESSERIN_PLATFORM_MEMORY_BLOCK_SCOPE_H

#include "global_memory.h"

// Keeps one memory block locked while the scope lasts. Unlocks on every way
// out, including a host exception unwinding through the caller. A null handle
// gives a null pointer and is not passed to the memory layer.
class CBlockLock {
public:
    explicit CBlockLock(HGLOBAL block)
        : block_(block),
          bytes_(block != nullptr ? static_cast<unsigned char*>(GlobalLock(block)) : nullptr) {}
    ~CBlockLock() {
        if (bytes_ != nullptr) GlobalUnlock(block_);
    }
    CBlockLock(const CBlockLock&) = delete;
    CBlockLock& operator=(const CBlockLock&) = delete;
    unsigned char* Bytes() const { return bytes_; }

private:
    HGLOBAL block_;
    unsigned char* bytes_;
};

// Owns a block until Release() hands it on; frees it otherwise.
class CBlockOwner {
public:
    explicit CBlockOwner(HGLOBAL block) : block_(block) {}
    ~CBlockOwner() {
        if (block_ != nullptr) GlobalFree(block_);
    }
    CBlockOwner(const CBlockOwner&) = delete;
    CBlockOwner& operator=(const CBlockOwner&) = delete;
    HGLOBAL Get() const { return block_; }
    // Frees the block held, unless it is the one given, and holds block.
    void Reset(HGLOBAL block) {
        if (block_ != nullptr && block_ != block) GlobalFree(block_);
        block_ = block;
    }
    HGLOBAL Release() {
        HGLOBAL block = block_;
        block_ = nullptr;
        return block;
    }

private:
    HGLOBAL block_;
};

#endif  // TESSERIN_PLATFORM_MEMORY_BLOCK_SCOPE_H
