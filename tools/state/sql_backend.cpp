/*
 * Runs SQL on an SQLite file or a PostgreSQL server behind one interface, so that a statement is
 * written once, with ?1-style parameters. SqlBackend::Open chooses the backend from the form of
 * the target; Prepare makes a statement whose Run binds SqlValue parameters and hands rows back as
 * SqlValue. One-off runs, the schema version and migrations are built on those calls for both
 * databases. ApplyMigrations keeps a fixed order inside one transaction: begin, lock, read the
 * version, apply and record the steps, commit. A statement uses its backend's connection, so it
 * must be gone before the backend is.
 */
#include "state/sql_backend.h"

#include "state/state_store.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace scalelink::tool {

// Does not fail on any kind: a Real loses its fraction toward zero (-2.7 gives -2), and text is
// read up to the first character that does not fit ("12abc" gives 12). Null and text without a
// leading number give 0, which a caller cannot tell from a stored 0.
int64_t SqlValue::AsInt() const
{
    switch (kind) {
    case Kind::Int: return i;
    case Kind::Real: return static_cast<int64_t>(d);
    case Kind::Text:
    case Kind::Blob: return std::strtoll(s.c_str(), nullptr, 10);
    default: return 0;
    }
}

std::string SqlValue::AsText() const
{
    switch (kind) {
    case Kind::Int: return std::to_string(i);
    case Kind::Real: {
        char text[40];
        // Fifteen significant digits hide the binary rounding of a decimal: 0.1 prints as "0.1",
        // not 0.10000000000000001.
        std::snprintf(text, sizeof text, "%.15g", d);
        return text;
    }
    case Kind::Text:
    case Kind::Blob: return s;
    // Null reads as empty text, the same as an empty Text; look at kind where the difference
    // matters.
    default: return "";
    }
}

// The statement lives for this one call. When Prepare gives null it has already set error. On
// SQLite each call compiles the SQL again, so a loop over many rows does better to hold a
// statement from Prepare.
bool SqlBackend::Run(const std::string& sql, const std::vector<SqlValue>& params, std::vector<SqlRow>* rows,
                     std::string& error, int64_t* changes)
{
    const std::unique_ptr<SqlStatement> s = Prepare(sql, error);
    return s != nullptr && s->Run(params, rows, changes, error);
}

void SqlBackend::Rollback()
{
    // A string of its own, because Exec may overwrite the one it is given (PgBackend empties it on
    // success); the error that led to the rollback must stay with the caller.
    std::string ignored;
    Exec("ROLLBACK", ignored);
}

// The default for a backend without session locks: each request is granted, so got keeps no other
// process out. PgBackend overrides it with a real lock.
bool SqlBackend::TryLock(const std::string&, bool& got, std::string&)
{
    got = true;
    return true;
}

bool SqlBackend::Unlock(const std::string&, std::string&) { return true; }

// The highest version in schema_migrations wins. Without that table, or with no version above 0 in
// it, an SQLite file falls back to its user_version, while a server counts as version 0. A file
// with user_version 1 and no table thus reads as 1.
bool SqlBackend::SchemaVersion(int& version, std::string& error)
{
    version = 0;
    std::set<std::string> tables;
    if (!Tables(tables, error)) return false;
    std::vector<SqlRow> rows;
    if (tables.count("schema_migrations")) {
        if (!Run("SELECT coalesce(max(version), 0) FROM schema_migrations", {}, &rows, error)) return false;
        version = rows.empty() ? 0 : static_cast<int>(rows[0][0].AsInt());
        if (version > 0) return true;
    }
    if (Which() == Kind::SQLite) {
        if (!Run("PRAGMA user_version", {}, &rows, error)) return false;
        version = rows.empty() ? 0 : static_cast<int>(rows[0][0].AsInt());
    }
    return true;
}

// Recording a version twice succeeds and keeps the first row with its time. Call it inside the
// transaction of the migration, so that the record and the change stand or fall together.
bool SqlBackend::RecordMigration(int version, const std::string& what, std::string& error)
{
    if (!Exec("CREATE TABLE IF NOT EXISTS schema_migrations(version INTEGER PRIMARY KEY, what TEXT NOT NULL,"
              " applied_at TEXT NOT NULL)",
              error) ||
        !Run("INSERT INTO schema_migrations(version, what, applied_at) VALUES (?1, ?2, ?3) ON CONFLICT DO NOTHING",
             {SqlValue::Int(version), SqlValue::Text(what), SqlValue::Text(UtcNow())}, nullptr, error))
        return false;
    return Which() != Kind::SQLite || Exec("PRAGMA user_version = " + std::to_string(version), error);
}

// The list must ascend by version: its last entry is taken as the newest schema, and steps run in
// list order. With version 1 found and steps 1 and 2 listed, step 1 is skipped and step 2 applied
// and recorded. A step that fails undoes those before it too.
bool ApplyMigrations(SqlBackend& db, const std::vector<Migration>& migrations, void* context, int* found,
                     std::string& error)
{
    const int last = migrations.empty() ? 0 : migrations.back().version;
    if (!db.Begin(error)) return false;
    int version = 0;
    // The lock comes before the read: otherwise two programs starting together could both read the
    // old version and both apply the same step.
    bool ok = db.LockSchema(error) && db.SchemaVersion(version, error);
    // The caller learns the version as it was before any step, even when the database is refused
    // as too new just below.
    if (found != nullptr) *found = version;
    if (ok && version > last) {
        error = "schema " + std::to_string(version) + ", made by a newer scalelink (this one writes " +
                std::to_string(last) + ")";
        ok = false;
    }
    for (size_t i = 0; ok && i < migrations.size(); ++i) {
        const Migration& m = migrations[i];
        if (m.version <= version) continue;
        ok = m.apply(db, context, error) && db.RecordMigration(m.version, m.what, error);
    }
    // A database that was at the last version before this table was kept
    // gets its record too.
    std::set<std::string> tables;
    // The tables are listed after the steps, because RecordMigration makes schema_migrations. So
    // this record is written only where no step ran: for instance an SQLite file with user_version
    // 2 when 2 is the last version.
    ok = ok && db.Tables(tables, error) &&
         (tables.count("schema_migrations") || version != last ||
          db.RecordMigration(last, migrations.back().what + " (found)", error));
    if (!ok) {
        db.Rollback();
        return false;
    }
    return db.Commit(error);
}

namespace {

// ---- SQLite ----------------------------------------------------------------

class SqliteStatement : public SqlStatement {
public:
    SqliteStatement(sqlite3* db, sqlite3_stmt* s) : db_(db), s_(s) {}
    ~SqliteStatement() override { sqlite3_finalize(s_); }

    bool Run(const std::vector<SqlValue>& params, std::vector<SqlRow>* rows, int64_t* changes,
             std::string& error) override
    {
        // A statement can be run again and again: SQLite accepts new bindings only after a reset,
        // and clearing the old ones makes a parameter that is not supplied NULL instead of the
        // last run's value.
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
        for (size_t i = 0; i < params.size(); ++i) {
            const SqlValue& v = params[i];
            // SQLite numbers parameters from 1, so params[0] is ?1.
            const int at = static_cast<int>(i + 1);
            switch (v.kind) {
            case SqlValue::Kind::Null: sqlite3_bind_null(s_, at); break;
            case SqlValue::Kind::Int: sqlite3_bind_int64(s_, at, v.i); break;
            case SqlValue::Kind::Real: sqlite3_bind_double(s_, at, v.d); break;
            case SqlValue::Kind::Text:
                // SQLITE_TRANSIENT makes SQLite copy the bytes, so the binding does not depend on
                // how long params lives.
                sqlite3_bind_text(s_, at, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
                break;
            case SqlValue::Kind::Blob:
                sqlite3_bind_blob(s_, at, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
                break;
            }
        }
        if (rows != nullptr) rows->clear();
        int rc;
        while ((rc = sqlite3_step(s_)) == SQLITE_ROW) {
            // Without a place for rows the statement is still stepped to its end, as only
            // SQLITE_DONE counts as success.
            if (rows == nullptr) continue;
            SqlRow row;
            const int n = sqlite3_column_count(s_);
            for (int c = 0; c < n; ++c) {
                // The type is that of the value in this row, not of the column's declaration: an
                // SQLite column can hold mixed types, so the kind may change from row to row.
                switch (sqlite3_column_type(s_, c)) {
                case SQLITE_INTEGER: row.push_back(SqlValue::Int(sqlite3_column_int64(s_, c))); break;
                case SQLITE_FLOAT: row.push_back(SqlValue::Real(sqlite3_column_double(s_, c))); break;
                case SQLITE_NULL: row.push_back(SqlValue::Null()); break;
                case SQLITE_BLOB: {
                    const auto* b = static_cast<const char*>(sqlite3_column_blob(s_, c));
                    SqlValue v;
                    v.kind = SqlValue::Kind::Blob;
                    // SQLite returns a null pointer for a blob of no bytes; the value then stays
                    // an empty Blob rather than becoming Null.
                    if (b != nullptr) v.s.assign(b, static_cast<size_t>(sqlite3_column_bytes(s_, c)));
                    row.push_back(std::move(v));
                    break;
                }
                default: {
                    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s_, c));
                    row.push_back(SqlValue::Text(
                        t == nullptr ? std::string() : std::string(t, static_cast<size_t>(sqlite3_column_bytes(s_, c)))));
                }
                }
            }
            rows->push_back(std::move(row));
        }
        const bool ok = rc == SQLITE_DONE;
        if (!ok) error = sqlite3_errmsg(db_);
        // sqlite3_changes counts the rows of the last INSERT, UPDATE or DELETE on the connection,
        // so the number has a meaning only after such a statement.
        if (ok && changes != nullptr) *changes = sqlite3_changes(db_);
        sqlite3_reset(s_);
        return ok;
    }

private:
    sqlite3* db_;
    sqlite3_stmt* s_;
};

class SqliteBackend : public SqlBackend {
public:
    explicit SqliteBackend(sqlite3* db) : db_(db) {}
    // sqlite3_close refuses while a statement is not finalized and leaves the connection open, so
    // destroy the statements first.
    ~SqliteBackend() override { sqlite3_close(db_); }

    Kind Which() const override { return Kind::SQLite; }

    bool Exec(const std::string& sql, std::string& error) override
    {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
        // SQLite allocates the message, which is why it goes back through sqlite3_free.
        error = message != nullptr ? message : "error";
        sqlite3_free(message);
        return false;
    }

    std::unique_ptr<SqlStatement> Prepare(const std::string& sql, std::string& error) override
    {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            error = sqlite3_errmsg(db_);
            sqlite3_finalize(s);
            return nullptr;
        }
        return std::make_unique<SqliteStatement>(db_, s);
    }

    // IMMEDIATE takes the write lock at the start. A transaction that reads first and writes later
    // then waits here, within the busy timeout, instead of failing halfway because another process
    // wrote in between.
    bool Begin(std::string& error) override { return Exec("BEGIN IMMEDIATE", error); }
    // Nothing to take: Begin already holds the file's write lock.
    bool LockSchema(std::string&) override { return true; }
    std::string Type(const std::string& type) const override { return type; }
    std::string Name(const std::string& name) const override { return name; }

    bool Tables(std::set<std::string>& out, std::string& error) override
    {
        out.clear();
        std::vector<SqlRow> rows;
        if (!SqlBackend::Run("SELECT name FROM sqlite_master WHERE type = 'table'", {}, &rows, error)) return false;
        for (const SqlRow& r : rows) out.insert(r[0].AsText());
        return true;
    }

    bool Columns(const std::string& table, std::set<std::string>& out, std::string& error) override
    {
        out.clear();
        std::vector<SqlRow> rows;
        if (!SqlBackend::Run("SELECT name FROM pragma_table_info(?1)", {SqlValue::Text(table)}, &rows, error))
            return false;
        for (const SqlRow& r : rows) out.insert(r[0].AsText());
        return true;
    }

private:
    sqlite3* db_;
};

// ---- PostgreSQL ------------------------------------------------------------

constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kFloat4 = 700,
              kFloat8 = 701, kNumeric = 1700;

std::string PgError(PGconn* conn)
{
    // libpq ends its messages with a newline, which is trimmed so that the text can stand inside a
    // longer message.
    std::string e = PQerrorMessage(conn);
    while (!e.empty() && (e.back() == '\n' || e.back() == ' ')) e.pop_back();
    return e;
}

// The result's error, or empty when it succeeded.
std::string ResultError(PGconn* conn, PGresult* r)
{
    // A null result, as after a lost connection or no memory, has the status of a fatal error
    // here; its message then comes from the connection.
    const ExecStatusType status = PQresultStatus(r);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return "";
    std::string e = r != nullptr ? PQresultErrorMessage(r) : PgError(conn);
    if (e.empty()) e = PgError(conn);
    while (!e.empty() && (e.back() == '\n' || e.back() == ' ')) e.pop_back();
    // Eight characters: "ERROR:" and the two spaces after it.
    if (e.rfind("ERROR:  ", 0) == 0) e = e.substr(8);
    // A failure must never give an empty string, since the callers take empty as success.
    return e.empty() ? "error" : e;
}

// ?N as $N, outside quoted text and names.
std::string Placeholders(const std::string& sql)
{
    std::string out;
    // The quote character that opened the current quoted stretch, or 0 outside one. A doubled
    // quote inside a text closes and reopens it at once, so the state comes out right.
    char quote = 0;
    for (char c : sql) {
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '?') {
            // Only the mark changes and the number after it stays: name = ?1 AND what = 'ok?'
            // becomes name = $1 AND what = 'ok?'.
            c = '$';
        }
        out += c;
    }
    return out;
}

// The shortest form of d that reads back as d: 12.5, not 12.5000000000000000.
std::string Shortest(double d)
{
    char buffer[40];
    // Seventeen digits are enough for any finite double. 12.5 already reads back at 15 digits; the
    // sum 0.1 + 0.2 needs all 17 and gives 0.30000000000000004.
    for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, d);
        if (std::strtod(buffer, nullptr) == d) break;
    }
    return buffer;
}

// Whether s is well-formed UTF-8, as the server checks it.
bool IsUtf8(const std::string& s)
{
    const auto at = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    for (size_t i = 0; i < s.size();) {
        const unsigned c = at(i);
        size_t n;
        unsigned low = 0x80, high = 0xbf;  // the range of the second byte
        if (c < 0x80) n = 0;
        else if (c >= 0xc2 && c <= 0xdf) n = 1;
        else if (c >= 0xe0 && c <= 0xef) {
            n = 2;
            // The narrower ranges shut out what the lead byte alone would let through: longer
            // forms than needed (after e0 and f0), surrogates (after ed) and code points above
            // 10ffff (after f4).
            if (c == 0xe0) low = 0xa0;
            if (c == 0xed) high = 0x9f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            n = 3;
            if (c == 0xf0) low = 0x90;
            if (c == 0xf4) high = 0x8f;
        } else
            return false;
        // A zero byte is refused because the server's text cannot hold one. The second test
        // catches a sequence cut off by the end: a lead byte c3 as the last byte has n = 1, and i
        // + 1 equals the size.
        if (c == 0 || i + n >= s.size()) return false;
        for (size_t k = 1; k <= n; ++k) {
            const unsigned b = at(i + k);
            if (k == 1 ? (b < low || b > high) : (b >> 6) != 0x2) return false;
        }
        i += n + 1;
    }
    return true;
}

// Declared ahead because each class needs the other: PgStatement keeps a reference to the backend,
// and the backend's Prepare makes PgStatements.
class PgBackend;

class PgStatement : public SqlStatement {
public:
    PgStatement(PgBackend& db, std::string sql) : db_(db), sql_(std::move(sql)) {}
    bool Run(const std::vector<SqlValue>& params, std::vector<SqlRow>* rows, int64_t* changes,
             std::string& error) override;

private:
    PgBackend& db_;
    std::string sql_;
};

class PgBackend : public SqlBackend {
public:
    explicit PgBackend(PGconn* conn) : conn_(conn) {}
    ~PgBackend() override { PQfinish(conn_); }

    Kind Which() const override { return Kind::PostgreSQL; }
    PGconn* Conn() const { return conn_; }

    bool Exec(const std::string& sql, std::string& error) override
    {
        PGresult* r = PQexec(conn_, sql.c_str());
        error = ResultError(conn_, r);
        PQclear(r);
        return error.empty();
    }

    // Sends nothing to the server, as the parameter types are known only at Run; an error in the
    // SQL therefore shows at the first Run, not here.
    std::unique_ptr<SqlStatement> Prepare(const std::string& sql, std::string&) override
    {
        return std::make_unique<PgStatement>(*this, Placeholders(sql));
    }

    // The name of the server's prepared statement for sql, prepared on its
    // first use with the types of these parameters; kept for the
    // connection's life (statements are few: each class has a handful, and
    // two per report table).
    bool Prepared(const std::string& sql, const std::vector<Oid>& types, std::string& name, std::string& error)
    {
        const auto it = prepared_.find(sql);
        if (it != prepared_.end()) {
            name = it->second;
            return true;
        }
        // Names run s1, s2 and so on. They stay unique because an entry is added only after
        // success and none is removed. The server keeps prepared statements through a rollback, so
        // the map stays right after one.
        name = "s" + std::to_string(prepared_.size() + 1);
        PGresult* r = PQprepare(conn_, name.c_str(), sql.c_str(), static_cast<int>(types.size()), types.data());
        error = ResultError(conn_, r);
        PQclear(r);
        if (!error.empty()) return false;
        prepared_.emplace(sql, name);
        return true;
    }

    bool Begin(std::string& error) override { return Exec("BEGIN", error); }

    bool LockSchema(std::string& error) override
    {
        // The lock belongs to the transaction and ends with its commit or rollback, so it needs no
        // unlock but must be taken after Begin. Other programs wait here while one migrates.
        return SqlBackend::Run("SELECT pg_advisory_xact_lock(hashtextextended('scalelink schema', 0))", {}, nullptr,
                               error);
    }

    std::string Type(const std::string& type) const override
    {
        // The server's own INTEGER has 32 bits, too few for the 64-bit numbers of SqlValue.
        if (type == "INTEGER") return "BIGINT";
        if (type == "REAL") return "NUMERIC";
        if (type == "BLOB") return "BYTEA";
        return type;
    }

    // Quoting keeps the case of a name and allows reserved words; a name created this way must be
    // quoted in each later use too, unless it is plain lower case.
    std::string Name(const std::string& name) const override { return "\"" + name + "\""; }

    std::string StoredText(const std::string& text) const override
    {
        // All or nothing: if one byte breaks the encoding, the whole text is taken as Latin-1 and
        // each byte from 0x80 up becomes two. 0xe4 gives 0xc0 | 3 = 0xc3 and 0x80 | 0x24 = 0xa4.
        if (IsUtf8(text)) return text;
        std::string out;
        for (char c : text) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x80) {
                out += c;
            } else {
                out += static_cast<char>(0xc0 | (b >> 6));
                out += static_cast<char>(0x80 | (b & 0x3f));
            }
        }
        return out;
    }

    bool Tables(std::set<std::string>& out, std::string& error) override
    {
        out.clear();
        std::vector<SqlRow> rows;
        // current_schema() limits the list to the schema where unqualified CREATE TABLE statements
        // put their tables, so namesakes in other schemas do not count.
        if (!SqlBackend::Run("SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema()",
                             {}, &rows, error))
            return false;
        for (const SqlRow& r : rows) out.insert(r[0].AsText());
        return true;
    }

    bool Columns(const std::string& table, std::set<std::string>& out, std::string& error) override
    {
        out.clear();
        std::vector<SqlRow> rows;
        if (!SqlBackend::Run("SELECT column_name FROM information_schema.columns WHERE table_schema = "
                             "current_schema() AND table_name = ?1",
                             {SqlValue::Text(table)}, &rows, error))
            return false;
        for (const SqlRow& r : rows) out.insert(r[0].AsText());
        return true;
    }

    bool HasSessionLocks() const override { return true; }

    // Returns at once: false means the query failed, while a lock held by another session gives
    // true with got false. The server counts repeated locks by one session, so each one granted
    // needs its own Unlock; closing the connection frees them all.
    bool TryLock(const std::string& name, bool& got, std::string& error) override
    {
        std::vector<SqlRow> rows;
        if (!SqlBackend::Run("SELECT pg_try_advisory_lock(hashtextextended(?1, 0))", {SqlValue::Text(name)}, &rows,
                             error))
            return false;
        // Run has no case for booleans, so one arrives as the server's text, "t" or "f".
        got = !rows.empty() && rows[0][0].AsText() == "t";
        return true;
    }

    bool Unlock(const std::string& name, std::string& error) override
    {
        return SqlBackend::Run("SELECT pg_advisory_unlock(hashtextextended(?1, 0))", {SqlValue::Text(name)}, nullptr,
                               error);
    }

private:
    PGconn* conn_;
    std::map<std::string, std::string> prepared_;
};

bool PgStatement::Run(const std::vector<SqlValue>& params, std::vector<SqlRow>* rows, int64_t* changes,
                      std::string& error)
{
    // Every parameter as text but blobs, in binary; typed so that the
    // server need not guess (a NULL leaves its type to the server).
    std::vector<Oid> types(params.size(), 0);
    // Sized in full before the loop, since values holds pointers into these strings and a growing
    // vector could move them.
    std::vector<std::string> text(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    std::vector<int> lengths(params.size(), 0), formats(params.size(), 0);
    for (size_t i = 0; i < params.size(); ++i) {
        const SqlValue& v = params[i];
        switch (v.kind) {
        // The pointer stays null, which libpq sends as NULL, and the type stays 0.
        case SqlValue::Kind::Null: continue;
        case SqlValue::Kind::Int: types[i] = kInt8; break;
        case SqlValue::Kind::Real: types[i] = kFloat8; break;
        case SqlValue::Kind::Text: types[i] = kText; break;
        case SqlValue::Kind::Blob:
            types[i] = kBytea;
            formats[i] = 1;
            break;
        }
        if (v.kind == SqlValue::Kind::Real)
            text[i] = Shortest(v.d);
        else if (v.kind == SqlValue::Kind::Int)
            text[i] = std::to_string(v.i);
        else if (v.kind == SqlValue::Kind::Text)
            text[i] = db_.StoredText(v.s);
        else
            text[i] = v.s;
        values[i] = text[i].c_str();
        lengths[i] = static_cast<int>(text[i].size());
    }
    std::string name;
    if (!db_.Prepared(sql_, types, name, error)) return false;
    // The final 0 asks for results in text form, which is why numbers are parsed and blobs
    // unescaped below.
    PGresult* r = PQexecPrepared(db_.Conn(), name.c_str(), static_cast<int>(params.size()), values.data(),
                                 lengths.data(), formats.data(), 0);
    error = ResultError(db_.Conn(), r);
    if (!error.empty()) {
        PQclear(r);
        return false;
    }
    if (rows != nullptr) {
        rows->clear();
        const int n = PQntuples(r), columns = PQnfields(r);
        rows->reserve(static_cast<size_t>(n));
        for (int t = 0; t < n; ++t) {
            SqlRow row;
            row.reserve(static_cast<size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                if (PQgetisnull(r, t, c)) {
                    row.push_back(SqlValue::Null());
                    continue;
                }
                const char* value = PQgetvalue(r, t, c);
                switch (PQftype(r, c)) {
                case kInt2:
                case kInt4:
                case kInt8: row.push_back(SqlValue::Int(std::strtoll(value, nullptr, 10))); break;
                case kFloat4:
                case kFloat8:
                // NUMERIC is the server's type for REAL columns, so reading it as a double gives
                // the same kind as SQLite does.
                case kNumeric: row.push_back(SqlValue::Real(std::strtod(value, nullptr))); break;
                case kBytea: {
                    size_t length = 0;
                    // The function allocates the decoded bytes; they are copied into v and must be
                    // freed with PQfreemem.
                    unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(value), &length);
                    SqlValue v;
                    v.kind = SqlValue::Kind::Blob;
                    if (bytes != nullptr) v.s.assign(reinterpret_cast<const char*>(bytes), length);
                    PQfreemem(bytes);
                    row.push_back(std::move(v));
                    break;
                }
                default:
                    row.push_back(SqlValue::Text(std::string(value, static_cast<size_t>(PQgetlength(r, t, c)))));
                }
            }
            rows->push_back(std::move(row));
        }
    }
    if (changes != nullptr) {
        // PQcmdTuples gives an empty string for commands without a row count, such as CREATE
        // TABLE, and that becomes 0.
        const char* n = PQcmdTuples(r);
        *changes = n != nullptr && n[0] != '\0' ? std::strtoll(n, nullptr, 10) : 0;
    }
    PQclear(r);
    return true;
}

// Replaces libpq's default notice processor, which prints to stderr.
void Quiet(void*, const char*) {}

// The target without a password, for a message.
std::string Shown(const std::string& target)
{
    const size_t scheme = target.find("://");
    const size_t at = target.find('@');
    if (scheme == std::string::npos || at == std::string::npos) return target;
    const size_t colon = target.find(':', scheme + 3);
    if (colon == std::string::npos || colon > at) return target;
    return target.substr(0, colon) + ":***" + target.substr(at);
}

}  // namespace

// Only these two prefixes, in lower case, mean a server; anything else is opened as the path of an
// SQLite file.
bool SqlBackend::IsServer(const std::string& target)
{
    return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

std::unique_ptr<SqlBackend> SqlBackend::Open(const std::string& target, const std::string& what, std::string& error)
{
    if (IsServer(target)) {
        PGconn* conn = PQconnectdb(target.c_str());
        if (conn == nullptr || PQstatus(conn) != CONNECTION_OK) {
            error = "cannot open the " + what + " \"" + Shown(target) + "\": " +
                    (conn != nullptr ? PgError(conn) : std::string("out of memory"));
            // libpq hands out a connection object even when connecting fails, and it has to be
            // released; the message is copied from it first.
            PQfinish(conn);
            return nullptr;
        }
        // The server's notices ("relation already exists, skipping") are
        // not the program's output.
        PQsetNoticeProcessor(conn, Quiet, nullptr);
        // From here the backend owns the connection, so the early return below closes it.
        auto db = std::make_unique<PgBackend>(conn);
        std::string why;
        if (!db->Exec("SET client_min_messages = warning", why)) {
            error = "cannot use the " + what + " \"" + Shown(target) + "\": " + why;
            return nullptr;
        }
        return db;
    }
    // SQLite creates a missing file but not the directories above it.
    if (!MakeParentDirectories(target, error)) return nullptr;
    sqlite3* handle = nullptr;
    // FULLMUTEX makes SQLite serialize calls on this connection, so threads may share the handle.
    if (sqlite3_open_v2(target.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        error = "cannot open the " + what + " \"" + target + "\": " + (handle ? sqlite3_errmsg(handle) : "out of memory");
        // A failed open usually still returns a handle, which holds the message and must be
        // closed; closing a null one does nothing.
        sqlite3_close(handle);
        return nullptr;
    }
    // Another process (a second shard run by mistake) waits rather than fails at once.
    sqlite3_busy_timeout(handle, 10000);
    return std::make_unique<SqliteBackend>(handle);
}

}  // namespace scalelink::tool
