/*
 * Keeps collected report lines in an SQLite database, one table per report, with each line stored
 * whole and also split into a column per field. Open comes first; Add then derives the table and
 * column names, lets EnsureColumns create or widen the table, and writes the rows, all in one
 * transaction that is rolled back on failure. A row is identified by the columns of kKey, so
 * collecting the same report again updates changed lines and leaves the others alone. Calls to Add
 * are serialised by the object's mutex.
 */
#include "state/report_db.h"

#include "output/report_table.h"
#include "protocol/catalogue.h"
#include "state/state_store.h"

#include <sqlite3.h>

#include <map>
#include <set>
#include <string_view>

namespace scalelink::tool {
namespace {

// Serves both as the primary key and as the ON CONFLICT target. SQLite accepts the upsert only if
// the two name the same columns, and the lookup in Add has to match on them too.
constexpr const char* kKey = "scale, selector, report_index, record, part";

// A prepared statement that finalises itself.
class Statement {
public:
    // A failed prepare leaves s_ null, which sqlite3_finalize accepts, so the destructor needs no
    // check.
    Statement(sqlite3* db, const std::string& sql) { ok_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &s_, nullptr) == SQLITE_OK; }
    ~Statement() { sqlite3_finalize(s_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool Ok() const { return ok_; }
    sqlite3_stmt* Get() const { return s_; }
    // SQLITE_TRANSIENT has SQLite copy the text during the call, so the string may change or go
    // away before the step. Positions count from 1.
    void Text(int at, const std::string& value) { sqlite3_bind_text(s_, at, value.c_str(), -1, SQLITE_TRANSIENT); }
    void Int(int at, int64_t value) { sqlite3_bind_int64(s_, at, value); }

private:
    sqlite3_stmt* s_ = nullptr;
    bool ok_ = false;
};

}  // namespace

// Lower-cases ASCII letters and turns each run of other characters into one underscore, with none
// at either end: "Sales (Daily) #2" becomes "sales_daily_2". Names that differ only in case or
// punctuation share a table.
std::string ReportTable(const std::string& report)
{
    std::string name;
    for (char c : report) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        const bool word = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (word)
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name;
}

// Returns exactly one name per field. An unknown report code leaves all of them positional.
std::vector<std::string> ReportColumns(int reportCode, size_t fields)
{
    // The catalogue's name of the field the report line prints there; a
    // position it names none for, or a name the table's own columns use,
    // stays positional.
    static const std::set<std::string_view> kOwn = {"scale",  "address", "collected_at", "selector",
                                                    "report_index", "record", "part", "line"};
    std::vector<std::string> columns(fields);
    if (const catalogue::TypeInfo* type = catalogue::FindType(reportCode)) {
        // A name that stands at two positions (the layouts differ) names neither.
        std::map<std::string_view, int> position;
        std::set<std::string_view> twice;
        for (const catalogue::FieldInfo& f : type->fields) {
            // emplace keeps the first position seen for a name, so a later field of that name at
            // another position shows up as a mismatch. A name at positions 3 and 5 is then used
            // for neither.
            const auto [at, added] = position.emplace(f.name, f.textOut);
            if (!added && at->second != f.textOut) twice.insert(f.name);
        }
        for (const catalogue::FieldInfo& f : type->fields) {
            if (f.textOut < 0 || static_cast<size_t>(f.textOut) >= fields || kOwn.count(f.name) || twice.count(f.name))
                continue;
            std::string& column = columns[static_cast<size_t>(f.textOut)];
            // The first field listed for a position names its column; others at that position are
            // passed over.
            if (column.empty()) column = f.name;
        }
    }
    // Positional names count from 1, so the field at index 0 becomes field_1.
    for (size_t i = 0; i < fields; ++i)
        if (columns[i].empty()) columns[i] = "field_" + std::to_string(i + 1);
    return columns;
}

ReportDatabase::~ReportDatabase() { sqlite3_close(db_); }

// Leaves error untouched on success. SQLite allocates the message, so it is released with
// sqlite3_free, which accepts null.
bool ReportDatabase::Exec(const std::string& sql, std::string& error)
{
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = std::string("sales database: ") + (message != nullptr ? message : "error");
    sqlite3_free(message);
    return false;
}

bool ReportDatabase::Open(const std::string& path, std::string& error)
{
    if (!MakeParentDirectories(path, error)) return false;
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite normally hands back a handle even when opening fails, and the reason is read from
        // it. The destructor closes it, so it is not closed here.
        error = "cannot open the sales database \"" + path + "\": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
        return false;
    }
    // Waits up to 10 seconds for another connection's lock. Set before the journal mode, because
    // that change can itself meet a lock.
    sqlite3_busy_timeout(db_, 10000);
    return Exec("PRAGMA journal_mode=WAL", error);
}

// Adds what is missing and never drops a column, so rows stored earlier hold NULL in columns added
// later. It runs inside Add's transaction and is undone with it.
bool ReportDatabase::EnsureColumns(const std::string& table, const std::vector<std::string>& columns,
                                   std::string& error)
{
    if (!Exec("CREATE TABLE IF NOT EXISTS " + table +
                  "(scale TEXT NOT NULL, address TEXT NOT NULL, collected_at TEXT NOT NULL, selector TEXT NOT NULL,"
                  " report_index INTEGER NOT NULL, record INTEGER NOT NULL, part TEXT NOT NULL, line TEXT NOT NULL,"
                  " PRIMARY KEY(" + kKey + "))",
              error))
        return false;
    std::set<std::string> have;
    {
        // Scoped so that the statement is finalised before ALTER TABLE changes the schema it
        // reads. Result column 1 of table_info is the column name.
        Statement s(db_, "PRAGMA table_info(" + table + ")");
        while (s.Ok() && sqlite3_step(s.Get()) == SQLITE_ROW)
            have.insert(reinterpret_cast<const char*>(sqlite3_column_text(s.Get(), 1)));
    }
    // CREATE TABLE IF NOT EXISTS leaves an existing table as it is, and SQLite cannot add a column
    // to a primary key afterwards, so such a table is refused.
    if (have.count("part") == 0) {
        error = "sales database: table " + table + " has no part column (made by an older collect); collect into a new database";
        return false;
    }
    for (const std::string& c : columns)
        if (have.count(c) == 0 && !Exec("ALTER TABLE " + table + " ADD COLUMN " + c + " TEXT", error)) return false;
    return true;
}

bool ReportDatabase::Add(int reportCode, const std::string& report, const std::string& scale,
                         const std::string& address, const std::vector<ReportRow>& rows, AddCounts& counts,
                         std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    counts = {};
    error.clear();
    const std::string table = ReportTable(report);
    std::vector<std::vector<std::string>> split;
    size_t fields = 0;
    for (const ReportRow& row : rows) {
        split.push_back(SplitFields(row.line));
        // The longest line sets the number of columns; shorter lines leave their last ones NULL.
        fields = std::max(fields, split.back().size());
    }
    const std::vector<std::string> columns = ReportColumns(reportCode, fields);

    // Takes the write lock at once, so no other writer can get between looking a row up and
    // writing it.
    if (!Exec("BEGIN IMMEDIATE", error)) return false;
    bool ok = EnsureColumns(table, columns, error);
    std::string names = "scale, address, collected_at, selector, report_index, record, part, line", values, update;
    for (int i = 1; i <= 8; ++i) values += (i > 1 ? ", ?" : "?") + std::to_string(i);
    update = "address = excluded.address, collected_at = excluded.collected_at, line = excluded.line";
    // Parameters 1 to 8 are the fixed columns, so the field at index f binds to f + 9, the first
    // one to ?9.
    for (size_t f = 0; f < columns.size(); ++f) {
        names += ", " + columns[f];
        values += ", ?" + std::to_string(f + 9);
        update += ", " + columns[f] + " = excluded." + columns[f];
    }
    // A line that is already held as it stands is left alone: its collection
    // time stays the time it was first seen so.
    Statement find(db_, "SELECT line FROM " + table +
                            " WHERE scale = ?1 AND selector = ?2 AND report_index = ?3 AND record = ?4 AND part = ?5");
    // Prepared after EnsureColumns, since preparing fails while a named column does not exist.
    Statement upsert(db_, "INSERT INTO " + table + "(" + names + ") VALUES (" + values + ") ON CONFLICT(" + kKey +
                              ") DO UPDATE SET " + update + " WHERE line IS NOT excluded.line");
    ok = ok && find.Ok() && upsert.Ok();
    const std::string now = UtcNow();
    for (size_t i = 0; ok && i < rows.size(); ++i) {
        const ReportRow& row = rows[i];
        sqlite3_reset(find.Get());
        find.Text(1, scale);
        find.Text(2, row.selector);
        find.Int(3, row.reportIndex);
        find.Int(4, row.record);
        find.Text(5, row.part);
        const int step = sqlite3_step(find.Get());
        // SQLITE_DONE is no failure here: it means that no row has this key yet.
        ok = step == SQLITE_ROW || step == SQLITE_DONE;
        const bool held = step == SQLITE_ROW;
        if (!ok || (held && row.line == reinterpret_cast<const char*>(sqlite3_column_text(find.Get(), 0)))) continue;

        sqlite3_reset(upsert.Get());
        // A reset keeps the old bindings. Without this, a 3-field line after a 5-field one would
        // take over the earlier values of ?12 and ?13.
        sqlite3_clear_bindings(upsert.Get());
        upsert.Text(1, scale);
        upsert.Text(2, address);
        upsert.Text(3, now);
        upsert.Text(4, row.selector);
        upsert.Int(5, row.reportIndex);
        upsert.Int(6, row.record);
        upsert.Text(7, row.part);
        upsert.Text(8, row.line);
        for (size_t f = 0; f < split[i].size(); ++f) upsert.Text(static_cast<int>(f + 9), split[i][f]);
        ok = sqlite3_step(upsert.Get()) == SQLITE_DONE;
        // Unchanged lines count as neither. A key that comes twice in one batch with different
        // lines counts once as added and once as updated.
        if (ok) ++(held ? counts.updated : counts.added);
    }
    // Read before the ROLLBACK, which would replace the connection's last message.
    if (!ok && error.empty()) error = std::string("sales database: ") + sqlite3_errmsg(db_);
    if (!ok) {
        // The rollback gets a string of its own so that its failure cannot overwrite the first
        // error.
        std::string ignored;
        Exec("ROLLBACK", ignored);
        return false;
    }
    return Exec("COMMIT", error);
}

}  // namespace scalelink::tool
