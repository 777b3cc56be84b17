#include "state/report_db.h"

#include "client/report_walk.h"
#include "client/text_form.h"
#include "protocol/catalogue.h"
#include "state/state_store.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <string_view>

namespace scalelink::tool {
namespace {

using catalogue::FieldInfo;
using catalogue::FieldKind;

// The columns every report table has before its fields.
constexpr const char* kOwnColumns =
    "collection INTEGER NOT NULL, scale TEXT NOT NULL, address TEXT NOT NULL, collected_at TEXT NOT NULL,"
    " selector INTEGER NOT NULL, report_index INTEGER NOT NULL, record INTEGER NOT NULL, part TEXT NOT NULL,"
    " line TEXT NOT NULL";
constexpr const char* kKey = "scale, selector, report_index, record, part, collection";
// The report prefix: lead, selector, report index.
constexpr size_t kPrefixFields = 3;

// A prepared statement that finalises itself.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) { ok_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &s_, nullptr) == SQLITE_OK; }
    ~Statement() { sqlite3_finalize(s_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool Ok() const { return ok_; }
    sqlite3_stmt* Get() const { return s_; }
    void Text(int at, std::string_view value)
    {
        sqlite3_bind_text(s_, at, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    }
    void Int(int at, int64_t value) { sqlite3_bind_int64(s_, at, value); }
    void Real(int at, double value) { sqlite3_bind_double(s_, at, value); }
    void Null(int at) { sqlite3_bind_null(s_, at); }
    std::string ColumnText(int at) const
    {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s_, at));
        return t != nullptr ? std::string(t, static_cast<size_t>(sqlite3_column_bytes(s_, at))) : std::string();
    }

private:
    sqlite3_stmt* s_ = nullptr;
    bool ok_ = false;
};

const char* SqlType(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Integer:
    case FieldKind::Flag: return "INTEGER";
    case FieldKind::Decimal: return "REAL";
    default: return "TEXT";
    }
}

// Binds a field's text as its column's type: an empty field is NULL, a
// figure that does not read as its type is kept as text.
void BindValue(Statement& s, int at, const ReportColumn& column, std::string_view text)
{
    if (text.empty()) return s.Null(at);
    const std::string value(text);
    char* end = nullptr;
    errno = 0;
    if (column.sqlType == "INTEGER") {
        const long long n = std::strtoll(value.c_str(), &end, 10);
        if (errno == 0 && end != value.c_str() && *end == '\0') return s.Int(at, n);
    } else if (column.sqlType == "REAL") {
        const double d = std::strtod(value.c_str(), &end);
        if (errno == 0 && end != value.c_str() && *end == '\0') return s.Real(at, d);
    }
    s.Text(at, text);
}

// The set of a table's columns; empty when there is no such table.
std::set<std::string> TableColumns(sqlite3* db, const std::string& table)
{
    std::set<std::string> have;
    Statement s(db, "PRAGMA table_info(" + table + ")");
    while (s.Ok() && sqlite3_step(s.Get()) == SQLITE_ROW) have.insert(s.ColumnText(1));
    return have;
}

// The report code of each table name collect makes.
const std::map<std::string, int>& ReportTables()
{
    static const std::map<std::string, int> tables = [] {
        std::map<std::string, int> t;
        for (const catalogue::TypeName& n : catalogue::Names())
            if (n.type->kind == catalogue::TypeKind::Report) t.emplace(ReportTable(std::string(n.name)), n.type->code);
        return t;
    }();
    return tables;
}

}  // namespace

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

std::vector<ReportColumn> ReportColumns(int reportCode)
{
    // The table's own columns keep their names; a field the catalogue names
    // like one of them (the prefix's selector and report index) is not
    // stored twice.
    static const std::set<std::string_view> kOwn = {"collection", "scale", "address", "collected_at", "selector",
                                                    "report_index", "record", "part", "line"};
    std::vector<ReportColumn> columns;
    const catalogue::TypeInfo* type = catalogue::FindType(reportCode);
    if (type == nullptr) return columns;
    std::set<std::string> names;
    for (const FieldInfo& f : client::ReportFields(*type)) {
        if (f.textOut < static_cast<int>(kPrefixFields) || kOwn.count(f.name)) continue;
        if (!columns.empty() && columns.back().position == static_cast<size_t>(f.textOut)) continue;
        std::string name(f.name);
        if (!names.insert(name).second) name += "_" + std::to_string(f.textOut + 1);
        columns.push_back({name, SqlType(f.kind), static_cast<size_t>(f.textOut)});
    }
    return columns;
}

ReportDatabase::~ReportDatabase() { sqlite3_close(db_); }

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
        error = "cannot open the sales database \"" + path + "\": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
        return false;
    }
    sqlite3_busy_timeout(db_, 10000);
    if (!Exec("PRAGMA journal_mode=WAL", error) || !Exec("BEGIN IMMEDIATE", error)) {
        error = "cannot open the sales database \"" + path + "\": " + error;
        return false;
    }
    int version = -1;
    {
        Statement s(db_, "PRAGMA user_version");
        if (s.Ok() && sqlite3_step(s.Get()) == SQLITE_ROW) version = sqlite3_column_int(s.Get(), 0);
    }
    bool ok = version >= 0;
    if (ok && version > kSalesSchema) {
        error = "the sales database \"" + path + "\" has schema " + std::to_string(version) +
                ", made by a newer scalelink (this one writes " + std::to_string(kSalesSchema) + ")";
        ok = false;
    }
    ok = ok && (version == kSalesSchema || Migrate(version, error));
    ok = ok && Exec("CREATE TABLE IF NOT EXISTS collections(collection INTEGER PRIMARY KEY, started_at TEXT NOT NULL,"
                    " finished_at TEXT, reports TEXT NOT NULL);"
                    "CREATE TABLE IF NOT EXISTS scales(name TEXT PRIMARY KEY, address TEXT NOT NULL, tags TEXT NOT "
                    "NULL, seen_at TEXT NOT NULL);"
                    "CREATE TABLE IF NOT EXISTS scale_tags(scale TEXT NOT NULL, tag TEXT NOT NULL, PRIMARY "
                    "KEY(scale, tag));"
                    "PRAGMA user_version = " + std::to_string(kSalesSchema),
                    error);
    if (!ok) {
        if (error.empty()) error = std::string("sales database: ") + sqlite3_errmsg(db_);
        std::string ignored;
        Exec("ROLLBACK", ignored);
        if (error.rfind("the sales database", 0) != 0) error = "\"" + path + "\": " + error;
        return false;
    }
    return Exec("COMMIT", error);
}

// The first schema: the same tables, every field TEXT, keyed by scale,
// selector, report index, record and part, and a row updated in place when
// its line changed. Each table is renamed, made anew and its rows added as
// collection 0 from their lines, with their collection times.
bool ReportDatabase::Migrate(int version, std::string& error)
{
    if (version != 0) {
        error = "sales database: unknown schema " + std::to_string(version);
        return false;
    }
    std::vector<std::string> tables;
    {
        Statement s(db_, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
        while (s.Ok() && sqlite3_step(s.Get()) == SQLITE_ROW) tables.push_back(s.ColumnText(0));
    }
    bool migrated = false;
    for (const std::string& table : tables) {
        const auto report = ReportTables().find(table);
        const std::set<std::string> have = TableColumns(db_, table);
        if (report == ReportTables().end() || have.count("line") == 0 || have.count("record") == 0) continue;
        if (have.count("part") == 0) {
            error = "sales database: table " + table +
                    " has no part column (made by the first collect, which kept one line per record); collect "
                    "into a new database";
            return false;
        }
        const std::string old = table + "_schema0";
        if (!Exec("ALTER TABLE " + table + " RENAME TO " + old, error) ||
            !EnsureTable(report->second, table, error))
            return false;
        Statement s(db_, "SELECT scale, address, collected_at, selector, report_index, record, part, line FROM " +
                             old + " ORDER BY rowid");
        if (!s.Ok()) {
            error = std::string("sales database: ") + sqlite3_errmsg(db_);
            return false;
        }
        // In runs of one scale, address and collection time.
        std::vector<ReportRow> rows;
        std::string scale, address, collectedAt;
        AddCounts ignored;
        const auto flush = [&] {
            const bool done = rows.empty() ||
                              Insert(report->second, table, scale, address, 0, collectedAt, rows, ignored, error);
            rows.clear();
            return done;
        };
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(s.Get())) == SQLITE_ROW) {
            if (s.ColumnText(0) != scale || s.ColumnText(1) != address || s.ColumnText(2) != collectedAt ||
                rows.size() >= ReportWriter::kBatchRows) {
                if (!flush()) return false;
                scale = s.ColumnText(0);
                address = s.ColumnText(1);
                collectedAt = s.ColumnText(2);
            }
            rows.push_back({std::atoll(s.ColumnText(3).c_str()), sqlite3_column_int64(s.Get(), 4),
                            sqlite3_column_int64(s.Get(), 5), s.ColumnText(6), s.ColumnText(7)});
        }
        if (step != SQLITE_DONE || !flush() || !Exec("DROP TABLE " + old, error)) {
            if (error.empty()) error = std::string("sales database: ") + sqlite3_errmsg(db_);
            return false;
        }
        migrated = true;
    }
    // Collection 0 stands for everything collected before the collection
    // numbers.
    return !migrated ||
           Exec("CREATE TABLE IF NOT EXISTS collections(collection INTEGER PRIMARY KEY, started_at TEXT NOT NULL,"
                " finished_at TEXT, reports TEXT NOT NULL);"
                "INSERT OR IGNORE INTO collections VALUES (0, '', '', 'collected before schema 2')",
                error);
}

bool ReportDatabase::EnsureTable(int reportCode, const std::string& table, std::string& error)
{
    if (tables_.count(table)) return true;
    const std::vector<ReportColumn> columns = ReportColumns(reportCode);
    std::string sql = "CREATE TABLE IF NOT EXISTS " + table + "(" + kOwnColumns;
    for (const ReportColumn& c : columns) sql += ", " + c.name + " " + c.sqlType;
    sql += ", PRIMARY KEY(" + std::string(kKey) + "))";
    if (!Exec(sql, error)) return false;
    const std::set<std::string> have = TableColumns(db_, table);
    for (const ReportColumn& c : columns)
        if (have.count(c.name) == 0 && !Exec("ALTER TABLE " + table + " ADD COLUMN " + c.name + " " + c.sqlType, error))
            return false;
    tables_.insert(table);
    return true;
}

bool ReportDatabase::BeginCollection(const std::string& reports, int64_t& number, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Statement s(db_, "INSERT INTO collections(started_at, reports) VALUES (?1, ?2)");
    s.Text(1, UtcNow());
    s.Text(2, reports);
    if (!s.Ok() || sqlite3_step(s.Get()) != SQLITE_DONE) {
        error = std::string("sales database: ") + sqlite3_errmsg(db_);
        return false;
    }
    number = sqlite3_last_insert_rowid(db_);
    return true;
}

bool ReportDatabase::FinishCollection(int64_t number, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Statement s(db_, "UPDATE collections SET finished_at = ?1 WHERE collection = ?2");
    s.Text(1, UtcNow());
    s.Int(2, number);
    if (!s.Ok() || sqlite3_step(s.Get()) != SQLITE_DONE) {
        error = std::string("sales database: ") + sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

bool ReportDatabase::AddScale(const std::string& name, const std::string& address,
                              const std::vector<std::string>& tags, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::string joined;
    for (const std::string& t : tags) joined += (joined.empty() ? "" : ",") + t;
    if (!Exec("BEGIN IMMEDIATE", error)) return false;
    bool ok = true;
    {
        Statement s(db_, "INSERT INTO scales(name, address, tags, seen_at) VALUES (?1, ?2, ?3, ?4) ON CONFLICT(name) "
                         "DO UPDATE SET address = excluded.address, tags = excluded.tags, seen_at = excluded.seen_at");
        s.Text(1, name);
        s.Text(2, address);
        s.Text(3, joined);
        s.Text(4, UtcNow());
        ok = s.Ok() && sqlite3_step(s.Get()) == SQLITE_DONE;
        Statement clear(db_, "DELETE FROM scale_tags WHERE scale = ?1");
        clear.Text(1, name);
        ok = ok && clear.Ok() && sqlite3_step(clear.Get()) == SQLITE_DONE;
        Statement tag(db_, "INSERT OR IGNORE INTO scale_tags(scale, tag) VALUES (?1, ?2)");
        for (const std::string& t : tags) {
            if (!ok || !tag.Ok()) break;
            sqlite3_reset(tag.Get());
            tag.Text(1, name);
            tag.Text(2, t);
            ok = sqlite3_step(tag.Get()) == SQLITE_DONE;
        }
        ok = ok && tag.Ok();
    }
    if (!ok) {
        error = std::string("sales database: ") + sqlite3_errmsg(db_);
        std::string ignored;
        Exec("ROLLBACK", ignored);
        return false;
    }
    return Exec("COMMIT", error);
}

bool ReportDatabase::Insert(int reportCode, const std::string& table, const std::string& scale,
                            const std::string& address, int64_t collection, const std::string& collectedAt,
                            const std::vector<ReportRow>& rows, AddCounts& counts, std::string& error)
{
    const std::vector<ReportColumn> columns = ReportColumns(reportCode);
    const catalogue::TypeInfo* type = catalogue::FindType(reportCode);
    std::string names = "collection, scale, address, collected_at, selector, report_index, record, part, line";
    std::string values;
    for (int i = 1; i <= 9; ++i) values += (i > 1 ? ", ?" : "?") + std::to_string(i);
    for (size_t c = 0; c < columns.size(); ++c) {
        names += ", " + columns[c].name;
        values += ", ?" + std::to_string(c + 10);
    }
    // The line last held under the row's number and part.
    Statement last(db_, "SELECT line FROM " + table +
                            " WHERE scale = ?1 AND selector = ?2 AND report_index = ?3 AND record = ?4 AND part = ?5"
                            " ORDER BY collection DESC LIMIT 1");
    Statement insert(db_, "INSERT INTO " + table + "(" + names + ") VALUES (" + values + ") ON CONFLICT(" + kKey +
                              ") DO NOTHING");
    bool ok = last.Ok() && insert.Ok() && type != nullptr;
    for (size_t i = 0; ok && i < rows.size(); ++i) {
        const ReportRow& row = rows[i];
        sqlite3_reset(last.Get());
        last.Text(1, scale);
        last.Int(2, row.selector);
        last.Int(3, row.reportIndex);
        last.Int(4, row.record);
        last.Text(5, row.part);
        const int step = sqlite3_step(last.Get());
        ok = step == SQLITE_ROW || step == SQLITE_DONE;
        const bool numberHeld = step == SQLITE_ROW;
        if (!ok) break;
        if (numberHeld && last.ColumnText(0) == row.line) {
            ++counts.held;
            continue;
        }
        sqlite3_reset(insert.Get());
        sqlite3_clear_bindings(insert.Get());
        insert.Int(1, collection);
        insert.Text(2, scale);
        insert.Text(3, address);
        insert.Text(4, collectedAt);
        insert.Int(5, row.selector);
        insert.Int(6, row.reportIndex);
        insert.Int(7, row.record);
        insert.Text(8, row.part);
        insert.Text(9, row.line);
        const std::vector<std::string_view> fields = client::SplitFields(*type, row.line, ",", false);
        for (size_t c = 0; c < columns.size(); ++c)
            if (columns[c].position < fields.size())
                BindValue(insert, static_cast<int>(c + 10), columns[c], fields[columns[c].position]);
        ok = sqlite3_step(insert.Get()) == SQLITE_DONE;
        // A second line of one number and part in one collection is one the
        // scale printed twice: held already.
        if (ok) ++(sqlite3_changes(db_) == 0 ? counts.held : numberHeld ? counts.changed : counts.added);
    }
    if (!ok && error.empty()) error = std::string("sales database: ") + sqlite3_errmsg(db_);
    return ok;
}

bool ReportDatabase::Add(int reportCode, const std::string& report, const std::string& scale,
                         const std::string& address, int64_t collection, const std::vector<ReportRow>& rows,
                         AddCounts& counts, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    error.clear();
    const std::string table = ReportTable(report);
    if (!Exec("BEGIN IMMEDIATE", error)) return false;
    const bool ok = EnsureTable(reportCode, table, error) &&
                    Insert(reportCode, table, scale, address, collection, UtcNow(), rows, counts, error);
    if (!ok) {
        std::string ignored;
        Exec("ROLLBACK", ignored);
        tables_.erase(table);
        return false;
    }
    return Exec("COMMIT", error);
}

ReportWriter::ReportWriter(ReportDatabase& db, int reportCode, std::string report, std::string scale,
                           std::string address, int64_t collection)
    : db_(db), code_(reportCode), report_(std::move(report)), scale_(std::move(scale)), address_(std::move(address)),
      collection_(collection)
{
    rows_.reserve(kBatchRows);
}

bool ReportWriter::Add(ReportRow row, std::string& error)
{
    // A new index commits the last one's rows; so does a full batch, at the
    // end of the record it holds (a record's lines go in together).
    const bool newIndex = !rows_.empty() && rows_.back().reportIndex != row.reportIndex;
    const bool full = rows_.size() >= kBatchRows && rows_.back().record != row.record;
    if ((newIndex || full) && !Flush(error)) return false;
    rows_.push_back(std::move(row));
    return true;
}

bool ReportWriter::Flush(std::string& error)
{
    if (rows_.empty()) return true;
    if (!db_.Add(code_, report_, scale_, address_, collection_, rows_, counts_, error)) return false;
    committed_ += rows_.size();
    lastIndex_ = rows_.back().reportIndex;
    lastRecord_ = rows_.back().record;
    rows_.clear();
    return true;
}

}  // namespace scalelink::tool
