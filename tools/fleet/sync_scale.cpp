/*
 * Brings one scale's table of a record type in line with a file and keeps the state store's
 * account of that table in step. SyncScale learns what the scale holds, either from the store when
 * the sampled check in Drifted agrees or from a full read, and compares those digests with the
 * file's to find what to write and delete. The guards and the dry run return before anything on
 * the scale changes. Each write or deletion is first stored with an empty digest, meaning in
 * doubt, and settled once the scale has answered, so a run cut short leaves a trace that the next
 * one acts on.
 */
#include "fleet/sync_scale.h"

#include "base/interrupt.h"
#include "base/messages.h"
#include "input/record_check.h"
#include "scale/master_data.h"
#include "state/sha256.h"

#include <chrono>
#include <deque>
#include <set>
#include <thread>

namespace scalelink::tool {
namespace {

// Above this many records written, --verify reads the whole table back once
// rather than each record by its key.
constexpr size_t kVerifyByKey = 64;


// Hashes recordSize bytes, so record must point to at least that many.
RecordDigest DigestOf(const ConverterEntry& type, const unsigned char* record)
{
    return Sha256(std::string_view(reinterpret_cast<const char*>(record), type.recordSize));
}

// Reads the records with keys from..to into out, as digests.
bool ReadRange(ScaleSession& scale, const ConverterEntry& type, uint32_t from, uint32_t to,
               std::map<uint32_t, RecordDigest>& out, std::string& error)
{
    // The text form passed to the callback is not used; key and digest come from the binary record
    // in BinOut(). out is added to and not cleared, so several ranges can be gathered in one map.
    // A negative result means failure.
    return PullRecords(
               scale, type, from, to, "\x1f",
               [&](std::string_view) { out[RecordKey(type, scale.BinOut())] = DigestOf(type, scale.BinOut()); },
               nullptr, error) >= 0;
}

// What the scale reads back for the keys, as digests.
bool ReadBack(ScaleSession& scale, const ConverterEntry& type, const std::vector<uint32_t>& keys,
              std::map<uint32_t, RecordDigest>& out, std::string& error)
{
    // 64 keys make 64 single-key reads; 65 make one read of the whole table, and out then also
    // holds records nobody asked about.
    if (keys.size() > kVerifyByKey) return ReadRange(scale, type, 0, LargestKey(type), out, error);
    for (uint32_t key : keys)
        if (!ReadRange(scale, type, key, key, out, error)) return false;
    return true;
}

// The check of a store's records against the scale: reads from 0 to the
// lowest key held (the scale holds nothing below it), from the highest to the
// last key (nothing above it), and two keys between. Drift when a record read
// is not held, differs from a known digest, or a key held with a known digest
// is missing. In-doubt records are sent anyway and only their presence counts.
bool Drifted(ScaleSession& scale, const ConverterEntry& type, const std::map<uint32_t, RecordDigest>& held,
             bool& drift, std::string& error)
{
    std::map<uint32_t, RecordDigest> read;
    std::set<uint32_t> asked;
    // With nothing held there is no key to sample, so the whole table is read and a single record
    // in it is drift.
    if (held.empty()) {
        if (!ReadRange(scale, type, 0, LargestKey(type), read, error)) return false;
        drift = !read.empty();
        return true;
    }
    const uint32_t low = held.begin()->first, high = held.rbegin()->first;
    // With 5, 8 and 20 held, this reads 0 to 5 and 20 to the largest key. A stray record 3 or 21
    // is found; a stray 6 lies in neither range and goes unnoticed.
    if (!ReadRange(scale, type, 0, low, read, error) || !ReadRange(scale, type, high, LargestKey(type), read, error))
        return false;
    asked = {low, high};
    auto middle = held.begin();
    // Steps of a third: 10 held records give step 3 and stop at positions 3 and 6. Two such steps
    // stay below the size, so middle never reaches the end. With 3 records the second stop is the
    // highest key, already in asked and not read again; with fewer than 3 the step is 0 and the
    // loop is skipped.
    for (size_t step = held.size() / 3, n = 1; step > 0 && n <= 2; ++n) {
        std::advance(middle, static_cast<std::ptrdiff_t>(step));
        if (asked.insert(middle->first).second && !ReadRange(scale, type, middle->first, middle->first, read, error))
            return false;
    }
    drift = false;
    for (const auto& [key, digest] : read) {
        const auto it = held.find(key);
        if (it == held.end() || (!it->second.empty() && it->second != digest)) drift = true;
    }
    // A key in doubt may be missing without drift, since its last write or deletion may or may not
    // have reached the scale. asked holds only keys taken from held, so at() finds each one.
    for (uint32_t key : asked)
        if (!held.at(key).empty() && read.count(key) == 0) drift = true;
    return true;
}

}  // namespace

// Releases only what Take obtained, so after a failed Take another holder's lease is left alone. A
// destructor cannot report an error, so one from the release is dropped.
ScaleLease::~ScaleLease()
{
    std::string ignored;
    if (held_) state_.ReleaseLease(scale_, ignored);
}

// Tries at least once, then about every 100 ms. Only a busy lease is waited for; another store
// error returns at once. A stop is looked at between tries, after a failed one, so a lease that is
// free is still taken.
bool ScaleLease::Take(bool wait, std::string& error)
{
    for (;;) {
        bool busy = false;
        if (state_.TakeLease(scale_, busy, error)) {
            // Earlier busy tries may have left their message here.
            error.clear();
            return held_ = true;
        }
        if (!busy) return false;
        if (!wait) {
            error += " (--wait waits for it)";
            return false;
        }
        if (interrupt::Stopping()) {
            error = "interrupted while waiting: " + error;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

Outcome SyncScale(const LineSpec& line, const SyncOptions& o, const FleetSettings& fleet, std::string& plan,
                  const std::function<void(uint64_t, uint64_t)>& progress)
{
    const ConverterEntry& type = *o.type;
    const FileRecords& file = *o.records;
    const std::string who = StateName(line.name, line.Address());
    const int code = type.typeCode;
    const std::string noun = std::string(type.name) + " record";
    std::string why, ignored;
    ScaleSession scale(line);
    // Ends the sync with message and notes the failed contact in the store. An error of that note
    // is dropped, so the caller sees the first cause.
    auto failed = [&](const std::string& message) {
        o.state->RecordContact(who, line.Address(), scale.ScaleType(), message, ignored);
        return Outcome{false, message};
    };
    // Declared after scale, so the lease is released before the session is destroyed. A dry run
    // takes none and is not held up by another sync.
    ScaleLease lease(*o.state, who);
    if (!o.dryRun && !lease.Take(o.wait, why)) return {false, why};
    if (!OpenScale(scale, true, fleet, why)) return failed(why);

    // What the scale holds: the store's word after a check, else the scale's
    // whole table, which then replaces the store's.
    bool known = false;
    std::map<uint32_t, RecordDigest> held;
    if (!o.state->Load(who, code, known, held, why)) return {false, why};
    const uint64_t opened = scale.Exchanges();
    bool full = !known || o.verify;
    // Drifted writes its finding straight into full. With --verify or an unknown scale full is
    // already true and the sampled check is skipped.
    if (!full && !Drifted(scale, type, held, full, why)) return failed("checking the scale's records: " + why);
    const uint64_t checkExchanges = scale.Exchanges() - opened;
    std::string compared;
    if (full) {
        // A full read of a known scale without --verify can only follow from drift.
        const bool drift = known && !o.verify;
        held.clear();
        if (!ReadRange(scale, type, 0, LargestKey(type), held, why))
            return failed("reading the scale's " + noun + "s: " + why);
        // Stored before the first write, so the in-doubt marks that follow are laid over what the
        // scale was just seen to hold.
        if (!o.dryRun && !o.state->Begin(who, code, held, why)) return {false, why};
        compared = drift ? "the scale differed from the state store; compared in full, "
                         : "compared with the scale in full, ";
    }

    // The records to write, in file order, and the keys to delete.
    std::vector<bool> send(file.keys.size());
    std::vector<size_t> order;  // the indexes to send
    for (size_t i = 0; i < file.keys.size(); ++i) {
        const auto it = held.find(file.keys[i]);
        // A record in doubt has an empty digest, which no SHA-256 result equals, so it is sent
        // again.
        send[i] = it == held.end() || it->second != file.digests[i];
        if (send[i]) order.push_back(i);
    }
    const uint64_t toSend = order.size();
    std::vector<uint32_t> toDelete;
    if (o.remove)
        for (const auto& [key, digest] : held)
            if (file.index.count(key) == 0) toDelete.push_back(key);

    // The deletion guards, before anything changes.
    if (o.remove && !o.force) {
        // Tested ahead of the limit, so even a large --max-delete does not let an empty file clear
        // the table.
        if (file.keys.empty())
            return failed("the file holds no record, and --delete would empty the scale's " + std::string(type.name) +
                          " table (" + Plural(held.size(), noun) + "); --force does it");
        // With 250 records held the default limit is 25, with 40 it is 10. Exactly the limit
        // passes; one more is refused.
        const uint64_t limit =
            o.maxDelete >= 0 ? static_cast<uint64_t>(o.maxDelete) : std::max<uint64_t>(10, held.size() / 10);
        if (toDelete.size() > limit)
            return failed("would delete " + Plural(toDelete.size(), noun) + " of " + std::to_string(held.size()) +
                          " on the scale, more than --max-delete " + std::to_string(limit) +
                          "; nothing changed (--force or a larger --max-delete)");
    }
    if (o.dryRun) {
        for (size_t i : order) plan += line.Label() + " write " + std::to_string(file.keys[i]) + "\n";
        for (uint32_t key : toDelete) plan += line.Label() + " delete " + std::to_string(key) + "\n";
        return {true, "dry run: " + compared + "would write " + Plural(toSend, noun) +
                          (o.remove ? " and delete " + std::to_string(toDelete.size()) : "") + "; nothing changed"};
    }
    const uint64_t total = toSend + toDelete.size();
    progress(0, total);

    // Each request's records are put in doubt (committed) before it is sent,
    // and settled as the scale acknowledges it. A store that fails ends the
    // sync before the next request.
    const size_t perRequest = RecordsPerRequest(type);
    // Indexes handed to PushRecords and not yet acknowledged, in sending order.
    std::deque<size_t> pending;
    std::vector<uint32_t> written;
    std::string storeError;
    LineReader reader(*o.file);
    size_t index = 0, yielded = 0;
    // Hands PushRecords the next record to send by walking the file again in step with send: index
    // counts the records read, yielded those handed over. False with readError empty is the normal
    // end.
    const RecordSource source = [&](std::string_view& record, std::string& readError) {
        if (!storeError.empty()) {
            readError = storeError;
            return false;
        }
        while (reader.Next(record)) {
            const size_t i = index++;
            // The file has more records than were digested. index is now past send.size(), so the
            // test after the loop reports the change.
            if (i >= send.size()) break;
            if (!send[i]) continue;
            // The file must still be the one digested.
            std::string bin, bad;
            if (!RecordBytes(type, record, o.delimiter, bin, bad) || Sha256(bin) != file.digests[i]) {
                readError = o.file->Name() + ":" + std::to_string(reader.Number()) + ": the file changed";
                return false;
            }
            // The first record of a request marks the whole request. With 4 per request and 10 to
            // send, the marks come at yielded 0, 4 and 8, for 4, 4 and 2 keys; order supplies keys
            // whose lines are not read yet.
            if (yielded % perRequest == 0) {
                std::vector<std::pair<uint32_t, RecordDigest>> doubt;
                for (size_t k = yielded; k < order.size() && k < yielded + perRequest; ++k)
                    doubt.emplace_back(file.keys[order[k]], RecordDigest());
                if (!o.state->Put(who, code, doubt, storeError)) {
                    readError = storeError;
                    return false;
                }
            }
            ++yielded;
            pending.push_back(i);
            return true;
        }
        if (!reader.Error().empty()) readError = reader.Error();
        else if (index != send.size()) readError = o.file->Name() + ": the file changed";
        return false;
    };
    uint64_t committed = 0;
    PushCount count;
    const bool pushed = PushRecords(
        scale, type, source, o.delimiter,
        [&](uint64_t acknowledged, uint64_t) {
            std::vector<std::pair<uint32_t, RecordDigest>> batch;
            // acknowledged is a running total: if 4 were settled before and it now says 8, the
            // next 4 indexes leave the front of pending and get their real digests.
            for (; committed < acknowledged && !pending.empty(); ++committed) {
                const size_t i = pending.front();
                pending.pop_front();
                batch.emplace_back(file.keys[i], file.digests[i]);
                written.push_back(file.keys[i]);
            }
            if (storeError.empty()) o.state->Put(who, code, batch, storeError);
            progress(acknowledged, total);
        },
        count, why);
    // Looked at before pushed, because a Put that fails on the last acknowledgement has no later
    // source call to report it, and the push itself may have succeeded.
    if (!storeError.empty()) return failed(storeError + "; the sync stopped before its next request");
    if (!pushed) {
        const std::string account = std::to_string(count.acknowledged) + " of " + Plural(toSend, noun) +
                                    " written and kept in the state store";
        return failed((why == "interrupted" ? "interrupted" : why) + "; " + account);
    }

    uint64_t deleted = 0;
    for (uint32_t key : toDelete) {
        if (interrupt::Stopping())
            return failed("interrupted after " + Plural(deleted, noun) + " deleted");
        // In doubt first, then deleted, then dropped from the store. If the run ends in between,
        // the key stays held with an empty digest, and the next sync with --delete lists it for
        // deletion again.
        if (!o.state->Put(who, code, {{key, RecordDigest()}}, why)) return failed(why);
        if (DeleteRecords(scale, type, key, key, nullptr, why) < 0)
            return failed("deleting key " + std::to_string(key) + ": " + why);
        if (!o.state->Remove(who, code, {key}, why)) return failed(why);
        ++deleted;
        progress(toSend + deleted, total);
    }

    if (o.verify && !written.empty()) {
        std::map<uint32_t, RecordDigest> back;
        if (!ReadBack(scale, type, written, back, why)) return failed("verifying: " + why);
        std::vector<std::pair<uint32_t, RecordDigest>> wrong;
        for (uint32_t key : written) {
            const auto it = back.find(key);
            // Only written keys are compared, as back may hold the whole table. A key that was not
            // read back counts as wrong too.
            if (it == back.end() || it->second != file.digests[file.index.at(key)]) wrong.emplace_back(key, "");
        }
        if (!wrong.empty()) {
            // In doubt: sent again by the next sync.
            o.state->Put(who, code, wrong, ignored);
            return failed(Plural(wrong.size(), noun) + " read back different from what was written (first key " +
                          std::to_string(wrong[0].first) + ")");
        }
    }

    // Recorded last, so a sync that failed, was interrupted or did not verify leaves no such row.
    SyncRow row{who, code, UtcNow(), file.keys.size(), toSend, deleted, scale.Exchanges()};
    if (!o.state->RecordSync(row, why) || !o.state->RecordContact(who, line.Address(), scale.ScaleType(), "", why))
        return {false, why};
    std::string message = compared + Plural(toSend, noun) + " written";
    if (o.remove) message += ", " + std::to_string(deleted) + " deleted";
    // This total covers the whole session, while checkExchanges counts from after the opening.
    message += " in " + Plural(scale.Exchanges(), "exchange");
    if (!full) message += " (" + std::to_string(checkExchanges) + " of them the check)";
    if (o.verify && !written.empty()) message += ", read back alike";
    return {true, message};
}

}  // namespace scalelink::tool
