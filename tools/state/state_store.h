// What the program knows of each scale between runs, in an SQLite database
// or on a PostgreSQL server that the shards of a chain share (SqlBackend):
// per scale and record type the digest of every record the scale
// acknowledged, the last successful sync of each type, and each scale's last
// contact and last error. A scale is known by its identity (StateName): its
// fleet name and address, so that a changed address is an unknown scale. A
// record whose digest is empty is in doubt: the scale may hold it or not, with
// any contents, and the next sync sends it again. One store may be used from
// several threads: every call takes the store's lock, and every change is its
// own transaction. A sync holds a lease on each scale it works on, so that
// one writer at a time works on a scale, on any machine.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace scalelink::tool {

class SqlBackend;

// The schema the store writes: its migrations, recorded in the table
// schema_migrations.
inline constexpr int kStateSchema = 1;

// Whether a --state or --db argument names a PostgreSQL server
// (postgresql://...) rather than an SQLite file.
bool IsDatabaseServer(const std::string& target);

// A record's SHA-256 digest, 32 bytes; empty for a key the scale holds with
// contents the store does not know.
using RecordDigest = std::string;

// The name a scale has in the store: ADDRESS:PORT, or NAME@ADDRESS:PORT for
// a scale of a fleet file.
std::string StateName(const std::string& name, const std::string& address);

struct SyncRow {
    std::string scale;
    int type = 0;
    std::string time;  // UTC, ISO 8601
    uint64_t records = 0, written = 0, deleted = 0, exchanges = 0;
};

struct ScaleRow {
    std::string scale, address;
    int scaleType = -1;  // -1: never probed
    std::string lastContact, lastError, lastErrorTime;
};

class StateStore {
public:
    StateStore();
    ~StateStore();
    StateStore(const StateStore&) = delete;
    StateStore& operator=(const StateStore&) = delete;

    // Opens (and creates, with its directories) the SQLite database at
    // path, or connects to the PostgreSQL server a postgresql:// URI names;
    // applies the schema's migrations.
    bool Open(const std::string& path, std::string& error);

    // Whether the store knows what the scale holds of the type, and if so
    // the digests by key.
    bool Load(const std::string& scale, int type, bool& known, std::map<uint32_t, RecordDigest>& digests,
              std::string& error);
    // Marks the scale's type known, holding exactly the given records (an
    // empty digest: in doubt) in place of whatever the store had.
    bool Begin(const std::string& scale, int type, const std::map<uint32_t, RecordDigest>& records,
               std::string& error);
    // The scale acknowledged these records (an empty digest: these are in
    // doubt, about to be sent); or deleted these keys.
    bool Put(const std::string& scale, int type, const std::vector<std::pair<uint32_t, RecordDigest>>& records,
             std::string& error);
    bool Remove(const std::string& scale, int type, const std::vector<uint32_t>& keys, std::string& error);

    // Another command than sync is about to change records of the type on
    // the scale at address (ADDRESS:PORT, under any name): the keys given
    // (keys), or every key from..to the store holds (range), are put in doubt
    // wherever the store knows the type of that scale.
    bool Doubt(const std::string& address, int type, const std::vector<uint32_t>& keys, std::string& error);
    bool DoubtRange(const std::string& address, int type, uint32_t from, uint32_t to, std::string& error);
    // Forgets what the store knows of the type on the scale at address.
    bool Forget(const std::string& address, int type, std::string& error);

    // Takes the scale's lease for this process. When another live process
    // holds it, false with busy set and error naming the holder; a lease
    // whose holder died is broken and taken. On a server the lease is a lock
    // of this store's connection, which ends with the process on whatever
    // machine it runs; in an SQLite file, a row that a process on another
    // host holds until it releases it.
    bool TakeLease(const std::string& scale, bool& busy, std::string& error);
    bool ReleaseLease(const std::string& scale, std::string& error);

    bool RecordSync(const SyncRow& row, std::string& error);
    // A contact with the scale: scaleType -1 keeps the type known; an
    // empty failure clears nothing (the last error stays).
    bool RecordContact(const std::string& scale, const std::string& address, int scaleType,
                       const std::string& failure, std::string& error);

    bool Syncs(std::vector<SyncRow>& out, std::string& error);
    bool Scales(std::vector<ScaleRow>& out, std::string& error);

private:
    std::mutex mutex_;
    std::unique_ptr<SqlBackend> db_;
    std::set<std::string> leases_;  // the scales whose lease this store holds
};

// $XDG_STATE_HOME/scalelink/state.db, else ~/.local/state/scalelink/state.db.
std::string DefaultStatePath();

// The time now, UTC, as 2024-05-01T12:00:00Z.
std::string UtcNow();

// Makes the directories of path (those before its last "/"). False with
// error set.
bool MakeParentDirectories(const std::string& path, std::string& error);

}  // namespace scalelink::tool
