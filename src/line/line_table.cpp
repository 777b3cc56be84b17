#include "line/line_table.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>

namespace scalelink {

namespace {

struct LineTable {
    // Shared by the look-ups of every exchange, exclusive for changes.
    std::shared_mutex mutex;
    std::map<int, std::shared_ptr<CLine>> lines;
    std::set<int> reserved;
    // Every handle from 1 to below this one is registered or reserved: the
    // search for a free handle starts here, so that opening the n-th of many
    // lines does not walk past the n - 1 before it.
    int lowestFree = 1;

    bool Taken(int handle) const { return lines.count(handle) != 0 || reserved.count(handle) != 0; }
    // After handle was released or removed.
    void Freed(int handle)
    {
        if (handle > 0 && !Taken(handle)) lowestFree = std::min(lowestFree, handle);
    }
};

// Never destroyed: lines the caller did not kill stay as they are at unload.
LineTable& Table()
{
    static LineTable* table = new LineTable;
    return *table;
}

}  // namespace

std::shared_ptr<CLine> FindLine(int handle)
{
    LineTable& t = Table();
    std::shared_lock<std::shared_mutex> lock(t.mutex);
    auto it = t.lines.find(handle);
    return it == t.lines.end() ? nullptr : it->second;
}

int ReserveHandle()
{
    LineTable& t = Table();
    std::lock_guard<std::shared_mutex> lock(t.mutex);
    // The smallest free positive handle: handles stay small, which keeps them
    // inside the 256-entry range that report prefixes are indexed by.
    int handle = t.lowestFree;
    while (t.Taken(handle)) ++handle;
    t.reserved.insert(handle);
    t.lowestFree = handle + 1;
    return handle;
}

void ReleaseHandle(int handle)
{
    LineTable& t = Table();
    std::lock_guard<std::shared_mutex> lock(t.mutex);
    t.reserved.erase(handle);
    t.Freed(handle);
}

std::shared_ptr<CLine> RegisterLine(int handle, std::shared_ptr<CLine> line)
{
    LineTable& t = Table();
    std::lock_guard<std::shared_mutex> lock(t.mutex);
    t.reserved.erase(handle);
    std::shared_ptr<CLine>& entry = t.lines[handle];
    std::shared_ptr<CLine> previous = std::move(entry);
    entry = std::move(line);
    return previous;
}

bool RemoveLine(int handle, const CLine* line)
{
    LineTable& t = Table();
    std::lock_guard<std::shared_mutex> lock(t.mutex);
    auto it = t.lines.find(handle);
    if (it == t.lines.end() || it->second.get() != line) return false;
    t.lines.erase(it);
    t.Freed(handle);
    return true;
}

}  // namespace scalelink
