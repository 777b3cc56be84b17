/*
 * Turns calls on the store into SQL run through one SqlBackend connection. Open connects, sets up
 * SQLite and applies the schema's migrations; it must succeed before the other methods run, as
 * they use db_ without a test. From then on a method takes mutex_, binds its values as parameters,
 * and runs one statement or, through Change, several in one transaction. The tables known and
 * records work as a pair: Load reads both, Begin and Forget change both together, and Put, Remove,
 * Doubt and DoubtRange write to records alone. A lease is a row naming a process, backed on a
 * server by a session lock that leases_ remembers.
 */
#include "state/state_store.h"

#include "state/sql_backend.h"

#include <sys/stat.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace scalelink::tool {
namespace {

// Schema 1: what is known of each scale, the records it holds, its syncs,
// contacts and leases.
bool CreateTables(SqlBackend& db, void*, std::string& error)
{
    // The table known is kept apart from records so that a type known to hold nothing differs from
    // a type never seen. IF NOT EXISTS lets the statements pass over tables that are already
    // there. WITHOUT ROWID, which keeps the rows in the primary key's own tree, is SQLite's clause
    // and would be a syntax error on PostgreSQL.
    const auto t = [&](const char* type) { return db.Type(type); };
    return db.Exec("CREATE TABLE IF NOT EXISTS known(scale TEXT NOT NULL, type " + t("INTEGER") +
                       " NOT NULL, PRIMARY KEY(scale, type));"
                       "CREATE TABLE IF NOT EXISTS records(scale TEXT NOT NULL, type " + t("INTEGER") +
                       " NOT NULL, key " + t("INTEGER") + " NOT NULL, digest " + t("BLOB") +
                       ", PRIMARY KEY(scale, type, key))" +
                       (db.Which() == SqlBackend::Kind::SQLite ? " WITHOUT ROWID;" : ";") +
                       "CREATE TABLE IF NOT EXISTS syncs(scale TEXT NOT NULL, type " + t("INTEGER") +
                       " NOT NULL, time TEXT NOT NULL, records " + t("INTEGER") + ", written " + t("INTEGER") +
                       ", deleted " + t("INTEGER") + ", exchanges " + t("INTEGER") + ", PRIMARY KEY(scale, type));"
                       "CREATE TABLE IF NOT EXISTS scales(scale TEXT PRIMARY KEY, address TEXT, scale_type " +
                       t("INTEGER") + ", last_contact TEXT, last_error TEXT, last_error_time TEXT);"
                       "CREATE TABLE IF NOT EXISTS leases(scale TEXT PRIMARY KEY, host TEXT NOT NULL, pid " +
                       t("INTEGER") + " NOT NULL, started TEXT NOT NULL, time TEXT NOT NULL);",
                   error);
}

const std::vector<Migration>& StateMigrations()
{
    // A database already at version 1 does not run CreateTables again, so a change of the schema
    // needs a new entry with the next version, and kStateSchema raised with it; an edit of
    // CreateTables would reach new databases only.
    static const std::vector<Migration> migrations = {
        {1, "known, records, syncs, scales and leases", CreateTables},
    };
    return migrations;
}

using V = SqlValue;

// This host's name, for a lease.
std::string HostName()
{
    char name[256] = {};
    // The buffer starts zeroed and its last byte is not offered, so the name is terminated even
    // when it is cut off.
    if (gethostname(name, sizeof name - 1) != 0) return "?";
    return name;
}

// When the process started (clock ticks after boot, from /proc), so that a
// reused process id is not taken for a lease's holder; empty when unknown.
std::string StartTime(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(in, text);
    // The second field is the command name in parentheses, which may itself hold spaces and
    // parentheses. Only after the last ")" can the fields be counted by spaces.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return "";
    // Skips ") " and so begins at field 3; the loop then reads 20 words, and the last one, field
    // 22, stays in field.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // Field 22 of the line is the start time; the state is field 3.
    for (int i = 3; i <= 22 && (fields >> field); ++i) {
    }
    return field;
}

// Whether the process pid on this host with that start time still runs.
bool Alive(pid_t pid, const std::string& started)
{
    if (pid <= 0) return false;
    // Signal 0 only probes. Any other failure than ESRCH, such as EPERM for another user's
    // process, means that the process exists.
    if (kill(pid, 0) != 0 && errno == ESRCH) return false;
    const std::string now = StartTime(pid);
    // A start time that cannot be read on either side counts as a match: in doubt the holder is
    // taken to be alive and its lease is left alone. Two known times that differ mean that the pid
    // now belongs to another process.
    return now.empty() || started.empty() || now == started;
}

}  // namespace

std::string StateName(const std::string& name, const std::string& address)
{
    // "deli" and "h:9" give "deli@h:9"; without a name it is "h:9". kAtAddress finds a scale by
    // this form, so the two must change together.
    return name.empty() ? address : name + "@" + address;
}

std::string UtcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    // gmtime_r fills the caller's tm, where gmtime would share one buffer among the threads. The
    // text has a fixed width, so comparing two such times as text compares them in time.
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

std::string DefaultStatePath()
{
    const char* xdg = std::getenv("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is passed over, or the store's place would depend on the working
    // directory.
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/scalelink/state.db";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : ".") + "/.local/state/scalelink/state.db";
}

bool MakeParentDirectories(const std::string& path, std::string& error)
{
    // The search starts at 1 so that the "/" of an absolute path is not taken for a directory to
    // make. "/a/b/state.db" makes "/a", then "/a/b"; a path without a directory part makes
    // nothing. A directory that exists already, or that another process makes meanwhile, is no
    // error.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        const std::string dir = path.substr(0, at);
        if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
            error = "cannot make the directory \"" + dir + "\": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}


bool IsDatabaseServer(const std::string& target) { return SqlBackend::IsServer(target); }

// Defined here, where SqlBackend is a complete type: the header only declares it, and the
// unique_ptr needs the whole class to destroy it.
StateStore::StateStore() = default;
StateStore::~StateStore() = default;

namespace {

// Runs statements in one transaction: each statement with each of its
// parameter sets. False with error set, everything rolled back.
bool Change(SqlBackend& db, const std::vector<std::pair<std::string, std::vector<std::vector<SqlValue>>>>& steps,
            std::string& error)
{
    // The backend's own text is kept and only prefixed, here and below, so that the caller sees
    // which part of the program failed.
    if (!db.Begin(error)) {
        error = "state store: " + error;
        return false;
    }
    bool ok = true;
    for (size_t i = 0; ok && i < steps.size(); ++i) {
        // A statement is prepared once and run for each of its parameter sets. With no sets it is
        // prepared but not run, which is how Begin with no records leaves a type known and empty.
        // The first failure ends both loops through ok.
        const std::unique_ptr<SqlStatement> s = db.Prepare(steps[i].first, error);
        ok = s != nullptr;
        for (size_t j = 0; ok && j < steps[i].second.size(); ++j) ok = s->Run(steps[i].second[j], nullptr, nullptr, error);
    }
    if (!ok) {
        error = "state store: " + error;
        db.Rollback();
        return false;
    }
    if (db.Commit(error)) return true;
    error = "state store: " + error;
    return false;
}

// The names of the scale at address (?1), under which the store knows a
// type: its address alone, or NAME@address.
const char kAtAddress[] = "(scale = ?1 OR substr(scale, length(scale) - length(?1)) = '@' || ?1)";

}  // namespace

bool StateStore::Open(const std::string& path, std::string& error)
{
    // Open takes no lock, so it has to be finished before other threads use the store.
    db_ = SqlBackend::Open(path, "state store", error);
    if (db_ == nullptr) return false;
    std::string why;
    // The journal mode cannot be changed inside a transaction, so this comes before
    // ApplyMigrations. With WAL, readers go on while one connection writes. On failure here or
    // below, db_ is reset, so that no half-prepared database stays open.
    if (db_->Which() == SqlBackend::Kind::SQLite && !db_->Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", why)) {
        error = "cannot use the state store \"" + path + "\": state store: " + why;
        db_.reset();
        return false;
    }
    if (!ApplyMigrations(*db_, StateMigrations(), nullptr, nullptr, why)) {
        error = "cannot use the state store \"" + path + "\": state store: " + why;
        db_.reset();
        return false;
    }
    return true;
}

bool StateStore::Load(const std::string& scale, int type, bool& known, std::map<uint32_t, RecordDigest>& digests,
                      std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    digests.clear();
    std::vector<SqlRow> rows;
    if (!db_->Run("SELECT 1 FROM known WHERE scale = ?1 AND type = ?2", {V::Text(scale), V::Int(type)}, &rows, error)) {
        error = "state store: " + error;
        return false;
    }
    // known says whether the type has a row of its own, not whether there are records: known with
    // an empty map means that the scale holds nothing of the type.
    known = !rows.empty();
    if (!db_->Run("SELECT key, digest FROM records WHERE scale = ?1 AND type = ?2", {V::Text(scale), V::Int(type)},
                  &rows, error)) {
        error = "state store: " + error;
        return false;
    }
    // A NULL digest becomes the empty string, the mark of a record in doubt. Keys are stored as
    // 64-bit values, so one above 2147483647 stays positive and the cast gives it back unchanged.
    for (const SqlRow& r : rows) digests[static_cast<uint32_t>(r[0].AsInt())] = r[1].IsNull() ? std::string() : r[1].s;
    return true;
}

bool StateStore::Begin(const std::string& scale, int type, const std::map<uint32_t, RecordDigest>& records,
                       std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::vector<SqlValue>> puts;
    puts.reserve(records.size());
    for (const auto& [key, digest] : records) puts.push_back({V::Text(scale), V::Int(type), V::Int(key), V::Blob(digest)});
    // The old records go first, so the plain INSERT meets no key of this scale and type. As all of
    // it is one transaction, an interrupted call leaves the former picture whole, never a type
    // marked known with part of its records.
    return Change(*db_,
                  {{"DELETE FROM records WHERE scale = ?1 AND type = ?2", {{V::Text(scale), V::Int(type)}}},
                   {"INSERT INTO known(scale, type) VALUES (?1, ?2) ON CONFLICT DO NOTHING",
                    {{V::Text(scale), V::Int(type)}}},
                   {"INSERT INTO records(scale, type, key, digest) VALUES (?1, ?2, ?3, ?4)", puts}},
                  error);
}

bool StateStore::Put(const std::string& scale, int type,
                     const std::vector<std::pair<uint32_t, RecordDigest>>& records, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::vector<SqlValue>> puts;
    puts.reserve(records.size());
    for (const auto& [key, digest] : records) puts.push_back({V::Text(scale), V::Int(type), V::Int(key), V::Blob(digest)});
    // An existing key has its digest replaced. V::Blob turns an empty digest into NULL, so the
    // same statement puts a record in doubt before it is sent and records its digest once
    // acknowledged. The table known is not touched: that is Begin's work.
    return Change(*db_,
                  {{"INSERT INTO records(scale, type, key, digest) VALUES (?1, ?2, ?3, ?4)"
                    " ON CONFLICT(scale, type, key) DO UPDATE SET digest = excluded.digest",
                    puts}},
                  error);
}

bool StateStore::Remove(const std::string& scale, int type, const std::vector<uint32_t>& keys, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::vector<SqlValue>> dels;
    dels.reserve(keys.size());
    for (uint32_t key : keys) dels.push_back({V::Text(scale), V::Int(type), V::Int(key)});
    // A key the store does not hold deletes nothing and is no error.
    return Change(*db_, {{"DELETE FROM records WHERE scale = ?1 AND type = ?2 AND key = ?3", dels}}, error);
}

bool StateStore::Doubt(const std::string& address, int type, const std::vector<uint32_t>& keys, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // One statement per key: every name the store knows the type under.
    std::vector<std::vector<SqlValue>> puts;
    puts.reserve(keys.size());
    for (uint32_t key : keys) puts.push_back({V::Text(address), V::Int(type), V::Int(key)});
    // Unlike DoubtRange this also inserts keys the store did not hold, since the other command may
    // be about to create them. The SELECT over known yields one row per name of the scale, so a
    // scale stored as "h:9" and "deli@h:9" gets two; a type not known gets none. The cast gives
    // the bare NULL the column's type.
    return Change(*db_,
                  {{"INSERT INTO records(scale, type, key, digest) SELECT scale, type, ?3, CAST(NULL AS " +
                        db_->Type("BLOB") + ") FROM known WHERE type = ?2 AND " +
                        kAtAddress + " ON CONFLICT(scale, type, key) DO UPDATE SET digest = NULL",
                    puts}},
                  error);
}

bool StateStore::DoubtRange(const std::string& address, int type, uint32_t from, uint32_t to, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Both ends of the range belong to it. Keys without a row are not added, as a range may span
    // far more keys than the scale holds.
    if (db_->Run(std::string("UPDATE records SET digest = NULL WHERE type = ?2 AND key BETWEEN ?3 AND ?4 AND ") +
                     kAtAddress,
                 {V::Text(address), V::Int(type), V::Int(from), V::Int(to)}, nullptr, error))
        return true;
    error = "state store: " + error;
    return false;
}

bool StateStore::Forget(const std::string& address, int type, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string where = std::string(" WHERE type = ?2 AND ") + kAtAddress;
    // Both tables have to be emptied: with its row in known left behind, the type would read as
    // known and empty, and Load could not tell that nothing is known of it.
    return Change(*db_,
                  {{"DELETE FROM records" + where, {{V::Text(address), V::Int(type)}}},
                   {"DELETE FROM known" + where, {{V::Text(address), V::Int(type)}}}},
                  error);
}

bool StateStore::TakeLease(const std::string& scale, bool& busy, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    busy = false;
    const std::string host = HostName(), started = StartTime(getpid());
    // Reports the lease as taken and returns false for the caller to pass on. It expects a row of
    // host, pid, started and time, in that order.
    const auto holder = [&](const SqlRow& r) {
        busy = true;
        error = "another sync (process " + r[1].AsText() + " on " + r[0].AsText() + ", since " + r[3].AsText() +
                ") works on this scale";
        return false;
    };
    const char* take = "INSERT INTO leases(scale, host, pid, started, time) VALUES (?1, ?2, ?3, ?4, ?5)"
                       " ON CONFLICT(scale) DO UPDATE SET host = excluded.host, pid = excluded.pid,"
                       " started = excluded.started, time = excluded.time";
    const std::vector<SqlValue> mine = {V::Text(scale), V::Text(host), V::Int(getpid()), V::Text(started),
                                        V::Text(UtcNow())};
    std::vector<SqlRow> rows;
    if (db_->HasSessionLocks()) {
        // The server's lock decides; the row tells who holds it.
        bool got = false;
        // A PostgreSQL session may take an advisory lock it already holds once more, so leases_ is
        // asked first. When this store has the lease, got stays false and a second sync in the
        // same process is refused like a foreign one.
        if (leases_.count(scale) == 0 && !db_->TryLock("lease " + scale, got, error)) {
            error = "state store: " + error;
            return false;
        }
        if (!got) {
            if (!db_->Run("SELECT host, pid, started, time FROM leases WHERE scale = ?1", {V::Text(scale)}, &rows,
                          error)) {
                error = "state store: " + error;
                return false;
            }
            // The holder writes its row only after it has the lock, so for a moment there may be
            // none to name it by.
            if (rows.empty()) rows.push_back({V::Text("?"), V::Text("?"), V::Text(""), V::Text("?")});
            return holder(rows[0]);
        }
        if (!db_->Run(take, mine, nullptr, error)) {
            std::string ignored;
            // Without its row the lease is not given out, and the lock must not stay behind: it
            // would block the scale for as long as this connection lives.
            db_->Unlock("lease " + scale, ignored);
            error = "state store: " + error;
            return false;
        }
        leases_.insert(scale);
        return true;
    }
    // Begin takes SQLite's write lock, so no other process can read the row and take the lease
    // between this SELECT and the write below.
    if (!db_->Begin(error)) {
        error = "state store: " + error;
        return false;
    }
    bool ok = db_->Run("SELECT host, pid, started, time FROM leases WHERE scale = ?1", {V::Text(scale)}, &rows, error);
    if (ok && !rows.empty()) {
        const std::string holderHost = rows[0][0].AsText(), holderStarted = rows[0][2].AsText();
        const auto pid = static_cast<pid_t>(rows[0][1].AsInt());
        // A holder on another host cannot be asked; it holds until released.
        if (holderHost != host || Alive(pid, holderStarted)) {
            db_->Rollback();
            return holder(rows[0]);
        }
    }
    ok = ok && db_->Run(take, mine, nullptr, error);
    if (!ok) {
        db_->Rollback();
        error = "state store: " + error;
        return false;
    }
    if (db_->Commit(error)) return true;
    error = "state store: " + error;
    return false;
}

bool StateStore::ReleaseLease(const std::string& scale, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Host and pid in the condition leave another process's lease alone; when no row matches, the
    // call still succeeds. The row goes while the server's lock is still held. SQLite leases are
    // not entered in leases_, so Unlock is called only on a server.
    bool ok = db_->Run("DELETE FROM leases WHERE scale = ?1 AND host = ?2 AND pid = ?3",
                       {V::Text(scale), V::Text(HostName()), V::Int(getpid())}, nullptr, error);
    if (ok && leases_.erase(scale) != 0) ok = db_->Unlock("lease " + scale, error);
    if (ok) return true;
    error = "state store: " + error;
    return false;
}

bool StateStore::RecordSync(const SyncRow& row, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // One row per scale and type: a new sync replaces the figures of the last one, and no history
    // is kept.
    if (db_->Run("INSERT INTO syncs(scale, type, time, records, written, deleted, exchanges)"
                 " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(scale, type) DO UPDATE SET time = excluded.time,"
                 " records = excluded.records, written = excluded.written, deleted = excluded.deleted,"
                 " exchanges = excluded.exchanges",
                 {V::Text(row.scale), V::Int(row.type), V::Text(row.time), V::Int(static_cast<int64_t>(row.records)),
                  V::Int(static_cast<int64_t>(row.written)), V::Int(static_cast<int64_t>(row.deleted)),
                  V::Int(static_cast<int64_t>(row.exchanges))},
                 nullptr, error))
        return true;
    error = "state store: " + error;
    return false;
}

bool StateStore::RecordContact(const std::string& scale, const std::string& address, int scaleType,
                               const std::string& failure, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string now = UtcNow();
    // NULL stands for "nothing new", and the coalesce calls below then keep the stored value.
    // After a success at T1 and a failure at T2 the row has last_contact T1 and last_error_time
    // T2; a later success at T3 moves only last_contact and leaves the error standing.
    const std::vector<SqlValue> values = {V::Text(scale),
                                          V::Text(address),
                                          scaleType >= 0 ? V::Int(scaleType) : V::Null(),
                                          failure.empty() ? V::Text(now) : V::Null(),
                                          failure.empty() ? V::Null() : V::Text(failure),
                                          failure.empty() ? V::Null() : V::Text(now)};
    if (db_->Run("INSERT INTO scales(scale, address, scale_type, last_contact, last_error, last_error_time)"
                 " VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(scale) DO UPDATE SET address = excluded.address,"
                 " scale_type = coalesce(excluded.scale_type, scales.scale_type),"
                 " last_contact = coalesce(excluded.last_contact, scales.last_contact),"
                 " last_error = coalesce(excluded.last_error, scales.last_error),"
                 " last_error_time = coalesce(excluded.last_error_time, scales.last_error_time)",
                 values, nullptr, error))
        return true;
    error = "state store: " + error;
    return false;
}

bool StateStore::Syncs(std::vector<SyncRow>& out, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    out.clear();
    std::vector<SqlRow> rows;
    if (!db_->Run("SELECT scale, type, time, records, written, deleted, exchanges FROM syncs ORDER BY scale, type", {},
                  &rows, error)) {
        error = "state store: " + error;
        return false;
    }
    for (const SqlRow& r : rows)
        out.push_back({r[0].AsText(), static_cast<int>(r[1].AsInt()), r[2].AsText(), static_cast<uint64_t>(r[3].AsInt()),
                       static_cast<uint64_t>(r[4].AsInt()), static_cast<uint64_t>(r[5].AsInt()),
                       static_cast<uint64_t>(r[6].AsInt())});
    return true;
}

bool StateStore::Scales(std::vector<ScaleRow>& out, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    out.clear();
    std::vector<SqlRow> rows;
    if (!db_->Run("SELECT scale, address, coalesce(scale_type, -1), last_contact, last_error, last_error_time"
                  " FROM scales ORDER BY scale",
                  {}, &rows, error)) {
        error = "state store: " + error;
        return false;
    }
    for (const SqlRow& r : rows)
        out.push_back({r[0].AsText(), r[1].AsText(), static_cast<int>(r[2].AsInt()), r[3].AsText(), r[4].AsText(),
                       r[5].AsText()});
    return true;
}

}  // namespace scalelink::tool
