// Sales report lines in an SQLite database, or on a PostgreSQL server that
// the shards of a chain share (SqlBackend): one table per report, named
// from the report ("PLU Total Report": plu_total_report). A row is one report
// line as one collect saw it: the scale, the report selector and index, the
// record number and the part of the record the line shows (an item, an
// hour, a discount, a calendar slot), and the number of the collection that
// first saw it so. A line held as it stands adds no row; a line that differs
// from the one last held under its number (the scale's numbers restarted,
// or its figures moved on) is a new row. No row is ever changed or removed.
//
// Each figure has a column of its own, named and typed from the catalogue:
// integers INTEGER, decimals REAL, codes, texts, dates and times TEXT (on a
// server BIGINT, NUMERIC and TEXT; a figure that does not read as
// its type is kept as text in SQLite, NULL on a server, and always in the
// line). The
// table `collections` numbers each collect (started_at, finished_at, empty
// while it ran or was interrupted); `scales` holds each scale's fleet name,
// address and tags, and `scale_tags` one row per (scale, tag), so that a
// report's rows join either by name.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace scalelink::tool {

class SqlBackend;

// The schema this program writes (the table schema_migrations; in SQLite
// also PRAGMA user_version). 0: the first collect's tables (every figure
// TEXT, keyed without the collection), which Open migrates.
inline constexpr int kSalesSchema = 2;

// One report line and its key.
struct ReportRow {
    int64_t selector = 0;
    int64_t reportIndex = 0;
    int64_t record = 0;   // the record number; 1 for the reports without one
    std::string part;     // what the line shows of its record; empty for one-line records
    std::string line;     // the report line as the program prints it
};

struct AddCounts {
    size_t added = 0;    // rows that were new, of a record number not held before
    size_t changed = 0;  // new rows for a number held with other content
    size_t held = 0;     // lines held already as they stand
};

// A column of a report's table that holds one field of its lines.
struct ReportColumn {
    std::string name;
    std::string sqlType;  // INTEGER, REAL or TEXT
    size_t position = 0;  // the field of the line (from 0)
};

// The table name of a report.
std::string ReportTable(const std::string& report);

// The columns of a report's lines: every field the catalogue names after
// the report prefix (lead, selector, report index), by its name and kind.
std::vector<ReportColumn> ReportColumns(int reportCode);

class ReportDatabase {
public:
    ReportDatabase();
    ~ReportDatabase();
    ReportDatabase(const ReportDatabase&) = delete;
    ReportDatabase& operator=(const ReportDatabase&) = delete;

    // Opens or makes the database: an SQLite file at path, or the
    // PostgreSQL server a postgresql:// URI names. Its schema is brought to
    // this one by the migrations it lacks, in one transaction (a database of
    // the first schema converted); one of a schema this program does not
    // know is refused.
    bool Open(const std::string& path, std::string& error);

    // Starts a collection of the reports named; number is the number its
    // rows carry.
    bool BeginCollection(const std::string& reports, int64_t& number, std::string& error);
    // Marks the collection finished (not for an interrupted one).
    bool FinishCollection(int64_t number, std::string& error);

    // Records the scale's name, address and tags (replacing what was held).
    bool AddScale(const std::string& name, const std::string& address, const std::vector<std::string>& tags,
                  std::string& error);

    // Adds the rows of one scale's report in one transaction; counts add up.
    bool Add(int reportCode, const std::string& report, const std::string& scale, const std::string& address,
             int64_t collection, const std::vector<ReportRow>& rows, AddCounts& counts, std::string& error);

private:
    bool Exec(const std::string& sql, std::string& error);
    bool EnsureTable(int reportCode, const std::string& table, std::string& error);
    static bool Migrate(SqlBackend& db, void* self, std::string& error);
    bool Insert(int reportCode, const std::string& table, const std::string& scale, const std::string& address,
                int64_t collection, const std::string& collectedAt, const std::vector<ReportRow>& rows,
                AddCounts& counts, std::string& error);
    std::mutex mutex_;
    std::unique_ptr<SqlBackend> db_;
    std::set<std::string> tables_;  // made or checked since Open
};

// The rows of one scale's report as they come, committed at each new report
// index and every kBatchRows rows, so that memory stays bounded and what
// was committed stays when the walk is cut.
class ReportWriter {
public:
    static constexpr size_t kBatchRows = 2000;

    ReportWriter(ReportDatabase& db, int reportCode, std::string report, std::string scale, std::string address,
                 int64_t collection);

    // Takes a row; false with error set when a commit failed.
    bool Add(ReportRow row, std::string& error);
    // Commits the rows taken; false with error set.
    bool Flush(std::string& error);

    const AddCounts& Counts() const { return counts_; }
    uint64_t Committed() const { return committed_; }  // rows committed
    // The report index and record of the last row committed (0 before one).
    int64_t LastIndex() const { return lastIndex_; }
    int64_t LastRecord() const { return lastRecord_; }

private:
    ReportDatabase& db_;
    int code_;
    std::string report_, scale_, address_;
    int64_t collection_;
    std::vector<ReportRow> rows_;
    AddCounts counts_;
    uint64_t committed_ = 0;
    int64_t lastIndex_ = 0, lastRecord_ = 0;
};

}  // namespace scalelink::tool
