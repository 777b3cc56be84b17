// The service's schedules: a file of what runs when, one run a line,
//
//   # name      when        target          what
//   plu-prices  every:15m   tag:store12     sync PLU /etc/scalelink/plu.csv --delete
//   closing     at:23:30    all             collect plu-total-report department-report
//
// WHEN is every:N followed by s, m or h (from the service's start), or
// at:HH:MM (each day, local time). TARGET is all, tag:TAG or scales:A,B.
// WHAT is "sync TYPE FILE" (FILE CSV with a header row of field names, or
// JSON {"records": [...]}, read anew at each run; --delete,
// --max-delete=N, --force as sync takes them) or "collect REPORT...".
// Blank lines and "#" comments are skipped.
//
// Each run's result is kept (ScheduleBook, a JSON file of the service's
// work folder), so that a run missed while the service was down runs once
// at its next start.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace scalelink::tool {

using SystemTime = std::chrono::system_clock::time_point;

struct ScheduleEntry {
    std::string name;
    std::string when;    // as written
    int64_t everySeconds = 0;  // every:N
    int atMinute = -1;         // at:HH:MM, minutes after local midnight
    std::string target;  // as written
    std::string kind;    // sync or collect
    std::vector<std::string> args;  // after the kind
    std::string what;    // kind and args as written
};

// Reads the file in place of out. False with error naming PATH:LINE.
bool ReadScheduleFile(const std::string& path, std::vector<ScheduleEntry>& out, std::string& error);

// The first time after `after` the entry runs; for every:N, counted from
// origin.
SystemTime NextRun(const ScheduleEntry& entry, SystemTime after, SystemTime origin);
// The latest time at or before now the entry was due (for every:N: now - N).
SystemTime LastDue(const ScheduleEntry& entry, SystemTime now);

std::string IsoTime(SystemTime t);
// 2024-05-01T12:00:00Z to a time; false when malformed.
bool ParseIsoTime(const std::string& text, SystemTime& out);

// The results of the runs, by schedule name, kept in a JSON file.
class ScheduleBook {
public:
    // Reads the file when there is one.
    bool Open(const std::string& path, std::string& error);
    // The last run of a schedule ({"job", "started_at", "finished_at",
    // "state", "succeeded", "failed"}), or null.
    nlohmann::json Last(const std::string& name) const;
    // Records a run (started or ended) and writes the file.
    void Record(const std::string& name, const nlohmann::json& run);

private:
    mutable std::mutex mutex_;
    std::string path_;
    nlohmann::json runs_ = nlohmann::json::object();
};

}  // namespace scalelink::tool
