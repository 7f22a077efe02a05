// The finished tiles of one open chart, kept for the requests that follow:
// the views of a page pan across the same few tiles, and GDAL's own cache
// keeps the decoded blocks but not the blue, green, red tiles made from them,
// which cost several times the copy. A cache belongs to its chart and is used
// by one caller at a time, as the chart is. All caches of the process share
// one byte budget; a cache that cannot get room from it drops its own oldest
// tiles, or keeps nothing.
#ifndef TESSERIN_PLATFORM_PLANIMO_TILE_CACHE_H
#define TESSERIN_PLATFORM_PLANIMO_TILE_CACHE_H

#include <cstddef>
#include <list>
#include <map>
#include <utility>
#include <vector>

class CTileCache {
public:
    // Bytes of tile pixels that all caches together may hold.
    static constexpr std::size_t ProcessBudgetBytes = std::size_t{48} << 20;
    // Tiles one chart may hold.
    static constexpr std::size_t TileLimit = 64;

    explicit CTileCache(std::size_t tileBytes) : tileBytes_(tileBytes) {}
    ~CTileCache();
    CTileCache(const CTileCache&) = delete;
    CTileCache& operator=(const CTileCache&) = delete;

    // Copies the tile's pixel bytes to pixels and returns true when it is held.
    bool CopyOut(int column, int row, unsigned char* pixels);
    // Keeps a copy of the tile's pixel bytes, if there is room.
    void Insert(int column, int row, const unsigned char* pixels);

    std::size_t TileCount() const { return tiles_.size(); }
    // Bytes held by every cache of the process.
    static std::size_t ProcessBytes();

private:
    typedef std::pair<int, int> Key;
    struct Entry {
        std::vector<unsigned char> pixels;
        std::list<Key>::iterator age;
    };

    void DropOldest();

    std::size_t tileBytes_;
    std::map<Key, Entry> tiles_;
    std::list<Key> ages_;  // most recently used first
};

#endif  // TESSERIN_PLATFORM_PLANIMO_TILE_CACHE_H
