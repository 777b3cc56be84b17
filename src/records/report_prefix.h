// The report prefix table: one text per line handle that heads every line a
// report converter prints. Report retrieval stores the prefix of its line
// before each request; the converters read it by the handle given as their
// flag. Prefixes are kept whole, any handle has an entry, and a handle that
// never ran a report has the empty prefix. Safe for concurrent lines.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace scalelink {

// Stores prefix (copied whole) as the entry of handle.
void SetReportPrefix(int handle, std::string_view prefix);

// A copy of the entry of handle; empty when never set.
std::string ReportPrefix(int handle);

// Calls visit(context, prefix) with the entry of handle while the table is
// locked for reading: visit must be short and must not call back into the
// table. The view is valid only during the call.
void VisitReportPrefix(int handle, void (*visit)(void* context, std::string_view prefix), void* context);

// The entry of handle copied once for a conversion, without a heap block for
// prefixes of up to kInline bytes.
class ReportPrefixCopy {
public:
    explicit ReportPrefixCopy(int handle);
    ReportPrefixCopy(const ReportPrefixCopy&) = delete;
    ReportPrefixCopy& operator=(const ReportPrefixCopy&) = delete;
    std::string_view View() const { return {data_, size_}; }

private:
    static constexpr size_t kInline = 128;
    char inline_[kInline];
    std::unique_ptr<char[]> heap_;
    const char* data_ = inline_;
    size_t size_ = 0;
};

}  // namespace scalelink
