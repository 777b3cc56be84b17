// Sales report lines in an SQLite database: one table per report, named
// from the report ("PLU Total Report": plu_total_report). A row is one report
// line, keyed by the scale, the report selector and index, the record number
// and the part of the record the line shows (an item, an hour, a discount,
// a calendar slot), so that collecting the same records again adds no row
// and a record whose figures changed updates its rows.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

namespace scalelink::tool {

// One report line and its key.
struct ReportRow {
    std::string selector;
    int64_t reportIndex = 0;
    int64_t record = 0;   // the record number; 1 for the reports without one
    std::string part;     // what the line shows of its record; empty for one-line records
    std::string line;     // the report line as the program prints it
};

struct AddCounts {
    size_t added = 0;    // rows that were new
    size_t updated = 0;  // rows whose line had changed
};

class ReportDatabase {
public:
    ReportDatabase() = default;
    ~ReportDatabase();
    ReportDatabase(const ReportDatabase&) = delete;
    ReportDatabase& operator=(const ReportDatabase&) = delete;

    bool Open(const std::string& path, std::string& error);
    // Adds or updates the rows of one scale's report in one transaction.
    bool Add(int reportCode, const std::string& report, const std::string& scale, const std::string& address,
             const std::vector<ReportRow>& rows, AddCounts& counts, std::string& error);

private:
    bool Exec(const std::string& sql, std::string& error);
    bool EnsureColumns(const std::string& table, const std::vector<std::string>& columns, std::string& error);
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

// The table name of a report.
std::string ReportTable(const std::string& report);

// The column names of the first `fields` fields of a report's lines: the
// catalogue's field names, field_N (from 1) where it names none.
std::vector<std::string> ReportColumns(int reportCode, size_t fields);

}  // namespace scalelink::tool
