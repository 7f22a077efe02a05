// The folder the tag writes its pictures into, kept within a count and a
// byte bound: when a new picture would pass either, the oldest pictures are
// removed first. Pictures are named by random ids (32 lower-case hex
// digits), which are all a client ever sees of them; an id is looked up
// here, never turned into a path from what a client sent.
//
// Safe to use from several threads at once.
#ifndef TESSERIN_HOSTS_SERVE_PICTURE_STORE_H
#define TESSERIN_HOSTS_SERVE_PICTURE_STORE_H

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

class CPictureStore {
public:
    // folder ends with '/'.
    CPictureStore(std::string folder, std::size_t countLimit, std::uintmax_t byteLimit);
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

    // Records the picture the tag wrote for id, then removes the oldest
    // pictures while more than the bounds allow are kept (the new one is
    // always kept).
    void Add(const std::string& id, std::uintmax_t bytes);
    // The path of a kept picture, or an empty text.
    std::string Find(const std::string& id) const;

    std::size_t Count() const;
    std::uintmax_t Bytes() const;

private:
    void RemoveOldestLocked();

    const std::string folder_;
    const std::size_t countLimit_;
    const std::uintmax_t byteLimit_;
    mutable std::mutex mutex_;
    // Oldest first, with their sizes.
    std::deque<std::string> order_;
    std::map<std::string, std::uintmax_t> sizes_;
    std::uintmax_t bytes_ = 0;
};

#endif  // TESSERIN_HOSTS_SERVE_PICTURE_STORE_H
