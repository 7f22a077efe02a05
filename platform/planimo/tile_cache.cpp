// Finished tiles of an open chart; see tile_cache.h.
#include "tile_cache.h"

#include <atomic>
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

}  // namespace

CTileCache::~CTileCache() { ReturnBytes(tiles_.size() * tileBytes_); }

std::size_t CTileCache::ProcessBytes() { return processBytes.load(); }

bool CTileCache::CopyOut(int column, int row, unsigned char* pixels) {
    auto found = tiles_.find(Key(column, row));
    if (found == tiles_.end()) return false;
    std::memcpy(pixels, found->second.pixels.data(), tileBytes_);
    ages_.splice(ages_.begin(), ages_, found->second.age);
    return true;
}

void CTileCache::DropOldest() {
    tiles_.erase(ages_.back());
    ages_.pop_back();
    ReturnBytes(tileBytes_);
}

void CTileCache::Insert(int column, int row, const unsigned char* pixels) {
    const Key key(column, row);
    if (tiles_.count(key) != 0) return;
    if (tiles_.size() >= TileLimit) DropOldest();
    while (!ReserveBytes(tileBytes_)) {
        if (tiles_.empty()) return;
        DropOldest();
    }
    // Running out of memory only means the tile is not kept.
    try {
        std::vector<unsigned char> copy(pixels, pixels + tileBytes_);
        ages_.push_front(key);
        try {
            tiles_.emplace(key, Entry{std::move(copy), ages_.begin()});
        } catch (...) {
            ages_.pop_front();
            throw;
        }
    } catch (const std::bad_alloc&) {
        ReturnBytes(tileBytes_);
    }
}
