// What the program knows of each scale between runs, in an SQLite database:
// per scale and record type the digest of every record the scale
// acknowledged, the last successful sync of each type, and each scale's last
// contact and last error. Scales are named by their fleet name, else by
// ADDRESS:PORT. One store may be used from several threads: every call takes
// the store's lock, and every change is its own transaction.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

namespace scalelink::tool {

// A record's SHA-256 digest, 32 bytes; empty for a key the scale holds with
// contents the store does not know.
using RecordDigest = std::string;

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
    StateStore() = default;
    ~StateStore();
    StateStore(const StateStore&) = delete;
    StateStore& operator=(const StateStore&) = delete;

    // Opens (and creates, with its directories) the database at path.
    bool Open(const std::string& path, std::string& error);

    // Whether the store knows what the scale holds of the type, and if so
    // the digests by key.
    bool Load(const std::string& scale, int type, bool& known, std::map<uint32_t, RecordDigest>& digests,
              std::string& error);
    // Marks the scale's type known, holding the given keys (contents
    // unknown) in place of whatever the store had.
    bool Begin(const std::string& scale, int type, const std::vector<uint32_t>& keys, std::string& error);
    // The scale acknowledged these records; or deleted these keys.
    bool Put(const std::string& scale, int type, const std::vector<std::pair<uint32_t, RecordDigest>>& records,
             std::string& error);
    bool Remove(const std::string& scale, int type, const std::vector<uint32_t>& keys, std::string& error);

    bool RecordSync(const SyncRow& row, std::string& error);
    // A contact with the scale: scaleType -1 keeps the type known; an
    // empty failure clears nothing (the last error stays).
    bool RecordContact(const std::string& scale, const std::string& address, int scaleType,
                       const std::string& failure, std::string& error);

    bool Syncs(std::vector<SyncRow>& out, std::string& error);
    bool Scales(std::vector<ScaleRow>& out, std::string& error);

private:
    bool Exec(const char* sql, std::string& error);
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

// $XDG_STATE_HOME/scalelink/state.db, else ~/.local/state/scalelink/state.db.
std::string DefaultStatePath();

// The time now, UTC, as 2024-05-01T12:00:00Z.
std::string UtcNow();

// Makes the directories of path (those before its last "/"). False with
// error set.
bool MakeParentDirectories(const std::string& path, std::string& error);

}  // namespace scalelink::tool
