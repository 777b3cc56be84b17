// The SQL under the state store and the sales database: an SQLite file (the
// embedded default) or a PostgreSQL server, named by a postgresql:// URI
// (a libpq connection string), that the shards of a chain share. Both speak
// one dialect as the two classes write it: parameters ?1, ?2...; INSERT ...
// ON CONFLICT; the types INTEGER, REAL, TEXT and BLOB, which Type() names
// for the backend. A backend is one connection, used by one thread at a time.
//
// Each database carries the schema versions applied to it in the table
// schema_migrations (version, what, applied_at); an SQLite database also in
// PRAGMA user_version, as older programs kept it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace scalelink::tool {

// A parameter of a statement, or a value of a result row.
struct SqlValue {
    enum class Kind { Null, Int, Real, Text, Blob };
    Kind kind = Kind::Null;
    int64_t i = 0;
    double d = 0;
    std::string s;  // Text and Blob

    static SqlValue Null() { return {}; }
    static SqlValue Int(int64_t v) { return {Kind::Int, v, 0, {}}; }
    static SqlValue Real(double v) { return {Kind::Real, 0, v, {}}; }
    static SqlValue Text(std::string v) { return {Kind::Text, 0, 0, std::move(v)}; }
    // An empty blob is NULL, as the store keeps a digest it does not know.
    static SqlValue Blob(std::string v) { return v.empty() ? SqlValue{} : SqlValue{Kind::Blob, 0, 0, std::move(v)}; }

    bool IsNull() const { return kind == Kind::Null; }
    // The value as an integer (text read as a number; NULL 0).
    int64_t AsInt() const;
    // The value as text: numbers printed, NULL empty, a blob's bytes.
    std::string AsText() const;
};

using SqlRow = std::vector<SqlValue>;

// A statement prepared once and run with new parameters.
class SqlStatement {
public:
    virtual ~SqlStatement() = default;
    // Runs the statement; its result rows into rows, when given (else they
    // are dropped), and the number of rows it changed into changes.
    virtual bool Run(const std::vector<SqlValue>& params, std::vector<SqlRow>* rows, int64_t* changes,
                     std::string& error) = 0;
};

class SqlBackend {
public:
    enum class Kind { SQLite, PostgreSQL };
    virtual ~SqlBackend() = default;

    // Whether target names a PostgreSQL server (postgresql:// or
    // postgres://) rather than an SQLite file.
    static bool IsServer(const std::string& target);
    // Connects to the server, or opens (and makes, with its directories)
    // the SQLite file. False with error set ("cannot open WHAT TARGET: ...");
    // a URI's password is not repeated in it.
    static std::unique_ptr<SqlBackend> Open(const std::string& target, const std::string& what,
                                            std::string& error);

    virtual Kind Which() const = 0;
    // Statements without parameters, several separated by ";".
    virtual bool Exec(const std::string& sql, std::string& error) = 0;
    virtual std::unique_ptr<SqlStatement> Prepare(const std::string& sql, std::string& error) = 0;
    // Prepares and runs one statement.
    bool Run(const std::string& sql, const std::vector<SqlValue>& params, std::vector<SqlRow>* rows,
             std::string& error, int64_t* changes = nullptr);

    // A transaction that writes: SQLite takes its write lock at the start.
    virtual bool Begin(std::string& error) = 0;
    bool Commit(std::string& error) { return Exec("COMMIT", error); }
    void Rollback();
    // In a transaction: waits until no other connection changes the schema
    // (PostgreSQL; SQLite's write lock is held already).
    virtual bool LockSchema(std::string& error) = 0;

    // The backend's name for a column type: INTEGER, REAL, TEXT or BLOB.
    virtual std::string Type(const std::string& type) const = 0;
    // An identifier as the backend takes any name (PostgreSQL reserves
    // words that a figure may be named by).
    virtual std::string Name(const std::string& name) const = 0;
    // Text as the database keeps it: as it is in SQLite; on a server, whose
    // text is UTF-8, bytes that are not UTF-8 are read as Latin-1 (a scale's
    // code page).
    virtual std::string StoredText(const std::string& text) const { return text; }
    // The tables of the database (of its schema on the server), and the
    // columns of one (none when there is no such table).
    virtual bool Tables(std::set<std::string>& out, std::string& error) = 0;
    virtual bool Columns(const std::string& table, std::set<std::string>& out, std::string& error) = 0;

    // A lock held by this connection until unlocked or the connection ends
    // (with the process that holds it, on any machine): PostgreSQL's
    // advisory locks. SQLite has none: HasSessionLocks() is false.
    virtual bool HasSessionLocks() const { return false; }
    virtual bool TryLock(const std::string& name, bool& got, std::string& error);
    virtual bool Unlock(const std::string& name, std::string& error);

    // The highest schema version applied (0: none), and the record of one
    // applied, in the transaction that applied it.
    bool SchemaVersion(int& version, std::string& error);
    bool RecordMigration(int version, const std::string& what, std::string& error);
};

// One change of a schema: what it does, and the function that does it, run
// in a transaction with the schema locked.
struct Migration {
    int version;
    std::string what;
    bool (*apply)(SqlBackend& db, void* context, std::string& error);
};

// Brings the database to the last of migrations (in ascending versions),
// in one transaction: each migration past the database's version is applied
// and recorded. A database of a version past the last is refused (error
// names the versions). found, when given, is the version the database had.
bool ApplyMigrations(SqlBackend& db, const std::vector<Migration>& migrations, void* context, int* found,
                     std::string& error);

}  // namespace scalelink::tool
