// The pool of idle charts; see gdal_chart_pool.h. Charts are closed outside
// the lock: closing a GDAL dataset can take a while and needs no pool state.
#include "gdal_chart_pool.h"

#include <utility>

std::unique_ptr<CGdalChart> CGdalChartPool::Take(const std::string& gdalName,
                                                 const FileIdentity& identity) {
    std::list<std::unique_ptr<CGdalChart>> stale;
    std::unique_ptr<CGdalChart> found;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto entry = idle_.begin(); entry != idle_.end();) {
            if ((*entry)->Name() != gdalName) {
                ++entry;
            } else if (!SameFileIdentity((*entry)->Identity(), identity)) {
                auto next = std::next(entry);
                stale.splice(stale.end(), idle_, entry);
                entry = next;
            } else {
                found = std::move(*entry);
                idle_.erase(entry);
                break;
            }
        }
    }
    // The sidecars are checked once the chart is ours, so that the stats
    // happen outside the lock.
    if (found != nullptr && found->SidecarsUnchanged() == 0) found.reset();
    return found;
}

void CGdalChartPool::Give(std::unique_ptr<CGdalChart> chart) {
    if (chart == nullptr) return;
    std::list<std::unique_ptr<CGdalChart>> surplus;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        idle_.push_front(std::move(chart));
        while (idle_.size() > idleLimit_) surplus.splice(surplus.end(), idle_, std::prev(idle_.end()));
    }
}

std::size_t CGdalChartPool::IdleCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return idle_.size();
}
