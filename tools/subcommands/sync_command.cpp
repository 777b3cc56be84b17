// scalelink sync: brings scales to hold exactly a file's records of a type,
// sending only what the state store says differs.
#include "cli/record_file_arguments.h"
#include "base/interrupt.h"
#include "fleet/parallel.h"
#include "fleet/record_digests.h"
#include "input/record_check.h"
#include "input/text_file.h"
#include "base/messages.h"
#include "scale/master_data.h"
#include "state/sha256.h"
#include "state/state_store.h"
#include "subcommands/commands.h"

#include <deque>
#include <set>

namespace scalelink::tool {
namespace {

const char kUsage[] =
    "usage: scalelink sync TYPE FILE [OPTIONS]\n"
    "\n"
    "Every line of FILE is checked as push checks it before anything is sent.\n"
    "Brings each scale to hold the records of FILE (text lines, as push takes\n"
    "them): writes the records that differ from what the scale acknowledged\n"
    "before, as kept in the state store, and with --delete deletes the keys the\n"
    "store holds that FILE does not. A scale the store does not know gets every\n"
    "record (and with --delete, a read of its keys first). Each acknowledged\n"
    "exchange is committed to the store at once, so an interrupted sync leaves\n"
    "the store true and a second run completes it.";

// Above this many records written, --verify reads the whole table back once
// rather than each record by its key.
constexpr size_t kVerifyByKey = 64;

struct SyncOptions {
    const ConverterEntry* type = nullptr;
    const TextFile* file = nullptr;
    const FileRecords* records = nullptr;
    std::string delimiter;
    bool remove = false, verify = false;
    StateStore* state = nullptr;
};

// What the scale reads back for the keys, as digests.
bool ReadBack(ScaleSession& scale, const SyncOptions& o, const std::vector<uint32_t>& keys,
              std::map<uint32_t, RecordDigest>& out, std::string& error)
{
    const ConverterEntry& type = *o.type;
    auto sink = [&](std::string_view) {
        out[RecordKey(type, scale.BinOut())] =
            Sha256(std::string_view(reinterpret_cast<const char*>(scale.BinOut()), type.recordSize));
    };
    if (keys.size() > kVerifyByKey) return PullRecords(scale, type, 0, LargestKey(type), ",", sink, nullptr, error) >= 0;
    for (uint32_t key : keys)
        if (PullRecords(scale, type, key, key, ",", sink, nullptr, error) < 0) return false;
    return true;
}

Outcome SyncScale(const LineSpec& line, const SyncOptions& o, const FleetSettings& fleet,
                  const std::function<void(uint64_t, uint64_t)>& progress)
{
    const ConverterEntry& type = *o.type;
    const FileRecords& file = *o.records;
    const std::string who = line.Label();
    const int code = type.typeCode;
    std::string why, ignored;
    ScaleSession scale(line);
    auto failed = [&](const std::string& message) {
        o.state->RecordContact(who, line.Address(), scale.ScaleType(), message, ignored);
        return Outcome{false, message};
    };
    if (!OpenScale(scale, true, fleet, why)) return failed(why);

    bool known = false;
    std::map<uint32_t, RecordDigest> held;
    if (!o.state->Load(who, code, known, held, why)) return {false, why};
    if (!known) {
        std::vector<uint32_t> keys;
        if (o.remove &&
            PullRecords(scale, type, 0, LargestKey(type), ",",
                        [&](std::string_view) { keys.push_back(RecordKey(type, scale.BinOut())); }, nullptr,
                        why) < 0)
            return failed("reading the keys the scale holds: " + why);
        if (!o.state->Begin(who, code, keys, why)) return {false, why};
        held.clear();
        for (uint32_t k : keys) held[k] = RecordDigest();
    }

    // The records to write, in file order, and the keys to delete.
    std::vector<bool> send(file.keys.size());
    uint64_t toSend = 0;
    for (size_t i = 0; i < file.keys.size(); ++i) {
        const auto it = held.find(file.keys[i]);
        send[i] = it == held.end() || it->second != file.digests[i];
        toSend += send[i] ? 1 : 0;
    }
    std::vector<uint32_t> toDelete;
    if (o.remove)
        for (const auto& [key, digest] : held)
            if (file.index.count(key) == 0) toDelete.push_back(key);
    const uint64_t total = toSend + toDelete.size();
    progress(0, total);

    // Lines yielded and not yet acknowledged, committed as each exchange is.
    std::deque<size_t> pending;
    std::vector<uint32_t> written;
    LineReader reader(*o.file);
    size_t index = 0;
    const RecordSource source = [&](std::string_view& record, std::string& readError) {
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
            pending.push_back(i);
            return true;
        }
        if (!reader.Error().empty()) readError = reader.Error();
        else if (index != send.size()) readError = o.file->Name() + ": the file changed";
        return false;
    };
    std::string storeError;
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
            if (storeError.empty() && !o.state->Put(who, code, batch, storeError)) Set_Active(scale.Handle(), false);
            progress(acknowledged, total);
        },
        count, why);
    if (!storeError.empty()) return {false, storeError};
    const std::string noun = std::string(type.name) + " record";
    if (!pushed) {
        const std::string account = std::to_string(count.acknowledged) + " of " + Plural(toSend, noun) +
                                    " written and kept in the state store";
        return failed((why == "interrupted" ? "interrupted" : why) + "; " + account);
    }

    uint64_t deleted = 0;
    for (uint32_t key : toDelete) {
        if (interrupt::Stopping())
            return failed("interrupted after " + Plural(deleted, noun) + " deleted");
        if (DeleteRecords(scale, type, key, key, nullptr, why) < 0)
            return failed("deleting key " + std::to_string(key) + ": " + why);
        if (!o.state->Remove(who, code, {key}, why)) return {false, why};
        ++deleted;
        progress(toSend + deleted, total);
    }

    if (o.verify && !written.empty()) {
        std::map<uint32_t, RecordDigest> back;
        if (!ReadBack(scale, o, written, back, why)) return failed("verifying: " + why);
        std::vector<uint32_t> wrong;
        for (uint32_t key : written) {
            const auto it = back.find(key);
            if (it == back.end() || it->second != file.digests[file.index.at(key)]) wrong.push_back(key);
        }
        if (!wrong.empty()) {
            // Sent again by the next sync.
            o.state->Remove(who, code, wrong, ignored);
            return failed(Plural(wrong.size(), noun) + " read back different from what was written (first key " +
                          std::to_string(wrong[0]) + ")");
        }
    }

    SyncRow row{who, code, UtcNow(), file.keys.size(), toSend, deleted, scale.Exchanges()};
    if (!o.state->RecordSync(row, why) || !o.state->RecordContact(who, line.Address(), scale.ScaleType(), "", why))
        return {false, why};
    std::string message = Plural(toSend, noun) + " written";
    if (o.remove) message += ", " + std::to_string(deleted) + " deleted";
    message += " in " + Plural(scale.Exchanges(), "exchange");
    if (o.verify && !written.empty()) message += ", read back alike";
    return {true, message};
}

}  // namespace

int SyncCommand(int argc, char** argv)
{
    Arguments args("sync", kUsage);
    RecordFileArguments common;
    std::string statePath;
    bool remove = false, verify = false, lenient = false;
    args.Option("--state", &statePath,
                "the state store (SQLite), made when missing; default\n"
                "$XDG_STATE_HOME/scalelink/state.db (~/.local/state/...)",
                "PATH");
    args.Flag("--delete", &remove, "delete the keys the scale holds and FILE does not");
    args.Flag("--verify", &verify, "read back the records written and compare");
    args.Flag("--lenient", &lenient, "check only the keys, as push --lenient does");
    common.AddDelimiter(args);
    if (int rc = common.Parse(args, argc, argv); rc >= 0) return rc;
    const LineOptions& options = common.options;
    const std::string& delimiter = common.delimiter;
    const ConverterEntry* type = common.type;
    if (statePath.empty()) statePath = DefaultStatePath();

    TextFile file;
    FileRecords records;
    StateStore state;
    std::string error;
    if (!file.Open(args.Positionals()[1], error) || !ReadFileRecords(file, *type, delimiter, lenient, records, error) ||
        !state.Open(statePath, error)) {
        PrintError("sync", error.c_str());
        return 1;
    }
    SyncOptions o{type, &file, &records, delimiter, remove, verify, &state};
    ProgressBoard board(Labels(options.lines), "records", options.ShowProgress());
    return RunOnLines("sync", options.lines, board, options.fleet, [&](const LineSpec& line, size_t row) {
        return SyncScale(line, o, options.fleet, [&](uint64_t done, uint64_t total) { board.Update(row, done, total); });
    });
}

}  // namespace scalelink::tool
