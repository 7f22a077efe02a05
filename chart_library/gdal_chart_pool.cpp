// The pool of idle charts; see gdal_chart_pool.h. Charts are closed, and
// versions let go, outside the locks: closing a GDAL dataset can take a while
// and needs no pool state. The two scans that close or forget the oldest run
// only past the budget or the limit, one shard's lock at a time; what they
// find may have changed by the time they take it, which only leaves one chart
// or file too many for a moment.
#include "gdal_chart_pool.h"

#include <chrono>
#include <functional>
#include <limits>
#include <new>
#include <utility>

namespace {

// Ticks of a clock that never runs backwards. They only rank uses from oldest to latest, so
// neither the unit nor the starting point matters.
std::int64_t Now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

}  // namespace

CGdalChartPool::CGdalChartPool(std::size_t idleBudget, std::size_t fileLimit)
    : idleBudget_(idleBudget), fileLimit_(fileLimit) {}

// A name hashes to the same shard for the life of the process, so that one shard's mutex guards
// everything held about the file.
CGdalChartPool::Shard& CGdalChartPool::ShardOf(const std::string& gdalName) {
    return shards_[std::hash<std::string>{}(gdalName) % ShardCount];
}

std::unique_ptr<CGdalChart> CGdalChartPool::Take(const std::string& gdalName,
                                                 const FileIdentity& identity,
                                                 std::shared_ptr<CChartSource>& source) {
    // Cleared first, so that every early return of null also leaves the caller without a version.
    source.reset();
    Shard& shard = ShardOf(gdalName);
    std::shared_ptr<CChartSource> current;
    std::unique_ptr<CGdalChart> chart;
    {
        std::lock_guard<std::mutex> lock(shard.mutex);
        auto found = shard.files.find(gdalName);
        if (found == shard.files.end() || found->second.source == nullptr) return nullptr;
        File& file = found->second;
        current = file.source;
        if (!file.idle.empty()) {
            // The chart given back last goes out first, which leaves those idle longest at the
            // front, where CloseOldestIdle takes them.
            chart = std::move(file.idle.back());
            file.idle.pop_back();
            --idleCount_;
            // Counted in use before the version is checked: with inUse above zero,
            // ForgetOldestFile passes over this entry while the lock is released.
            ++file.inUse;
        }
        file.lastUse = Now();
    }
    // The version's files are looked at outside the lock.
    if (current->IsCurrent(identity)) {
        // chart may still be null here. Nothing has then been counted in use, and the caller's own
        // chart is counted by Opened.
        source = std::move(current);
        return chart;
    }
    // Declared outside the locked block, so the charts swapped into it are closed only after the
    // mutex is released.
    std::vector<std::unique_ptr<CGdalChart>> stale;
    {
        std::lock_guard<std::mutex> lock(shard.mutex);
        // Looked up again because the lock was released in between: with no chart counted in use,
        // the entry may have been forgotten meanwhile.
        auto found = shard.files.find(gdalName);
        if (found != shard.files.end()) {
            File& file = found->second;
            if (chart != nullptr && file.inUse > 0) --file.inUse;
            // Another thread may have made a newer version current during the check; that one and
            // its idle charts must stay.
            if (file.source == current) {
                file.source.reset();
                stale.swap(file.idle);
                idleCount_ -= stale.size();
            }
        }
    }
    return nullptr;
}

void CGdalChartPool::Opened(const CGdalChart& chart) {
    const std::string& name = chart.Source()->Name();
    Shard& shard = ShardOf(name);
    std::vector<std::unique_ptr<CGdalChart>> stale;
    bool added = false;
    try {
        std::lock_guard<std::mutex> lock(shard.mutex);
        auto entry = shard.files.try_emplace(name);
        added = entry.second;
        File& file = entry.first->second;
        // Idle charts belong to the file's current version only, so a change of version empties
        // the list and restarts the stocked count. inUse and mostInUse carry over, since they
        // describe demand for the file, and charts of the former version are still to be given
        // back.
        if (file.source != chart.Source()) {
            file.source = chart.Source();
            file.stocked = 0;
            stale.swap(file.idle);
            idleCount_ -= stale.size();
        }
        ++file.inUse;
        if (file.inUse > file.mostInUse) file.mostInUse = file.inUse;
        file.lastUse = Now();
    } catch (const std::bad_alloc&) {
        // Untracked, the chart is closed when given back.
        return;
    }
    // Runs after the shard's lock is released, because the scan locks every shard in turn, this
    // one included, and std::mutex cannot be locked twice by one thread. With a limit of 2, adding
    // a third file makes the count 3 and forgets one file, if there is one with no chart in use.
    if (added && ++fileCount_ > fileLimit_) ForgetOldestFile();
}

void CGdalChartPool::Stock(const std::shared_ptr<CChartSource>& source, std::size_t count) {
    std::vector<std::unique_ptr<CGdalChart>> made;
    try {
        // Charts made so far count towards the budget although idleCount_ does not include them
        // yet: with a budget of 8, 6 idle and a count of 4, two are made. Other threads may add
        // idle charts meanwhile, so the budget is not exact here.
        for (std::size_t i = 0; i < count && idleCount_.load() + made.size() < idleBudget_; ++i) {
            std::unique_ptr<CGdalChart> chart;
            if (!CGdalChart::OpenAnother(source, chart).IsOk()) break;
            made.push_back(std::move(chart));
        }
        Shard& shard = ShardOf(source->Name());
        std::lock_guard<std::mutex> lock(shard.mutex);
        auto found = shard.files.find(source->Name());
        // The charts were made without the lock, so the version may have been replaced or
        // forgotten by now. They are then dropped with made, which outlives the lock.
        if (found == shard.files.end() || found->second.source != source) return;
        File& file = found->second;
        file.stocked += made.size();
        for (auto& chart : made) {
            file.idle.push_back(std::move(chart));
            ++idleCount_;
        }
    } catch (const std::bad_alloc&) {
        // Fewer charts stocked; those made and not kept are closed.
    }
}

void CGdalChartPool::Give(std::unique_ptr<CGdalChart> chart) {
    if (chart == nullptr) return;
    Shard& shard = ShardOf(chart->Source()->Name());
    // Declared before the lock is taken, so a chart that is not kept is closed after the lock is
    // released.
    std::unique_ptr<CGdalChart> closing;
    bool kept = false;
    {
        std::lock_guard<std::mutex> lock(shard.mutex);
        auto found = shard.files.find(chart->Source()->Name());
        if (found != shard.files.end()) {
            File& file = found->second;
            // Lowered even for a chart of a former version, as inUse counts the file's charts
            // across versions.
            if (file.inUse > 0) --file.inUse;
            file.lastUse = Now();
            // The larger of the two decides: with mostInUse 3 and stocked 2, a chart coming back
            // to 3 idle ones is closed.
            const std::size_t keep = file.mostInUse > file.stocked ? file.mostInUse : file.stocked;
            if (file.source == chart->Source() && file.idle.size() < keep) {
                try {
                    // If the vector cannot grow, push_back throws before moving from chart, so
                    // chart still owns it and it is closed below.
                    file.idle.push_back(std::move(chart));
                    kept = true;
                    ++idleCount_;
                } catch (const std::bad_alloc&) {
                }
            }
        }
        if (!kept) closing = std::move(chart);
    }
    if (kept && idleCount_.load() > idleBudget_) CloseOldestIdle();
}

// The shard and name are returned rather than a reference to the entry, because the entry may
// vanish once its shard is unlocked. Callers must look it up again and repeat their test under the
// lock.
bool CGdalChartPool::FindOldestFile(bool (*passes)(const File& file), std::size_t& shard,
                                    std::string& name) {
    // ShardCount is one past the last index and stands for nothing found.
    shard = ShardCount;
    std::int64_t oldestUse = std::numeric_limits<std::int64_t>::max();
    try {
        for (std::size_t i = 0; i < ShardCount; ++i) {
            std::lock_guard<std::mutex> lock(shards_[i].mutex);
            for (const auto& entry : shards_[i].files) {
                if (passes(entry.second) && entry.second.lastUse < oldestUse) {
                    oldestUse = entry.second.lastUse;
                    shard = i;
                    name = entry.first;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return shard != ShardCount;
}

void CGdalChartPool::CloseOldestIdle() {
    std::size_t oldestShard = 0;
    std::string oldestName;
    if (!FindOldestFile([](const File& file) { return !file.idle.empty(); }, oldestShard,
                        oldestName)) {
        return;
    }
    // Destroyed after the lock, being declared before it, so the dataset is not closed while the
    // shard is locked.
    std::unique_ptr<CGdalChart> closing;
    std::lock_guard<std::mutex> lock(shards_[oldestShard].mutex);
    auto found = shards_[oldestShard].files.find(oldestName);
    if (found == shards_[oldestShard].files.end() || found->second.idle.empty()) return;
    std::vector<std::unique_ptr<CGdalChart>>& idle = found->second.idle;
    // The front chart has been idle longest. One call closes a single chart, matching the single
    // chart that Give has just added.
    closing = std::move(idle.front());
    idle.erase(idle.begin());
    --idleCount_;
}

void CGdalChartPool::ForgetOldestFile() {
    std::size_t oldestShard = 0;
    std::string oldestName;
    if (!FindOldestFile([](const File& file) { return file.inUse == 0; }, oldestShard,
                        oldestName)) {
        return;
    }
    // Both take over what the entry held and outlive the lock, so erasing the entry destroys no
    // chart or version under it.
    std::shared_ptr<CChartSource> source;
    std::vector<std::unique_ptr<CGdalChart>> idle;
    std::lock_guard<std::mutex> lock(shards_[oldestShard].mutex);
    auto found = shards_[oldestShard].files.find(oldestName);
    if (found == shards_[oldestShard].files.end() || found->second.inUse != 0) return;
    source = std::move(found->second.source);
    idle.swap(found->second.idle);
    idleCount_ -= idle.size();
    shards_[oldestShard].files.erase(found);
    --fileCount_;
}
