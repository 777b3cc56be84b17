// Sales report lines in an SQLite database: one table per report, named
// from the report ("PLU Total Report": plu_total_report), with the columns
// scale, address, collected_at, line (the report line as the program prints
// it) and field_1... (its comma-separated fields). The natural key is the
// scale and the line, so collecting the same records again adds no row.
#pragma once

#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

namespace scalelink::tool {

class ReportDatabase {
public:
    ReportDatabase() = default;
    ~ReportDatabase();
    ReportDatabase(const ReportDatabase&) = delete;
    ReportDatabase& operator=(const ReportDatabase&) = delete;

    bool Open(const std::string& path, std::string& error);
    // Adds the lines of one scale's report in one transaction; added is the
    // number of rows that were new.
    bool Add(const std::string& report, const std::string& scale, const std::string& address,
             const std::vector<std::string>& lines, size_t& added, std::string& error);

private:
    bool Exec(const std::string& sql, std::string& error);
    bool EnsureColumns(const std::string& table, size_t fields, std::string& error);
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

// The table name of a report.
std::string ReportTable(const std::string& report);

}  // namespace scalelink::tool
