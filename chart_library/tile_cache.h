// The finished tiles of one version of a chart file, kept for the requests
// that follow: the views of a page pan across the same few tiles, and GDAL's
// own cache keeps the decoded blocks but not the blue, green, red tiles made
// from them, which cost several times the copy. A cache belongs to one
// version of one chart and is shared by every handle open on it, on any
// thread: a tile cut by one request serves the next on whichever handle.
//
// Readers share the lock on the cache's index and hold it only to find a
// tile; tiles are copied in and out outside it, so that requests reading the
// same tiles neither wait on each other nor on each other's copies. A tile
// once kept never changes. Each tile notes when it was last used; the cache
// drops its least recently used tile when it is full. All caches of the
// process share one byte budget; a cache that cannot get room from it drops
// its own oldest tiles, or keeps nothing. A tile that could only be kept by
// dropping another is kept the second time it is cut within the last few
// hundred such tiles: views at ever new places would otherwise copy every
// tile they cut into the cache and push out tiles that are read again, for
// nothing. A dropped tile that no reader is
// still copying takes the next new tile's bytes, so that a full cache, read
// at ever new places, keeps new tiles without asking for memory.
#ifndef TESSERIN_CHART_LIBRARY_TILE_CACHE_H
#define TESSERIN_CHART_LIBRARY_TILE_CACHE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

class CTileCache {
public:
    // Bytes of tile pixels that all caches together may hold.
    static constexpr std::size_t ProcessBudgetBytes = std::size_t{48} << 20;
    // Tiles one chart may hold: a chart of some ten million pixels (the
    // sample chart's 140 tiles of 256 x 256 blocks) is kept whole, so that
    // views at random places of it decode nothing once it was seen, and
    // three quarters of the budget leave room for the next chart.
    static constexpr std::size_t TileLimit = 160;
    // Tiles turned away from a full cache that are remembered.
    static constexpr std::size_t TurnedAwayLimit = 256;

    explicit CTileCache(std::size_t tileBytes) : tileBytes_(tileBytes) {}
    ~CTileCache();
    CTileCache(const CTileCache&) = delete;
    CTileCache& operator=(const CTileCache&) = delete;

    // Copies the tile's pixel bytes to pixels and returns true when it is held.
    bool CopyOut(int column, int row, unsigned char* pixels);
    // Keeps a copy of the tile's pixel bytes, if there is room.
    void Insert(int column, int row, const unsigned char* pixels);

    std::size_t TileCount();
    // Bytes held by every cache of the process.
    static std::size_t ProcessBytes();

private:
    typedef std::pair<int, int> Key;
    // Written only before a tile is kept, or after it was dropped and no
    // reader holds it.
    typedef std::shared_ptr<unsigned char[]> Pixels;
    struct Entry {
        Pixels pixels;
        // When it was last used, on the steady clock; readers write it while
        // they share the lock.
        std::unique_ptr<std::atomic<std::uint64_t>> lastUse;
    };

    // With mutex_ held exclusively: forgets the least recently used tile,
    // whose bytes the caller frees, or reuses, after letting the lock go.
    Pixels DropOldest();
    // With mutex_ held exclusively: drops tiles until one more fits the
    // cache's limit and the process's budget, whose bytes are then reserved.
    // False when even an empty cache gets no room.
    bool MakeRoom(std::vector<Pixels>& dropped);
    // With mutex_ held exclusively: true when key was turned away recently;
    // otherwise remembers it, forgetting the oldest so remembered.
    bool TurnedAwayBefore(const Key& key);

    const std::size_t tileBytes_;
    std::shared_mutex mutex_;
    std::map<Key, Entry> tiles_;
    std::vector<Key> turnedAway_;  // a ring, next_ its oldest once full
    std::size_t next_ = 0;
};

#endif  // TESSERIN_CHART_LIBRARY_TILE_CACHE_H
