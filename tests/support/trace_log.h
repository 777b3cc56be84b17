// Keeps the library's trace lines for the scope's life: the sink installed
// with Set_Trace, restored to standard output at the end.
#pragma once

#include <scalelink/scalelink.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace scalelink::test {

class TraceLog {
public:
    TraceLog() { Set_Trace(&Keep, this); }
    ~TraceLog() { Set_Trace(nullptr, nullptr); }
    TraceLog(const TraceLog&) = delete;
    TraceLog& operator=(const TraceLog&) = delete;

    // The lines kept that begin with prefix.
    int Count(std::string_view prefix) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const std::string& line : lines_) n += std::string_view(line).substr(0, prefix.size()) == prefix;
        return n;
    }

    // The trace lines of replies an exchange discarded.
    int StaleReplies() const { return Count("stale reply discarded: "); }

private:
    static void SCALELINK_CALL Keep(void* self, const char* line, uint32_t length)
    {
        auto* log = static_cast<TraceLog*>(self);
        std::lock_guard<std::mutex> lock(log->mutex_);
        log->lines_.emplace_back(line, length);
    }

    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace scalelink::test
