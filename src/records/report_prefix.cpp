/*
 * Keeps one map from handle to prefix text behind a reader-writer lock. A store replaces the entry
 * under the exclusive lock. Every read goes through the visitor, which lends a view under the
 * shared lock, and the two copying readers take their bytes inside that call, before the lock is
 * released.
 */
#include "records/report_prefix.h"

#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace scalelink {
namespace {

struct PrefixTable {
    std::shared_mutex lock;
    std::unordered_map<int, std::string> entries;
};

PrefixTable& Table()
{
    static PrefixTable table;
    return table;
}

// Created when the library loads, before any export runs.
const bool kLoaded = (Table(), true);

}  // namespace

void SetReportPrefix(int handle, std::string_view prefix)
{
    PrefixTable& t = Table();
    std::unique_lock guard(t.lock);
    t.entries[handle].assign(prefix);
}

void VisitReportPrefix(int handle, void (*visit)(void* context, std::string_view prefix), void* context)
{
    PrefixTable& t = Table();
    std::shared_lock guard(t.lock);
    auto it = t.entries.find(handle);
    // A handle without an entry still gets its call, with an empty view, and reading adds no entry
    // to the map.
    visit(context, it == t.entries.end() ? std::string_view() : std::string_view(it->second));
}

std::string ReportPrefix(int handle)
{
    std::string copy;
    VisitReportPrefix(
        handle, [](void* context, std::string_view prefix) { static_cast<std::string*>(context)->assign(prefix); },
        &copy);
    return copy;
}

ReportPrefixCopy::ReportPrefixCopy(int handle)
{
    VisitReportPrefix(
        handle,
        [](void* context, std::string_view prefix) {
            auto* self = static_cast<ReportPrefixCopy*>(context);
            char* out = self->inline_;
            // A prefix of 128 bytes still fits inline; one of 129 takes a heap block.
            if (prefix.size() > kInline) {
                self->heap_.reset(new char[prefix.size()]);
                out = self->heap_.get();
            }
            // An empty view may hold a null pointer, which memcpy must not be given even for zero
            // bytes.
            if (!prefix.empty()) std::memcpy(out, prefix.data(), prefix.size());
            self->data_ = out;
            self->size_ = prefix.size();
        },
        this);
}

}  // namespace scalelink
