// scalelink sync: brings scales to hold exactly a file's records of a type,
// sending only what differs from what the state store knows the scale holds,
// after a cheap check that the scale still holds what the store says.
#include "cli/record_file_arguments.h"
#include "base/interrupt.h"
#include "fleet/parallel.h"
#include "fleet/record_digests.h"
#include "input/record_check.h"
#include "input/text_file.h"
#include "base/messages.h"
#include "output/data_writer.h"
#include "scale/master_data.h"
#include "state/sha256.h"
#include "state/state_store.h"
#include "subcommands/commands.h"

#include <chrono>
#include <deque>
#include <set>
#include <thread>

namespace scalelink::tool {
namespace {

const char kUsage[] =
    "usage: scalelink sync TYPE FILE [OPTIONS]\n"
    "\n"
    "Every record of FILE is checked as push checks it before anything is sent.\n"
    "Brings each scale to hold the records of FILE (text lines, or CSV or JSON\n"
    "Lines with --format, as push takes them): writes the records that differ\n"
    "from what the scale acknowledged before, as kept in the state store, and\n"
    "with --delete deletes the keys the store holds that FILE does not. Before\n"
    "trusting the store, each sync reads a few of the records it holds back from\n"
    "the scale (the lowest and highest key, and two between, in about five\n"
    "exchanges); a record missing, differing or extra makes it read the scale's\n"
    "whole table of TYPE and write what differs. A scale the store does not know\n"
    "(a new name or address), and every scale with --verify, gets that whole\n"
    "comparison. Every record of a request is marked in doubt in the store\n"
    "before the request is sent and settled only by the scale's answer, so an\n"
    "interrupted sync (Ctrl-C, a lost line, kill -9) leaves the store true and\n"
    "the next sync completes it. A failing store ends the sync before its next\n"
    "request. One sync at a time works on a scale: a\n"
    "second one refuses, or with --wait waits for the first.";

// Above this many records written, --verify reads the whole table back once
// rather than each record by its key.
constexpr size_t kVerifyByKey = 64;

struct SyncOptions {
    const ConverterEntry* type = nullptr;
    const TextFile* file = nullptr;
    const FileRecords* records = nullptr;
    InputFormat format;
    std::string delimiter;
    bool remove = false, verify = false, force = false, dryRun = false, wait = false;
    int64_t maxDelete = -1;  // -1: a tenth of what the scale holds, at least 10
    StateStore* state = nullptr;
};

RecordDigest DigestOf(const ConverterEntry& type, const unsigned char* record)
{
    return Sha256(std::string_view(reinterpret_cast<const char*>(record), type.recordSize));
}

// Reads the records with keys from..to into out, as digests.
bool ReadRange(ScaleSession& scale, const ConverterEntry& type, uint32_t from, uint32_t to,
               std::map<uint32_t, RecordDigest>& out, std::string& error)
{
    return PullRecords(
               scale, type, from, to, "\x1f",
               [&](std::string_view) { out[RecordKey(type, scale.BinOut())] = DigestOf(type, scale.BinOut()); },
               nullptr, error) >= 0;
}

// What the scale reads back for the keys, as digests.
bool ReadBack(ScaleSession& scale, const ConverterEntry& type, const std::vector<uint32_t>& keys,
              std::map<uint32_t, RecordDigest>& out, std::string& error)
{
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
    if (held.empty()) {
        if (!ReadRange(scale, type, 0, LargestKey(type), read, error)) return false;
        drift = !read.empty();
        return true;
    }
    const uint32_t low = held.begin()->first, high = held.rbegin()->first;
    if (!ReadRange(scale, type, 0, low, read, error) || !ReadRange(scale, type, high, LargestKey(type), read, error))
        return false;
    asked = {low, high};
    auto middle = held.begin();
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
    for (uint32_t key : asked)
        if (!held.at(key).empty() && read.count(key) == 0) drift = true;
    return true;
}

// Holds the store's lease on a scale for the life of a sync.
class Lease {
public:
    Lease(StateStore& state, std::string scale) : state_(state), scale_(std::move(scale)) {}
    ~Lease()
    {
        std::string ignored;
        if (held_) state_.ReleaseLease(scale_, ignored);
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    // Takes the lease; with wait, polls until the holder lets go (or a stop).
    bool Take(bool wait, std::string& error)
    {
        for (;;) {
            bool busy = false;
            if (state_.TakeLease(scale_, busy, error)) {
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

private:
    StateStore& state_;
    std::string scale_;
    bool held_ = false;
};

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
    auto failed = [&](const std::string& message) {
        o.state->RecordContact(who, line.Address(), scale.ScaleType(), message, ignored);
        return Outcome{false, message};
    };
    Lease lease(*o.state, who);
    if (!o.dryRun && !lease.Take(o.wait, why)) return {false, why};
    if (!OpenScale(scale, true, fleet, why)) return failed(why);

    // What the scale holds: the store's word after a check, else the scale's
    // whole table, which then replaces the store's.
    bool known = false;
    std::map<uint32_t, RecordDigest> held;
    if (!o.state->Load(who, code, known, held, why)) return {false, why};
    const uint64_t opened = scale.Exchanges();
    bool full = !known || o.verify;
    if (!full && !Drifted(scale, type, held, full, why)) return failed("checking the scale's records: " + why);
    const uint64_t checkExchanges = scale.Exchanges() - opened;
    std::string compared;
    if (full) {
        const bool drift = known && !o.verify;
        held.clear();
        if (!ReadRange(scale, type, 0, LargestKey(type), held, why))
            return failed("reading the scale's " + noun + "s: " + why);
        if (!o.dryRun && !o.state->Begin(who, code, held, why)) return {false, why};
        compared = drift ? "the scale differed from the state store; compared in full, "
                         : "compared with the scale in full, ";
    }

    // The records to write, in file order, and the keys to delete.
    std::vector<bool> send(file.keys.size());
    std::vector<size_t> order;  // the indexes to send
    for (size_t i = 0; i < file.keys.size(); ++i) {
        const auto it = held.find(file.keys[i]);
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
        if (file.keys.empty())
            return failed("the file holds no record, and --delete would empty the scale's " + std::string(type.name) +
                          " table (" + Plural(held.size(), noun) + "); --force does it");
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
    std::deque<size_t> pending;
    std::vector<uint32_t> written;
    std::string storeError;
    RecordReader reader(*o.file, *type.type, o.format);
    size_t index = 0, yielded = 0;
    const RecordSource source = [&](std::string_view& record, std::string& readError) {
        if (!storeError.empty()) {
            readError = storeError;
            return false;
        }
        while (reader.Next(record)) {
            const size_t i = index++;
            if (i >= send.size()) break;
            if (!send[i]) continue;
            // The file must still be the one digested.
            std::string bin, bad;
            if (!RecordBytes(type, record, o.delimiter, bin, bad) || Sha256(bin) != file.digests[i]) {
                readError = o.file->Name() + ":" + std::to_string(reader.Number()) + ": the file changed";
                return false;
            }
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
            if (it == back.end() || it->second != file.digests[file.index.at(key)]) wrong.emplace_back(key, "");
        }
        if (!wrong.empty()) {
            // In doubt: sent again by the next sync.
            o.state->Put(who, code, wrong, ignored);
            return failed(Plural(wrong.size(), noun) + " read back different from what was written (first key " +
                          std::to_string(wrong[0].first) + ")");
        }
    }

    SyncRow row{who, code, UtcNow(), file.keys.size(), toSend, deleted, scale.Exchanges()};
    if (!o.state->RecordSync(row, why) || !o.state->RecordContact(who, line.Address(), scale.ScaleType(), "", why))
        return {false, why};
    std::string message = compared + Plural(toSend, noun) + " written";
    if (o.remove) message += ", " + std::to_string(deleted) + " deleted";
    message += " in " + Plural(scale.Exchanges(), "exchange");
    if (!full) message += " (" + std::to_string(checkExchanges) + " of them the check)";
    if (o.verify && !written.empty()) message += ", read back alike";
    return {true, message};
}

}  // namespace

int SyncCommand(int argc, char** argv)
{
    Arguments args("sync", kUsage);
    RecordFileArguments common;
    std::string statePath, maxDelete;
    bool remove = false, verify = false, lenient = false, force = false, dryRun = false, wait = false;
    args.Option("--state", &statePath,
                "the state store (SQLite), made when missing; default\n"
                "$XDG_STATE_HOME/scalelink/state.db (~/.local/state/...)",
                "PATH");
    args.Flag("--delete", &remove, "delete the keys the scale holds and FILE does not");
    args.Option("--max-delete", &maxDelete,
                "refuse, before any change, to delete more than N records\n"
                "(default: a tenth of what the scale holds, at least 10)",
                "N");
    args.Flag("--force", &force, "delete past --max-delete, or everything for an empty FILE");
    args.Flag("--dry-run", &dryRun,
              "check the scale and print what would be written and deleted\n"
              "(\"NAME write KEY\", \"NAME delete KEY\"); change nothing");
    args.Flag("--verify", &verify, "compare the scale in full first, read back what is written");
    args.Flag("--wait", &wait, "wait for another sync working on a scale, rather than refuse");
    args.Flag("--lenient", &lenient, "check only the keys, as push --lenient does");
    common.AddDelimiter(args);
    if (int rc = common.Parse(args, argc, argv); rc >= 0) return rc;
    int64_t limit = -1;
    if (!maxDelete.empty() && !ParseNumber(maxDelete, 0, 1LL << 40, limit))
        return args.UsageError("--max-delete is a number of records");
    const LineOptions& options = common.options;
    const std::string& delimiter = common.delimiter;
    const ConverterEntry* type = common.type;
    if (statePath.empty()) statePath = DefaultStatePath();

    TextFile file;
    FileRecords records;
    StateStore state;
    std::string error;
    if (!file.Open(args.Positionals()[1], error) || !file.DecodeUtf16(error) ||
        !ReadFileRecords(file, *type, common.format, lenient, records, error) || !state.Open(statePath, error)) {
        PrintError("sync", error.c_str());
        return 1;
    }
    SyncOptions o{type, &file, &records, common.format, delimiter, remove, verify, force, dryRun, wait, limit, &state};
    std::vector<std::string> plans(options.lines.size());
    ProgressBoard board(Labels(options.lines), "records", options.ShowProgress());
    const int rc = RunOnLines("sync", options.lines, board, options.fleet, [&](const LineSpec& line, size_t row) {
        return SyncScale(line, o, options.fleet, plans[row],
                         [&](uint64_t done, uint64_t total) { board.Update(row, done, total); });
    });
    if (!dryRun) return rc;
    std::string text;
    for (const std::string& p : plans) text += p;
    if (!WriteData(text) || !FlushData()) {
        PrintError("sync", ("cannot write to standard output: " + DataWriteError()).c_str());
        return 1;
    }
    return rc != 0 ? rc : FinishData("sync", rc);
}

}  // namespace scalelink::tool
