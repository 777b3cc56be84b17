#include "state/state_store.h"

#include <sqlite3.h>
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

const char kSchema[] =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=NORMAL;"
    "CREATE TABLE IF NOT EXISTS known(scale TEXT NOT NULL, type INTEGER NOT NULL, PRIMARY KEY(scale, type));"
    "CREATE TABLE IF NOT EXISTS records(scale TEXT NOT NULL, type INTEGER NOT NULL, key INTEGER NOT NULL,"
    " digest BLOB, PRIMARY KEY(scale, type, key)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS syncs(scale TEXT NOT NULL, type INTEGER NOT NULL, time TEXT NOT NULL,"
    " records INTEGER, written INTEGER, deleted INTEGER, exchanges INTEGER, PRIMARY KEY(scale, type));"
    "CREATE TABLE IF NOT EXISTS scales(scale TEXT PRIMARY KEY, address TEXT, scale_type INTEGER,"
    " last_contact TEXT, last_error TEXT, last_error_time TEXT);"
    "CREATE TABLE IF NOT EXISTS leases(scale TEXT PRIMARY KEY, host TEXT NOT NULL, pid INTEGER NOT NULL,"
    " started TEXT NOT NULL, time TEXT NOT NULL);";

// This host's name, for a lease.
std::string HostName()
{
    char name[256] = {};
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
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return "";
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
    if (kill(pid, 0) != 0 && errno == ESRCH) return false;
    const std::string now = StartTime(pid);
    return now.empty() || started.empty() || now == started;
}

// A prepared statement, finalized at the end of its scope.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) { ok_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) == SQLITE_OK; }
    ~Statement() { sqlite3_finalize(s_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool Ok() const { return ok_; }
    Statement& Text(int i, const std::string& v)
    {
        sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Int(int i, int64_t v)
    {
        sqlite3_bind_int64(s_, i, v);
        return *this;
    }
    Statement& Blob(int i, const std::string& v)
    {
        if (v.empty())
            sqlite3_bind_null(s_, i);
        else
            sqlite3_bind_blob(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step() { return ok_ ? sqlite3_step(s_) : SQLITE_ERROR; }
    // Runs to the end and resets for new bindings; false on an error.
    bool Run()
    {
        const int rc = Step();
        sqlite3_reset(s_);
        return rc == SQLITE_DONE;
    }
    int64_t ColumnInt(int i) const { return sqlite3_column_int64(s_, i); }
    std::string ColumnText(int i) const
    {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
        return t == nullptr ? std::string() : std::string(t, static_cast<size_t>(sqlite3_column_bytes(s_, i)));
    }
    std::string ColumnBlob(int i) const
    {
        const auto* b = static_cast<const char*>(sqlite3_column_blob(s_, i));
        return b == nullptr ? std::string() : std::string(b, static_cast<size_t>(sqlite3_column_bytes(s_, i)));
    }
    std::string Error() const { return sqlite3_errmsg(db_); }

private:
    sqlite3* db_;
    sqlite3_stmt* s_ = nullptr;
    bool ok_ = false;
};

}  // namespace

std::string StateName(const std::string& name, const std::string& address)
{
    return name.empty() ? address : name + "@" + address;
}

std::string UtcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

std::string DefaultStatePath()
{
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/scalelink/state.db";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : ".") + "/.local/state/scalelink/state.db";
}

bool MakeParentDirectories(const std::string& path, std::string& error)
{
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        const std::string dir = path.substr(0, at);
        if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
            error = "cannot make the directory \"" + dir + "\": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

StateStore::~StateStore() { sqlite3_close(db_); }

bool StateStore::Exec(const char* sql, std::string& error)
{
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = std::string("state store: ") + (message != nullptr ? message : "error");
    sqlite3_free(message);
    return false;
}

bool StateStore::Open(const std::string& path, std::string& error)
{
    if (!MakeParentDirectories(path, error)) return false;
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        error = "cannot open the state store \"" + path + "\": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
        return false;
    }
    // Another process (a second shard run by mistake) waits rather than fails at once.
    sqlite3_busy_timeout(db_, 10000);
    if (!Exec(kSchema, error)) {
        error = "cannot use the state store \"" + path + "\": " + error;
        return false;
    }
    return true;
}

bool StateStore::Load(const std::string& scale, int type, bool& known, std::map<uint32_t, RecordDigest>& digests,
                      std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    digests.clear();
    Statement k(db_, "SELECT 1 FROM known WHERE scale = ?1 AND type = ?2");
    k.Text(1, scale).Int(2, type);
    const int rc = k.Step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        error = "state store: " + k.Error();
        return false;
    }
    known = rc == SQLITE_ROW;
    Statement r(db_, "SELECT key, digest FROM records WHERE scale = ?1 AND type = ?2");
    r.Text(1, scale).Int(2, type);
    int step;
    while ((step = r.Step()) == SQLITE_ROW) digests[static_cast<uint32_t>(r.ColumnInt(0))] = r.ColumnBlob(1);
    if (step != SQLITE_DONE) {
        error = "state store: " + r.Error();
        return false;
    }
    return true;
}

bool StateStore::Begin(const std::string& scale, int type, const std::map<uint32_t, RecordDigest>& records,
                       std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Exec("BEGIN IMMEDIATE", error)) return false;
    Statement clear(db_, "DELETE FROM records WHERE scale = ?1 AND type = ?2");
    Statement mark(db_, "INSERT OR IGNORE INTO known(scale, type) VALUES (?1, ?2)");
    Statement put(db_, "INSERT INTO records(scale, type, key, digest) VALUES (?1, ?2, ?3, ?4)");
    bool ok = clear.Text(1, scale).Int(2, type).Run() && mark.Text(1, scale).Int(2, type).Run();
    for (auto it = records.begin(); ok && it != records.end(); ++it)
        ok = put.Text(1, scale).Int(2, type).Int(3, it->first).Blob(4, it->second).Run();
    if (!ok) {
        error = "state store: " + std::string(sqlite3_errmsg(db_));
        std::string ignored;
        Exec("ROLLBACK", ignored);
        return false;
    }
    return Exec("COMMIT", error);
}

bool StateStore::Put(const std::string& scale, int type,
                     const std::vector<std::pair<uint32_t, RecordDigest>>& records, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Exec("BEGIN IMMEDIATE", error)) return false;
    Statement put(db_, "INSERT OR REPLACE INTO records(scale, type, key, digest) VALUES (?1, ?2, ?3, ?4)");
    bool ok = put.Ok();
    for (size_t i = 0; ok && i < records.size(); ++i)
        ok = put.Text(1, scale).Int(2, type).Int(3, records[i].first).Blob(4, records[i].second).Run();
    if (!ok) {
        error = "state store: " + put.Error();
        std::string ignored;
        Exec("ROLLBACK", ignored);
        return false;
    }
    return Exec("COMMIT", error);
}

bool StateStore::Remove(const std::string& scale, int type, const std::vector<uint32_t>& keys, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Exec("BEGIN IMMEDIATE", error)) return false;
    Statement del(db_, "DELETE FROM records WHERE scale = ?1 AND type = ?2 AND key = ?3");
    bool ok = del.Ok();
    for (size_t i = 0; ok && i < keys.size(); ++i) ok = del.Text(1, scale).Int(2, type).Int(3, keys[i]).Run();
    if (!ok) {
        error = "state store: " + del.Error();
        std::string ignored;
        Exec("ROLLBACK", ignored);
        return false;
    }
    return Exec("COMMIT", error);
}

namespace {

// The names of the scale at address under which the store knows type.
const char kKnownAt[] =
    "SELECT scale FROM known WHERE type = ?2 AND (scale = ?1 OR substr(scale, -length(?1) - 1) = '@' || ?1)";

}  // namespace

bool StateStore::Doubt(const std::string& address, int type, const std::vector<uint32_t>& keys, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Exec("BEGIN IMMEDIATE", error)) return false;
    Statement names(db_, kKnownAt);
    names.Text(1, address).Int(2, type);
    std::vector<std::string> scales;
    int rc;
    while ((rc = names.Step()) == SQLITE_ROW) scales.push_back(names.ColumnText(0));
    bool ok = rc == SQLITE_DONE;
    Statement put(db_, "INSERT OR REPLACE INTO records(scale, type, key, digest) VALUES (?1, ?2, ?3, NULL)");
    for (const std::string& scale : scales)
        for (size_t i = 0; ok && i < keys.size(); ++i) ok = put.Text(1, scale).Int(2, type).Int(3, keys[i]).Run();
    if (!ok) {
        error = "state store: " + std::string(sqlite3_errmsg(db_));
        std::string ignored;
        Exec("ROLLBACK", ignored);
        return false;
    }
    return Exec("COMMIT", error);
}

bool StateStore::DoubtRange(const std::string& address, int type, uint32_t from, uint32_t to, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Statement s(db_,
                "UPDATE records SET digest = NULL WHERE type = ?2 AND key BETWEEN ?3 AND ?4"
                " AND (scale = ?1 OR substr(scale, -length(?1) - 1) = '@' || ?1)");
    s.Text(1, address).Int(2, type).Int(3, from).Int(4, to);
    if (s.Run()) return true;
    error = "state store: " + s.Error();
    return false;
}

bool StateStore::Forget(const std::string& address, int type, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Exec("BEGIN IMMEDIATE", error)) return false;
    const char* where = " WHERE type = ?2 AND (scale = ?1 OR substr(scale, -length(?1) - 1) = '@' || ?1)";
    Statement records(db_, (std::string("DELETE FROM records") + where).c_str());
    Statement known(db_, (std::string("DELETE FROM known") + where).c_str());
    if (!records.Text(1, address).Int(2, type).Run() || !known.Text(1, address).Int(2, type).Run()) {
        error = "state store: " + std::string(sqlite3_errmsg(db_));
        std::string ignored;
        Exec("ROLLBACK", ignored);
        return false;
    }
    return Exec("COMMIT", error);
}

bool StateStore::TakeLease(const std::string& scale, bool& busy, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    busy = false;
    if (!Exec("BEGIN IMMEDIATE", error)) return false;
    const std::string host = HostName(), started = StartTime(getpid());
    Statement held(db_, "SELECT host, pid, started, time FROM leases WHERE scale = ?1");
    held.Text(1, scale);
    const int rc = held.Step();
    bool ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
    if (ok && rc == SQLITE_ROW) {
        const std::string holderHost = held.ColumnText(0), holderStarted = held.ColumnText(2);
        const auto pid = static_cast<pid_t>(held.ColumnInt(1));
        // A holder on another host cannot be asked; it holds until released.
        if (holderHost != host || Alive(pid, holderStarted)) {
            busy = true;
            error = "another sync (process " + std::to_string(pid) + " on " + holderHost + ", since " +
                    held.ColumnText(3) + ") works on this scale";
            std::string ignored;
            Exec("ROLLBACK", ignored);
            return false;
        }
    }
    Statement take(db_, "INSERT OR REPLACE INTO leases(scale, host, pid, started, time) VALUES (?1, ?2, ?3, ?4, ?5)");
    ok = ok && take.Text(1, scale).Text(2, host).Int(3, getpid()).Text(4, started).Text(5, UtcNow()).Run();
    if (!ok) {
        error = "state store: " + std::string(sqlite3_errmsg(db_));
        std::string ignored;
        Exec("ROLLBACK", ignored);
        return false;
    }
    return Exec("COMMIT", error);
}

bool StateStore::ReleaseLease(const std::string& scale, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Statement s(db_, "DELETE FROM leases WHERE scale = ?1 AND host = ?2 AND pid = ?3");
    s.Text(1, scale).Text(2, HostName()).Int(3, getpid());
    if (s.Run()) return true;
    error = "state store: " + s.Error();
    return false;
}

bool StateStore::RecordSync(const SyncRow& row, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Statement s(db_,
                "INSERT OR REPLACE INTO syncs(scale, type, time, records, written, deleted, exchanges)"
                " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    s.Text(1, row.scale).Int(2, row.type).Text(3, row.time);
    s.Int(4, static_cast<int64_t>(row.records)).Int(5, static_cast<int64_t>(row.written));
    s.Int(6, static_cast<int64_t>(row.deleted)).Int(7, static_cast<int64_t>(row.exchanges));
    if (s.Run()) return true;
    error = "state store: " + s.Error();
    return false;
}

bool StateStore::RecordContact(const std::string& scale, const std::string& address, int scaleType,
                               const std::string& failure, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Statement s(db_,
                "INSERT INTO scales(scale, address, scale_type, last_contact, last_error, last_error_time)"
                " VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(scale) DO UPDATE SET address = excluded.address,"
                " scale_type = coalesce(excluded.scale_type, scale_type),"
                " last_contact = coalesce(excluded.last_contact, last_contact),"
                " last_error = coalesce(excluded.last_error, last_error),"
                " last_error_time = coalesce(excluded.last_error_time, last_error_time)");
    const std::string now = UtcNow();
    s.Text(1, scale).Text(2, address);
    if (scaleType >= 0) s.Int(3, scaleType);
    if (failure.empty())
        s.Text(4, now);
    else
        s.Text(5, failure).Text(6, now);
    if (s.Run()) return true;
    error = "state store: " + s.Error();
    return false;
}

bool StateStore::Syncs(std::vector<SyncRow>& out, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    out.clear();
    Statement s(db_, "SELECT scale, type, time, records, written, deleted, exchanges FROM syncs ORDER BY scale, type");
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW)
        out.push_back({s.ColumnText(0), static_cast<int>(s.ColumnInt(1)), s.ColumnText(2),
                       static_cast<uint64_t>(s.ColumnInt(3)), static_cast<uint64_t>(s.ColumnInt(4)),
                       static_cast<uint64_t>(s.ColumnInt(5)), static_cast<uint64_t>(s.ColumnInt(6))});
    if (rc == SQLITE_DONE) return true;
    error = "state store: " + s.Error();
    return false;
}

bool StateStore::Scales(std::vector<ScaleRow>& out, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    out.clear();
    Statement s(db_,
                "SELECT scale, address, coalesce(scale_type, -1), last_contact, last_error, last_error_time"
                " FROM scales ORDER BY scale");
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW)
        out.push_back({s.ColumnText(0), s.ColumnText(1), static_cast<int>(s.ColumnInt(2)), s.ColumnText(3),
                       s.ColumnText(4), s.ColumnText(5)});
    if (rc == SQLITE_DONE) return true;
    error = "state store: " + s.Error();
    return false;
}

}  // namespace scalelink::tool
