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
    int next = 1;  // where the search for a free handle starts
};

// Chosen handles count upward from the last one chosen and wrap back to 1
// after kLargestChosen, so that a handle just freed is handed out again only
// after that many others. Report prefixes are kept per handle: the bound also
// bounds their table.
constexpr int kLargestChosen = 0xFFFF;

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
    // At most kLargestChosen candidates: a caller's own handles above the
    // range do not count, and a full range gives 0.
    int handle = t.next;
    for (int tried = 0; tried < kLargestChosen; ++tried) {
        if (t.lines.count(handle) == 0 && t.reserved.count(handle) == 0) {
            t.reserved.insert(handle);
            t.next = handle == kLargestChosen ? 1 : handle + 1;
            return handle;
        }
        handle = handle == kLargestChosen ? 1 : handle + 1;
    }
    return 0;
}

void ReleaseHandle(int handle)
{
    LineTable& t = Table();
    std::lock_guard<std::shared_mutex> lock(t.mutex);
    t.reserved.erase(handle);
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
    return true;
}

}  // namespace scalelink
