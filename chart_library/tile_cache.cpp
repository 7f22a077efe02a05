// Finished tiles of a chart version; see tile_cache.h.
#include "tile_cache.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <new>

namespace {

// Bytes held by all caches of the process: the library's own working
// memory, bounded whatever the number of open charts.
std::atomic<std::size_t> processBytes{0};

bool ReserveBytes(std::size_t bytes) {
    std::size_t held = processBytes.load();
    do {
        if (held + bytes > CTileCache::ProcessBudgetBytes) return false;
    } while (!processBytes.compare_exchange_weak(held, held + bytes));
    return true;
}

void ReturnBytes(std::size_t bytes) { processBytes.fetch_sub(bytes); }

std::uint64_t Now() {
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

}  // namespace

CTileCache::~CTileCache() { ReturnBytes(tiles_.size() * tileBytes_); }

std::size_t CTileCache::ProcessBytes() { return processBytes.load(); }

std::size_t CTileCache::TileCount() {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return tiles_.size();
}

bool CTileCache::CopyOut(int column, int row, unsigned char* pixels) {
    Pixels held;
    {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        auto found = tiles_.find(Key(column, row));
        if (found == tiles_.end()) return false;
        held = found->second.pixels;
        found->second.lastUse->store(Now(), std::memory_order_relaxed);
    }
    std::memcpy(pixels, held.get(), tileBytes_);
    return true;
}

CTileCache::Pixels CTileCache::DropOldest() {
    // At most TileLimit tiles: a look at each is cheaper than keeping them
    // in order on every read.
    auto oldest = tiles_.begin();
    for (auto entry = tiles_.begin(); entry != tiles_.end(); ++entry) {
        if (entry->second.lastUse->load(std::memory_order_relaxed) <
            oldest->second.lastUse->load(std::memory_order_relaxed)) {
            oldest = entry;
        }
    }
    Pixels dropped = std::move(oldest->second.pixels);
    tiles_.erase(oldest);
    ReturnBytes(tileBytes_);
    return dropped;
}

bool CTileCache::MakeRoom(std::vector<Pixels>& dropped) {
    if (tiles_.size() >= TileLimit) dropped.push_back(DropOldest());
    while (!ReserveBytes(tileBytes_)) {
        if (tiles_.empty()) return false;
        dropped.push_back(DropOldest());
    }
    return true;
}

bool CTileCache::TurnedAwayBefore(const Key& key) {
    for (const Key& seen : turnedAway_) {
        if (seen == key) return true;
    }
    if (turnedAway_.size() < TurnedAwayLimit) {
        turnedAway_.push_back(key);
    } else {
        turnedAway_[next_] = key;
        next_ = (next_ + 1) % TurnedAwayLimit;
    }
    return false;
}

void CTileCache::Insert(int column, int row, const unsigned char* pixels) {
    const Key key(column, row);
    // Running out of memory only means the tile is not kept.
    try {
        // Dropped tiles are freed, or reused, once the lock is let go.
        std::vector<Pixels> dropped;
        dropped.reserve(TileLimit + 1);
        {
            std::unique_lock<std::shared_mutex> lock(mutex_);
            if (tiles_.count(key) != 0) return;
            const bool full = tiles_.size() >= TileLimit || ProcessBytes() + tileBytes_ > ProcessBudgetBytes;
            if (full && !TurnedAwayBefore(key)) return;
            if (!MakeRoom(dropped)) return;
        }
        // One tile's bytes are reserved from here on.
        bool kept = false;
        try {
            // Under the lock the count was the cache's own reference only,
            // or a reader's as well; a reader takes none after the drop.
            Pixels bytes;
            for (Pixels& candidate : dropped) {
                if (candidate.use_count() == 1) {
                    bytes = std::move(candidate);
                    break;
                }
            }
            // Not value-initialized: every byte is written just below.
            if (bytes == nullptr) bytes = Pixels(new unsigned char[tileBytes_]);
            std::memcpy(bytes.get(), pixels, tileBytes_);
            auto lastUse = std::make_unique<std::atomic<std::uint64_t>>(Now());
            std::unique_lock<std::shared_mutex> lock(mutex_);
            // Another request may have kept the same tile meanwhile, or
            // filled the cache.
            if (tiles_.count(key) == 0) {
                if (tiles_.size() >= TileLimit) dropped.push_back(DropOldest());
                tiles_.emplace(key, Entry{std::move(bytes), std::move(lastUse)});
                kept = true;
            }
        } catch (const std::bad_alloc&) {
        }
        if (!kept) ReturnBytes(tileBytes_);
    } catch (const std::bad_alloc&) {
    }
}
