/*
 * Keeps collected report lines in SQL tables, one per report, storing the line whole and its
 * fields in typed columns. Open connects and migrates; a ReportWriter then gathers one scale's
 * rows and passes them in batches to ReportDatabase::Add, which opens a transaction, makes the
 * table if needed and inserts. Report rows are not updated in place: a changed line becomes a new
 * row under its collection's number, and an unchanged one is just counted. The methods that write
 * for callers take mutex_, while Exec, EnsureTable and Insert take no lock and rely on their
 * caller for it and for the transaction.
 */
#include "state/report_db.h"

#include "client/report_walk.h"
#include "client/text_form.h"
#include "protocol/catalogue.h"
#include "state/state_store.h"

#include "state/sql_backend.h"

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
// With the collection in the key, one record can be held in several versions. It stands last so
// that the columns before it match the lookup in Insert, which wants the newest collection of one
// record and part. The same list is the ON CONFLICT target there and must stay equal to the
// table's primary key.
constexpr const char* kKey = "scale, selector, report_index, record, part, collection";
// The report prefix: lead, selector, report index.
constexpr size_t kPrefixFields = 3;

// These names are neutral: FieldValue compares them by spelling, and the backend's Type turns them
// into its own words. A kind not listed is kept as text.
const char* SqlType(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Integer:
    case FieldKind::Flag: return "INTEGER";
    case FieldKind::Decimal: return "REAL";
    default: return "TEXT";
    }
}

// A field's text as its column's type: an empty field is NULL, a figure
// that does not read as its type is kept as text (SQLite) or NULL (a
// server's typed column takes nothing else).
SqlValue FieldValue(const ReportColumn& column, std::string_view text, bool typedStrictly)
{
    if (text.empty()) return SqlValue::Null();
    const std::string value(text);
    char* end = nullptr;
    // strtoll and strtod report a value out of range through errno and do not clear it on success,
    // so an old error would reject a good figure.
    errno = 0;
    if (column.sqlType == "INTEGER") {
        // The whole text must be used up: "12" becomes the integer 12, but "12kg" stops at the k
        // and falls through to the last line. The original text stays readable in the row's line
        // column either way.
        const long long n = std::strtoll(value.c_str(), &end, 10);
        if (errno == 0 && end != value.c_str() && *end == '\0') return SqlValue::Int(n);
    } else if (column.sqlType == "REAL") {
        const double d = std::strtod(value.c_str(), &end);
        if (errno == 0 && end != value.c_str() && *end == '\0') return SqlValue::Real(d);
    } else {
        return SqlValue::Text(value);
    }
    return typedStrictly ? SqlValue::Null() : SqlValue::Text(value);
}

// The report code of each table name collect makes.
const std::map<std::string, int>& ReportTables()
{
    // Built once, at the first call. Where two catalogue names give the same table name, emplace
    // keeps the first one's code.
    static const std::map<std::string, int> tables = [] {
        std::map<std::string, int> t;
        for (const catalogue::TypeName& n : catalogue::Names())
            if (n.type->kind == catalogue::TypeKind::Report) t.emplace(ReportTable(std::string(n.name)), n.type->code);
        return t;
    }();
    return tables;
}

}  // namespace

// Letters become lower case, each run of other characters becomes one underscore, and none is left
// at either end: "PLU Sales (Day)" gives "plu_sales_day". The result holds just a-z, 0-9 and
// underscores, which is why the statements below can join it in without quoting.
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
    // An unknown code gives no columns; Insert looks the type up itself to tell this from a report
    // without fields of its own.
    if (type == nullptr) return columns;
    std::set<std::string> names;
    for (const FieldInfo& f : client::ReportFields(*type)) {
        if (f.textOut < static_cast<int>(kPrefixFields) || kOwn.count(f.name)) continue;
        // Neighbouring catalogue fields may share one position in the printed line; the first of
        // them gives the column.
        if (!columns.empty() && columns.back().position == static_cast<size_t>(f.textOut)) continue;
        std::string name(f.name);
        // A repeated name gets its position, counted from 1, as a suffix: a second "price" at
        // textOut 7 becomes "price_8". The position stored in the column still counts from 0, as
        // the split fields do.
        if (!names.insert(name).second) name += "_" + std::to_string(f.textOut + 1);
        columns.push_back({name, SqlType(f.kind), static_cast<size_t>(f.textOut)});
    }
    return columns;
}

ReportDatabase::ReportDatabase() = default;
ReportDatabase::~ReportDatabase() = default;

// Puts the database's name before the error, so callers pass an error from here on as it is, while
// those that call db_ directly add the prefix themselves.
bool ReportDatabase::Exec(const std::string& sql, std::string& error)
{
    if (db_->Exec(sql, error)) return true;
    error = "sales database: " + error;
    return false;
}

bool ReportDatabase::Open(const std::string& path, std::string& error)
{
    db_ = SqlBackend::Open(path, "sales database", error);
    if (db_ == nullptr) return false;
    static const std::vector<Migration> migrations = {
        {kSalesSchema, "typed columns keyed with the collection; collections, scales and scale_tags", Migrate},
    };
    std::string why;
    // Write-ahead logging lets others read an SQLite file while a collect writes to it. It is set
    // before the migrations, as SQLite cannot change to this mode inside a transaction.
    if ((db_->Which() == SqlBackend::Kind::SQLite && !db_->Exec("PRAGMA journal_mode=WAL", why)) ||
        !ApplyMigrations(*db_, migrations, this, nullptr, why)) {
        if (why.rfind("schema ", 0) == 0)
            error = "the sales database \"" + path + "\" has " + why;
        else
            error = "\"" + path + "\": " + (why.rfind("sales database", 0) == 0 ? why : "sales database: " + why);
        // A failed Open leaves no backend behind, so the other methods must not be called after
        // it.
        db_.reset();
        return false;
    }
    return true;
}

// From the first schema (0) to 2. The first schema's tables: the same, every
// field TEXT, keyed by scale, selector, report index, record and part, and a
// row updated in place when its line changed. Each is renamed, made anew and
// its rows added as collection 0 from their lines, with their collection
// times. Then the tables every collect uses.
bool ReportDatabase::Migrate(SqlBackend& db, void* self, std::string& error)
{
    // Migrate has no object of its own; self is the this pointer that Open handed to
    // ApplyMigrations.
    auto& me = *static_cast<ReportDatabase*>(self);
    int version = 0;
    if (!db.SchemaVersion(version, error)) return false;
    if (version != 0) {
        error = "sales database: unknown schema " + std::to_string(version);
        return false;
    }
    std::set<std::string> tables;
    if (!db.Tables(tables, error)) return false;
    const std::string integer = db.Type("INTEGER");
    // Both forms number a new collection by themselves yet accept a given number, which the row
    // for collection 0 below needs. GENERATED ALWAYS would refuse it.
    const std::string collections = "CREATE TABLE IF NOT EXISTS collections(collection " +
                                    (db.Which() == SqlBackend::Kind::SQLite
                                         ? std::string("INTEGER PRIMARY KEY")
                                         : integer + " GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY") +
                                    ", started_at TEXT NOT NULL, finished_at TEXT, reports TEXT NOT NULL)";
    bool migrated = false;
    for (const std::string& table : tables) {
        const auto report = ReportTables().find(table);
        std::set<std::string> have;
        if (report == ReportTables().end() || !db.Columns(table, have, error)) continue;
        // A table that has a report's name but not these columns is left as it is.
        if (have.count("line") == 0 || have.count("record") == 0) continue;
        if (have.count("part") == 0) {
            error = "sales database: table " + table +
                    " has no part column (made by the first collect, which kept one line per record); collect "
                    "into a new database";
            return false;
        }
        const std::string old = table + "_schema0";
        // The rename frees the name, so that EnsureTable makes a table with the new key instead of
        // finding the old one.
        if (!me.Exec("ALTER TABLE " + table + " RENAME TO " + old, error) ||
            !me.EnsureTable(report->second, table, error))
            return false;
        // Read in pages in the order the rows were added, grouped in runs
        // of one scale, address and collection time.
        const bool sqlite = db.Which() == SqlBackend::Kind::SQLite;
        // SQLite is read in pages that continue after the last rowid seen: 4500 rows come as 2000,
        // 2000, 500 and an empty page that ends the loop. A server is read by one query, with 0 in
        // the rowid's place, and there the ordering brings the rows of one run together.
        const std::unique_ptr<SqlStatement> page = db.Prepare(
            "SELECT scale, address, collected_at, selector, report_index, record, part, line, " +
                std::string(sqlite ? "rowid" : "0") + " FROM " + old +
                (sqlite ? " WHERE rowid > ?1 ORDER BY rowid LIMIT 2000"
                        : " ORDER BY scale, address, collected_at, selector, report_index, record, part"),
            error);
        if (page == nullptr) return false;
        std::vector<ReportRow> rows;
        std::string scale, address, collectedAt;
        AddCounts ignored;
        // Insert takes scale, address and collection time once for a whole batch, so the rows
        // gathered so far must be written before any of the three changes. The counts are of no
        // use to a migration.
        const auto flush = [&] {
            const bool done = rows.empty() ||
                              me.Insert(report->second, table, scale, address, 0, collectedAt, rows, ignored, error);
            rows.clear();
            return done;
        };
        std::vector<SqlRow> got;
        int64_t after = 0;
        do {
            if (!page->Run(sqlite ? std::vector<SqlValue>{SqlValue::Int(after)} : std::vector<SqlValue>{}, &got,
                           nullptr, error))
                return false;
            for (const SqlRow& r : got) {
                // The first row differs from the empty starting values and so flushes an empty
                // batch, which does nothing, and then sets the run's values.
                if (r[0].AsText() != scale || r[1].AsText() != address || r[2].AsText() != collectedAt ||
                    rows.size() >= ReportWriter::kBatchRows) {
                    if (!flush()) return false;
                    scale = r[0].AsText();
                    address = r[1].AsText();
                    collectedAt = r[2].AsText();
                }
                rows.push_back({r[3].AsInt(), r[4].AsInt(), r[5].AsInt(), r[6].AsText(), r[7].AsText()});
                after = r[8].AsInt();
            }
        } while (sqlite && !got.empty());
        // The last run has no following row to set off its flush, so it is written here, before
        // the old table is dropped.
        if (!flush() || !me.Exec("DROP TABLE " + old, error)) return false;
        migrated = true;
    }
    // Collection 0 stands for everything collected before the collection
    // numbers.
    return me.Exec(collections, error) &&
           (!migrated ||
            me.Exec("INSERT INTO collections VALUES (0, '', '', 'collected before schema 2') ON CONFLICT DO NOTHING",
                    error)) &&
           me.Exec("CREATE TABLE IF NOT EXISTS scales(name TEXT PRIMARY KEY, address TEXT NOT NULL, tags TEXT NOT "
                   "NULL, seen_at TEXT NOT NULL);"
                   "CREATE TABLE IF NOT EXISTS scale_tags(scale TEXT NOT NULL, tag TEXT NOT NULL, PRIMARY "
                   "KEY(scale, tag))",
                   error);
}

bool ReportDatabase::EnsureTable(int reportCode, const std::string& table, std::string& error)
{
    // Names in tables_ have been checked on this connection already; Add takes a name out again
    // when its transaction is rolled back.
    if (tables_.count(table)) return true;
    // Two shards may make a report's table at once.
    if (!db_->LockSchema(error)) {
        error = "sales database: " + error;
        return false;
    }
    const std::vector<ReportColumn> columns = ReportColumns(reportCode);
    std::string own = kOwnColumns;
    if (db_->Which() != SqlBackend::Kind::SQLite)
        for (size_t at; (at = own.find("INTEGER")) != std::string::npos;) own.replace(at, 7, db_->Type("INTEGER"));
    std::string sql = "CREATE TABLE IF NOT EXISTS " + table + "(" + own;
    for (const ReportColumn& c : columns) sql += ", " + db_->Name(c.name) + " " + db_->Type(c.sqlType);
    sql += ", PRIMARY KEY(" + std::string(kKey) + "))";
    if (!Exec(sql, error)) return false;
    // CREATE TABLE IF NOT EXISTS leaves an existing table untouched, and one made with a smaller
    // catalogue may lack columns. They are added here; rows already held have NULL in them.
    std::set<std::string> have;
    if (!db_->Columns(table, have, error)) {
        error = "sales database: " + error;
        return false;
    }
    for (const ReportColumn& c : columns)
        if (have.count(c.name) == 0 &&
            !Exec("ALTER TABLE " + table + " ADD COLUMN " + db_->Name(c.name) + " " + db_->Type(c.sqlType), error))
            return false;
    tables_.insert(table);
    return true;
}

// RETURNING gives the number the database chose in the same statement. finished_at stays NULL
// until FinishCollection, which marks a collection that is still going or broke off.
bool ReportDatabase::BeginCollection(const std::string& reports, int64_t& number, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<SqlRow> rows;
    if (!db_->Run("INSERT INTO collections(started_at, reports) VALUES (?1, ?2) RETURNING collection",
                  {SqlValue::Text(UtcNow()), SqlValue::Text(reports)}, &rows, error) ||
        rows.empty()) {
        error = "sales database: " + error;
        return false;
    }
    number = rows[0][0].AsInt();
    return true;
}

bool ReportDatabase::FinishCollection(int64_t number, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (db_->Run("UPDATE collections SET finished_at = ?1 WHERE collection = ?2",
                 {SqlValue::Text(UtcNow()), SqlValue::Int(number)}, nullptr, error))
        return true;
    error = "sales database: " + error;
    return false;
}

// The scale's row and its tags change in one transaction, so a failure halfway leaves the former
// ones. Tags are kept twice: joined, as "a,b", in scales and one per row in scale_tags.
bool ReportDatabase::AddScale(const std::string& name, const std::string& address,
                              const std::vector<std::string>& tags, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::string joined;
    for (const std::string& t : tags) joined += (joined.empty() ? "" : ",") + t;
    if (!db_->Begin(error)) {
        error = "sales database: " + error;
        return false;
    }
    bool ok = db_->Run("INSERT INTO scales(name, address, tags, seen_at) VALUES (?1, ?2, ?3, ?4) ON CONFLICT(name) "
                       "DO UPDATE SET address = excluded.address, tags = excluded.tags, seen_at = excluded.seen_at",
                       {SqlValue::Text(name), SqlValue::Text(address), SqlValue::Text(joined), SqlValue::Text(UtcNow())},
                       nullptr, error) &&
              db_->Run("DELETE FROM scale_tags WHERE scale = ?1", {SqlValue::Text(name)}, nullptr, error);
    std::unique_ptr<SqlStatement> tag;
    if (ok) ok = (tag = db_->Prepare("INSERT INTO scale_tags(scale, tag) VALUES (?1, ?2) ON CONFLICT DO NOTHING",
                                     error)) != nullptr;
    for (size_t i = 0; ok && i < tags.size(); ++i)
        ok = tag->Run({SqlValue::Text(name), SqlValue::Text(tags[i])}, nullptr, nullptr, error);
    if (!ok) {
        error = "sales database: " + error;
        db_->Rollback();
        return false;
    }
    return Exec("COMMIT", error);
}

// Runs inside the caller's transaction and stops at the first failing row, leaving the rollback to
// the caller.
bool ReportDatabase::Insert(int reportCode, const std::string& table, const std::string& scale,
                            const std::string& address, int64_t collection, const std::string& collectedAt,
                            const std::vector<ReportRow>& rows, AddCounts& counts, std::string& error)
{
    const std::vector<ReportColumn> columns = ReportColumns(reportCode);
    const catalogue::TypeInfo* type = catalogue::FindType(reportCode);
    const bool strict = db_->Which() != SqlBackend::Kind::SQLite;
    std::string names = "collection, scale, address, collected_at, selector, report_index, record, part, line";
    std::string values;
    for (int i = 1; i <= 9; ++i) values += (i > 1 ? ", ?" : "?") + std::to_string(i);
    for (size_t c = 0; c < columns.size(); ++c) {
        names += ", " + db_->Name(columns[c].name);
        // The nine fixed columns take ?1 to ?9, so field column 0 is ?10 and column 1 is ?11. The
        // values pushed into params below must keep this order.
        values += ", ?" + std::to_string(c + 10);
    }
    std::string why;
    // The line last held under the row's number and part.
    const std::unique_ptr<SqlStatement> last = db_->Prepare(
        "SELECT line FROM " + table +
            " WHERE scale = ?1 AND selector = ?2 AND report_index = ?3 AND record = ?4 AND part = ?5"
            " ORDER BY collection DESC LIMIT 1",
        why);
    const std::unique_ptr<SqlStatement> insert =
        last == nullptr ? nullptr
                        : db_->Prepare("INSERT INTO " + table + "(" + names + ") VALUES (" + values +
                                           ") ON CONFLICT(" + kKey + ") DO NOTHING",
                                       why);
    bool ok = last != nullptr && insert != nullptr && type != nullptr;
    std::vector<SqlRow> held;
    std::vector<SqlValue> params;
    for (size_t i = 0; ok && i < rows.size(); ++i) {
        const ReportRow& row = rows[i];
        ok = last->Run({SqlValue::Text(scale), SqlValue::Int(row.selector), SqlValue::Int(row.reportIndex),
                        SqlValue::Int(row.record), SqlValue::Text(row.part)},
                       &held, nullptr, why);
        if (!ok) break;
        const bool numberHeld = !held.empty();
        // Only the newest version counts. A line first seen in collection 1 is added; the same
        // line in collection 2 is held; a different one in collection 3 is a new row counted as
        // changed. If collection 4 brings the first line back, it differs from that of collection
        // 3 and is stored again.
        if (numberHeld && held[0][0].AsText() == db_->StoredText(row.line)) {
            ++counts.held;
            continue;
        }
        params = {SqlValue::Int(collection), SqlValue::Text(scale),         SqlValue::Text(address),
                  SqlValue::Text(collectedAt), SqlValue::Int(row.selector), SqlValue::Int(row.reportIndex),
                  SqlValue::Int(row.record),   SqlValue::Text(row.part),    SqlValue::Text(row.line)};
        const std::vector<std::string_view> fields = client::SplitFields(*type, row.line, ",", false);
        // A line may have fewer fields than the catalogue names: with five fields, positions 0 to
        // 4, a column at position 5 gets NULL.
        for (const ReportColumn& c : columns)
            params.push_back(c.position < fields.size() ? FieldValue(c, fields[c.position], strict) : SqlValue::Null());
        int64_t changes = 0;
        ok = insert->Run(params, nullptr, &changes, why);
        // A second line of one number and part in one collection is one the
        // scale printed twice: held already.
        if (ok) ++(changes == 0 ? counts.held : numberHeld ? counts.changed : counts.added);
    }
    // An empty why means that no statement failed and the type was not found. An error already set
    // is kept, which is why Add clears it first.
    if (!ok && error.empty()) error = "sales database: " + (why.empty() ? std::string("unknown report") : why);
    return ok;
}

bool ReportDatabase::Add(int reportCode, const std::string& report, const std::string& scale,
                         const std::string& address, int64_t collection, const std::vector<ReportRow>& rows,
                         AddCounts& counts, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    error.clear();
    const std::string table = ReportTable(report);
    if (!db_->Begin(error)) {
        error = "sales database: " + error;
        return false;
    }
    const bool ok = EnsureTable(reportCode, table, error) &&
                    Insert(reportCode, table, scale, address, collection, UtcNow(), rows, counts, error);
    if (!ok) {
        db_->Rollback();
        // The rollback also undoes a table made in this transaction. If its name stayed in
        // tables_, the next call would skip making it; for a table that was there before,
        // forgetting it costs just another check.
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

// Rows wait in rows_ until a Flush. If that Flush fails, the new row is not taken and the waiting
// ones stay.
bool ReportWriter::Add(ReportRow row, std::string& error)
{
    // A new index commits the last one's rows; so does a full batch, at the
    // end of the record it holds (a record's lines go in together).
    const bool newIndex = !rows_.empty() && rows_.back().reportIndex != row.reportIndex;
    // A batch can outgrow kBatchRows: once it is full and ends in record 7, further lines of
    // record 7 still join it, and the first line of record 8 commits it.
    const bool full = rows_.size() >= kBatchRows && rows_.back().record != row.record;
    if ((newIndex || full) && !Flush(error)) return false;
    rows_.push_back(std::move(row));
    return true;
}

bool ReportWriter::Flush(std::string& error)
{
    if (rows_.empty()) return true;
    if (!db_.Add(code_, report_, scale_, address_, collection_, rows_, counts_, error)) return false;
    // Progress moves on after the commit, so committed_, lastIndex_ and lastRecord_ describe what
    // the database holds. They are read from rows_ and must be set before it is cleared.
    committed_ += rows_.size();
    lastIndex_ = rows_.back().reportIndex;
    lastRecord_ = rows_.back().record;
    rows_.clear();
    return true;
}

}  // namespace scalelink::tool
