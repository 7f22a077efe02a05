// The bounded picture folder: the oldest pictures go first, by count and by
// bytes; pictures of an earlier run are taken in by age; ids are random and
// of one form.
#include "picture_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string Id(int n) {
    std::string id = std::to_string(n);
    return std::string(32 - id.size(), '0') + id;
}

void WritePicture(const CPictureStore& store, const std::string& id, std::size_t bytes) {
    std::ofstream(store.PathOf(id), std::ios::binary) << std::string(bytes, 'j');
}

TEST(PictureStore, RemovesTheOldestPastEitherBound) {
    CTempDir folder;
    CPictureStore store(folder.Path(), 3, 1000);
    for (int n = 1; n <= 4; ++n) {
        WritePicture(store, Id(n), 100);
        store.Add(Id(n), 100);
    }
    // Four pictures, a count of three: the first goes.
    EXPECT_EQ(3u, store.Count());
    EXPECT_EQ("", store.Find(Id(1)));
    EXPECT_FALSE(fs::exists(store.PathOf(Id(1))));
    EXPECT_EQ(store.PathOf(Id(2)), store.Find(Id(2)));

    // 200 + 100 + 900 bytes pass 1000: the two oldest go.
    WritePicture(store, Id(5), 900);
    store.Add(Id(5), 900);
    EXPECT_EQ(2u, store.Count());
    EXPECT_EQ(1000u, store.Bytes());
    EXPECT_EQ("", store.Find(Id(3)));
    EXPECT_EQ(store.PathOf(Id(4)), store.Find(Id(4)));

    // A picture alone past the bytes is still kept: it was just asked for.
    WritePicture(store, Id(6), 5000);
    store.Add(Id(6), 5000);
    EXPECT_EQ(1u, store.Count());
    EXPECT_EQ(store.PathOf(Id(6)), store.Find(Id(6)));
}

TEST(PictureStore, KeepsEveryPictureForItsTimeAndSaysWhenThereIsNoRoom) {
    CTempDir folder;
    CPictureStore::TimePoint now{};
    CPictureStore store(folder.Path(), 2, 1000, std::chrono::seconds(60), [&now] { return now; });
    EXPECT_TRUE(store.HasRoom());
    for (int n = 1; n <= 3; ++n) {
        WritePicture(store, Id(n), 100);
        store.Add(Id(n), 100);
        now += std::chrono::seconds(10);
    }
    // Three pictures past a count of two, none past its minute: all stay,
    // and there is no room for a fourth.
    EXPECT_EQ(3u, store.Count());
    EXPECT_FALSE(store.HasRoom());
    // At 61 seconds the first is past its time; the second (51 s) is not.
    now = CPictureStore::TimePoint{} + std::chrono::seconds(61);
    EXPECT_FALSE(store.HasRoom());
    EXPECT_EQ("", store.Find(Id(1)));
    EXPECT_EQ(store.PathOf(Id(2)), store.Find(Id(2)));
    now += std::chrono::seconds(10);
    EXPECT_TRUE(store.HasRoom());
    EXPECT_EQ(1u, store.Count());
    EXPECT_EQ(store.PathOf(Id(3)), store.Find(Id(3)));
}

TEST(PictureStore, TakesInAnEarlierRunsPicturesOldestFirstAndNothingElse) {
    CTempDir folder;
    CPictureStore earlier(folder.Path(), 10, 1000000);
    const auto now = fs::file_time_type::clock::now();
    for (int n = 1; n <= 4; ++n) {
        WritePicture(earlier, Id(n), 10);
        // Id 4 is the oldest, id 1 the newest.
        fs::last_write_time(earlier.PathOf(Id(n)), now - std::chrono::hours(n));
    }
    std::ofstream(folder.Path("notes.jpg")) << "not ours";
    std::ofstream(folder.Path(Id(7) + ".txt")) << "not ours";
    // A link under a picture's name is not taken in, whatever it points at,
    // and it is the newest of all.
    fs::create_symlink(folder.Path("notes.jpg"), folder.Path(Id(8) + ".jpg"));

    CPictureStore store(folder.Path(), 2, 1000000);
    store.AdoptExisting();
    EXPECT_EQ(2u, store.Count());
    EXPECT_EQ(store.PathOf(Id(1)), store.Find(Id(1)));
    EXPECT_EQ(store.PathOf(Id(2)), store.Find(Id(2)));
    EXPECT_FALSE(fs::exists(store.PathOf(Id(3))));
    EXPECT_FALSE(fs::exists(store.PathOf(Id(4))));
    EXPECT_TRUE(fs::exists(folder.Path("notes.jpg")));
    EXPECT_TRUE(fs::exists(folder.Path(Id(7) + ".txt")));
    EXPECT_EQ("", store.Find(Id(8)));
    EXPECT_TRUE(fs::is_symlink(folder.Path(Id(8) + ".jpg")));
}

TEST(PictureStore, IdsAreRandomLowerCaseHex) {
    std::set<std::string> ids;
    for (int k = 0; k < 1000; ++k) {
        const std::string id = CPictureStore::NewId();
        EXPECT_TRUE(CPictureStore::IsId(id)) << id;
        ids.insert(id);
    }
    EXPECT_EQ(1000u, ids.size());
    for (const char* text : {"", "0123456789abcdef0123456789abcde", "0123456789ABCDEF0123456789abcdef",
                             "../3456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef0"}) {
        EXPECT_FALSE(CPictureStore::IsId(text)) << text;
    }
}

}  // namespace
