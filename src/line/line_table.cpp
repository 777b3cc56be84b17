#include "line/line_table.h"

#include <map>
#include <mutex>
#include <set>

namespace scalelink {

namespace {

struct LineTable {
    std::mutex mutex;
    std::map<int, std::shared_ptr<CLine>> lines;
    std::set<int> reserved;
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
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.lines.find(handle);
    return it == t.lines.end() ? nullptr : it->second;
}

int ReserveHandle()
{
    LineTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    // The smallest free positive handle: handles stay small, which keeps them
    // inside the 256-entry range that report prefixes are indexed by.
    int handle = 1;
    while (t.lines.count(handle) != 0 || t.reserved.count(handle) != 0) ++handle;
    t.reserved.insert(handle);
    return handle;
}

void ReleaseHandle(int handle)
{
    LineTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.reserved.erase(handle);
}

std::shared_ptr<CLine> RegisterLine(int handle, std::shared_ptr<CLine> line)
{
    LineTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.reserved.erase(handle);
    std::shared_ptr<CLine>& entry = t.lines[handle];
    std::shared_ptr<CLine> previous = std::move(entry);
    entry = std::move(line);
    return previous;
}

bool RemoveLine(int handle, const CLine* line)
{
    LineTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.lines.find(handle);
    if (it == t.lines.end() || it->second.get() != line) return false;
    t.lines.erase(it);
    return true;
}

}  // namespace scalelink
