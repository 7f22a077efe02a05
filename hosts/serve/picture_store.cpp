// The bounded picture folder; see picture_store.h.
#include "picture_store.h"

#include <sys/random.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t IdLength = 32;

}  // namespace

CPictureStore::CPictureStore(std::string folder, std::size_t countLimit, std::uintmax_t byteLimit,
                             std::chrono::seconds keep, ClockFunction now)
    : folder_(std::move(folder)),
      countLimit_(countLimit),
      byteLimit_(byteLimit),
      keep_(keep),
      now_(now ? std::move(now) : ClockFunction([] { return std::chrono::steady_clock::now(); })) {}

std::string CPictureStore::NewId() {
    // The system's random source, so that ids cannot be guessed from one
    // another; each call reads it afresh and shares no state. One getrandom
    // call: a std::random_device made for each id costs more than the rest
    // of the id's bookkeeping together.
    static const char Hex[] = "0123456789abcdef";
    unsigned char bytes[IdLength / 2];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            // No getrandom (a kernel before 3.17): the library's own source.
            std::random_device source;
            for (; filled < sizeof bytes; ++filled) bytes[filled] = static_cast<unsigned char>(source());
        }
    }
    std::string id;
    id.reserve(IdLength);
    for (const unsigned char byte : bytes) {
        id += Hex[byte >> 4];
        id += Hex[byte & 0xFu];
    }
    return id;
}

bool CPictureStore::IsId(const std::string& text) {
    return text.size() == IdLength && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

void CPictureStore::AdoptExisting() {
    struct Found {
        fs::file_time_type time;
        std::string id;
        std::uintmax_t bytes;
    };
    std::vector<Found> found;
    std::error_code error;
    for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        if (path.extension() != ".jpg" || !IsId(path.stem().string())) continue;
        // A link is not taken in, whatever it points at: the folder serves
        // only the pictures written into it.
        if (!fs::is_regular_file(it->symlink_status(error))) continue;
        const std::uintmax_t bytes = it->file_size(error);
        const fs::file_time_type time = it->last_write_time(error);
        if (!error) found.push_back({time, path.stem().string(), bytes});
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.time != b.time ? a.time < b.time : a.id < b.id;
    });
    // An earlier run's pictures are past their keeping time: their views
    // were answered before this run began.
    std::vector<std::string> doomed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const TimePoint longAgo = now_() - keep_;
        for (const Found& picture : found) AddLocked(picture.id, picture.bytes, longAgo, std::string(), doomed);
    }
    RemoveFiles(doomed);
}

void CPictureStore::Add(const std::string& id, std::uintmax_t bytes, const std::string& client) {
    std::vector<std::string> doomed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        AddLocked(id, bytes, now_(), client, doomed);
    }
    RemoveFiles(doomed);
}

void CPictureStore::AddLocked(const std::string& id, std::uintmax_t bytes, TimePoint added,
                              const std::string& client, std::vector<std::string>& doomed) {
    if (sizes_.count(id) != 0) return;
    order_.push_back(Entry{id, added, client});
    sizes_[id] = bytes;
    bytes_ += bytes;
    const TimePoint expired = now_() - keep_;
    while (order_.size() > 1 && OverBoundsLocked(order_.size(), bytes_) &&
           order_.front().added <= expired) {
        RemoveOldestLocked(doomed);
    }
}

PictureRoom CPictureStore::RoomFor(const std::string& client) {
    std::vector<std::string> doomed;
    const PictureRoom room = CheckRoom(client, doomed);
    RemoveFiles(doomed);
    return room;
}

PictureRoom CPictureStore::CheckRoom(const std::string& client, std::vector<std::string>& doomed) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Room for one more: at most countLimit_ - 1 kept, and bytes to spare.
    const TimePoint expired = now_() - keep_;
    while (!order_.empty() && (order_.size() >= countLimit_ || bytes_ >= byteLimit_) &&
           order_.front().added <= expired) {
        RemoveOldestLocked(doomed);
    }
    if (order_.size() >= countLimit_ || bytes_ >= byteLimit_) return PictureRoom::FolderFull;
    if (client.empty()) return PictureRoom::Free;
    // The client's pictures still within their keeping time, newest first:
    // those past it may go whenever room is needed, and are no one's.
    std::size_t count = 0;
    std::uintmax_t bytes = 0;
    for (auto it = order_.rbegin(); it != order_.rend() && it->added > expired; ++it) {
        if (it->client != client) continue;
        ++count;
        bytes += sizes_[it->id];
    }
    const std::size_t countShare = countLimit_ / 4 > 0 ? countLimit_ / 4 : 1;
    const std::uintmax_t byteShare = byteLimit_ / 4 > 0 ? byteLimit_ / 4 : 1;
    return count >= countShare || bytes >= byteShare ? PictureRoom::ShareTaken : PictureRoom::Free;
}

bool CPictureStore::OverBoundsLocked(std::size_t count, std::uintmax_t bytes) const {
    return count > countLimit_ || bytes > byteLimit_;
}

void CPictureStore::RemoveOldestLocked(std::vector<std::string>& doomed) {
    const std::string id = order_.front().id;
    order_.pop_front();
    bytes_ -= sizes_[id];
    sizes_.erase(id);
    doomed.push_back(PathOf(id));
}

void CPictureStore::RemoveFiles(const std::vector<std::string>& paths) {
    // A client reading a file just now keeps its open copy. The ids are
    // never used again, so no new picture can have taken a name meanwhile.
    for (const std::string& path : paths) unlink(path.c_str());
}

std::uintmax_t CPictureStore::FreeBytes() const {
    struct statvfs disk;
    if (statvfs(folder_.c_str(), &disk) != 0) return UINTMAX_MAX;
    return static_cast<std::uintmax_t>(disk.f_bavail) * disk.f_frsize;
}

bool CPictureStore::MakeRoomOnDisk(std::uintmax_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    const TimePoint expired = now_() - keep_;
    bool removed = false;
    // Each file goes at once: the disk's free bytes are asked again after it.
    while (!order_.empty() && order_.front().added <= expired && FreeBytes() < bytes) {
        std::vector<std::string> doomed;
        RemoveOldestLocked(doomed);
        RemoveFiles(doomed);
        removed = true;
    }
    return removed;
}

std::string CPictureStore::Find(const std::string& id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sizes_.count(id) != 0 ? PathOf(id) : std::string();
}

std::size_t CPictureStore::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return order_.size();
}

std::uintmax_t CPictureStore::Bytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
}
