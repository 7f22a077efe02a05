// The folder the tag writes its pictures into, kept within a count and a
// byte bound: when a new picture would pass either, the oldest pictures are
// removed first, but none younger than the time a picture is kept for, so
// that every view's picture can be fetched for at least that long. No one
// client may hold more than a quarter of either bound in pictures still
// kept, so that one client asking fast cannot fill the folder and turn the
// others away. Pictures are named by random ids (32 lower-case hex digits),
// which are all a client ever sees of them; an id is looked up here, never
// turned into a path from what a client sent.
//
// Safe to use from several threads at once.
#ifndef TESSERIN_HOSTS_SERVE_PICTURE_STORE_H
#define TESSERIN_HOSTS_SERVE_PICTURE_STORE_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Whether a new picture may be written, and if not, why.
enum class PictureRoom { Free, FolderFull, ShareTaken };

class CPictureStore {
public:
    typedef std::chrono::steady_clock::time_point TimePoint;
    typedef std::function<TimePoint()> ClockFunction;

    // folder ends with '/'. keep: how long a new picture is kept whatever
    // the bounds; now: the clock (the steady clock when empty).
    CPictureStore(std::string folder, std::size_t countLimit, std::uintmax_t byteLimit,
                  std::chrono::seconds keep = std::chrono::seconds(0), ClockFunction now = nullptr);
    CPictureStore(const CPictureStore&) = delete;
    CPictureStore& operator=(const CPictureStore&) = delete;

    // Takes in the pictures an earlier run left in the folder (regular files
    // named <id>.jpg, never links), oldest first, and applies the bounds to
    // them. Other files are not touched.
    void AdoptExisting();

    // A fresh id, for a picture not yet written.
    static std::string NewId();
    // Whether text has the form of an id.
    static bool IsId(const std::string& text);
    std::string PathOf(const std::string& id) const { return folder_ + id + ".jpg"; }

    // Records the picture the tag wrote for id, for client (empty: no one
    // in particular), then removes the oldest pictures past their keeping
    // time while more than the bounds allow are kept (the new one is always
    // kept).
    void Add(const std::string& id, std::uintmax_t bytes, const std::string& client = std::string());
    // Whether a new picture for client fits the bounds, once the pictures
    // past their keeping time that stand in its way are removed, and fits
    // the client's share. When it does not, a view is better refused for a
    // moment than answered without a picture.
    PictureRoom RoomFor(const std::string& client);
    bool HasRoom() { return RoomFor(std::string()) == PictureRoom::Free; }
    // The bytes the folder's file system has free for the server; the
    // largest number when it cannot tell.
    std::uintmax_t FreeBytes() const;
    // Removes the oldest pictures past their keeping time until the folder's
    // file system has bytes free; whether any was removed.
    bool MakeRoomOnDisk(std::uintmax_t bytes);
    // The path of a kept picture, or an empty text.
    std::string Find(const std::string& id) const;

    std::size_t Count() const;
    std::uintmax_t Bytes() const;

private:
    struct Entry {
        std::string id;
        TimePoint added;
        std::string client;
    };
    // The pictures removed from the record go into doomed, whose files the
    // caller removes once it has let the lock go: an unlink waits on the
    // folder, which the tag's own writes there hold too.
    void AddLocked(const std::string& id, std::uintmax_t bytes, TimePoint added,
                   const std::string& client, std::vector<std::string>& doomed);
    bool OverBoundsLocked(std::size_t count, std::uintmax_t bytes) const;
    void RemoveOldestLocked(std::vector<std::string>& doomed);
    // RoomFor under the lock, the files to remove left in doomed.
    PictureRoom CheckRoom(const std::string& client, std::vector<std::string>& doomed);
    static void RemoveFiles(const std::vector<std::string>& paths);

    const std::string folder_;
    const std::size_t countLimit_;
    const std::uintmax_t byteLimit_;
    const std::chrono::seconds keep_;
    const ClockFunction now_;
    mutable std::mutex mutex_;
    // Oldest first, with when each was added and for whom; their sizes.
    std::deque<Entry> order_;
    std::map<std::string, std::uintmax_t> sizes_;
    std::uintmax_t bytes_ = 0;
};

#endif  // TESSERIN_HOSTS_SERVE_PICTURE_STORE_H
