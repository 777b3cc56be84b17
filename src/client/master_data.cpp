#include "client/master_data.h"

#include "client/messages.h"
#include "client/text_form.h"
#include "commands/command_text.h"
#include "records/text_codec.h"

#include <algorithm>

namespace scalelink::client {
namespace {

// A key as the library's number parser reads it: 32-bit keys above the
// signed range are written as their negative twin.
std::string KeyText(uint32_t key) { return std::to_string(static_cast<int32_t>(key)); }

std::string Range(uint32_t from, uint32_t to, const std::string& delimiter)
{
    return KeyText(from) + delimiter + KeyText(to);
}

// A ranged read ends normally when the scale has nothing at or after the key
// asked (its error marker, or an empty reply).
bool EndsRange(int result) { return result == 0 || result == -2; }

// The library's request buffer, which also bounds the packets of a request.
constexpr size_t kRequestSize = 4096;
// Start byte, header and CRC around the records of each packet.
constexpr size_t kPacketOverhead = 17;

}  // namespace

uint32_t RecordKey(const catalogue::TypeInfo& type, const unsigned char* record)
{
    uint32_t key = 0;
    for (int i = 0; i < type.exchange.keyWidth; ++i)
        key |= static_cast<uint32_t>(record[RECTYPEINFO::keyOffset + i]) << (8 * i);
    return key;
}

RecordSource FromLines(const std::vector<std::string>& lines)
{
    size_t next = 0;
    return [&lines, next](std::string_view& line, std::string&) mutable {
        if (next >= lines.size()) return false;
        line = lines[next++];
        return true;
    };
}

size_t RecordsPerRequest(const catalogue::TypeInfo& type)
{
    const size_t size = static_cast<size_t>(type.exchange.recordSize);
    const size_t perPacket = static_cast<size_t>(std::max(1, type.exchange.recordsPerPacket));
    size_t n = kRequestSize / size;
    while (n > 1 && n * size + kPacketOverhead * ((n + perPacket - 1) / perPacket) > kRequestSize) --n;
    return std::max<size_t>(n, 1);
}

bool PushRecords(Session& scale, const catalogue::TypeInfo& type, const RecordSource& next,
                 const std::string& delimiter, const ProgressFn& progress, PushCount& count, std::string& error)
{
    const size_t perRequest = RecordsPerRequest(type);
    std::string text;
    std::string_view line;
    bool more = true;
    while (more) {
        text.clear();
        size_t records = 0;
        while (records < perRequest && (more = next(line, error))) {
            if (records > 0) text += '\n';
            text.append(line);
            ++records;
        }
        if (!error.empty()) return false;
        if (records == 0) break;
        if (scale.Cancelled()) {
            error = "cancelled";
            return false;
        }
        const int result = scale.Run(type.name, "WRITE", text, delimiter);
        if (result < 0) {
            count.unanswered = records;
            error = scale.Cancelled() ? "cancelled"
                                      : "writing records " + std::to_string(count.acknowledged + 1) + " to " +
                                            std::to_string(count.acknowledged + records) + ": " +
                                            scale.Describe(result);
            return false;
        }
        count.acknowledged += records;
        if (progress) progress(count.acknowledged, 0);
    }
    return true;
}

bool ConvertRecords(const catalogue::TypeInfo& type, const RecordSource& next, const std::string& delimiter,
                    std::vector<unsigned char>& records, std::string& error)
{
    const size_t size = static_cast<size_t>(type.exchange.recordSize);
    if (type.exchange.strToBin == nullptr) {
        error = std::string(type.name) + " records cannot be converted";
        return false;
    }
    // The texts are UTF-8, as in every call of a session.
    Utf8TextScope texts;
    std::string_view line;
    while (next(line, error)) {
        // Each record from zeros, as a request is built.
        records.resize(records.size() + size, 0);
        type.exchange.strToBin(line.data(), static_cast<uint32_t>(line.size()), records.data() + records.size() - size,
                               static_cast<uint32_t>(size), delimiter.c_str());
    }
    return error.empty();
}

bool PushConverted(Session& scale, const catalogue::TypeInfo& type, std::span<const unsigned char> records,
                   const ProgressFn& progress, PushCount& count, std::string& error)
{
    const size_t size = static_cast<size_t>(type.exchange.recordSize);
    const size_t perRequest = RecordsPerRequest(type);
    const size_t total = size == 0 ? 0 : records.size() / size;
    CMDHEADER command{};
    if (CommandFromNames(std::string(type.name) + ",WRITE", command, ",") != 8) {
        error = "no write command for " + std::string(type.name) + " records";
        return false;
    }
    for (size_t at = 0; at < total;) {
        const size_t n = std::min(perRequest, total - at);
        if (scale.Cancelled()) {
            error = "cancelled";
            return false;
        }
        const int result =
            scale.WriteBinary(command, records.data() + at * size, static_cast<int>(n), static_cast<uint32_t>(size));
        if (result < 0) {
            count.unanswered = n;
            error = scale.Cancelled() ? "cancelled"
                                      : "writing records " + std::to_string(count.acknowledged + 1) + " to " +
                                            std::to_string(count.acknowledged + n) + ": " + scale.Describe(result);
            return false;
        }
        at += n;
        count.acknowledged += n;
        if (progress) progress(count.acknowledged, 0);
    }
    return true;
}

int64_t PullRecords(Session& scale, const catalogue::TypeInfo& type, uint32_t from, uint32_t to,
                    const std::string& delimiter, const RecordSink& sink, const ProgressFn& progress,
                    std::string& error)
{
    int64_t records = 0;
    std::string pushLine, why;
    bool stopped = false;
    const size_t size = static_cast<size_t>(type.exchange.recordSize);
    scale.onRecord = [&](std::string_view text, int result) {
        if (result <= 0 || stopped) return;
        if (!PushForm(type, text, delimiter, pushLine, why)) {
            stopped = true;
            scale.Cancel();
            return;
        }
        ++records;
        if (!sink(pushLine, {scale.BinOut(), size})) {
            stopped = true;
            scale.Cancel();
        }
    };
    scale.onProgress = [&](int) {
        if (progress) progress(static_cast<uint64_t>(records), 0);
    };
    const int result = scale.Run(type.name, "READ GE", Range(from, to, delimiter), delimiter);
    scale.onRecord = nullptr;
    scale.onProgress = nullptr;
    if (!why.empty()) {
        scale.ResetCancel();
        error = "record " + std::to_string(records + 1) + ": " + why;
        return -1;
    }
    if (stopped) {
        scale.ResetCancel();
        return records;
    }
    if (scale.Cancelled() && result < 0) {
        error = "cancelled after " + Plural(static_cast<uint64_t>(records), std::string(type.name) + " record") +
                " read";
        return -1;
    }
    if (result < 0 && !EndsRange(result)) {
        error = "reading after " + Plural(static_cast<uint64_t>(records), "record") + ": " + scale.Describe(result);
        return -1;
    }
    return records;
}

int64_t DeleteRecords(Session& scale, const catalogue::TypeInfo& type, uint32_t from, uint32_t to,
                      const ProgressFn& progress, std::string& error, uint64_t* deletedOut)
{
    std::vector<uint32_t> keys;
    scale.onRecord = [&](std::string_view, int result) {
        if (result > 0) keys.push_back(RecordKey(type, scale.BinOut()));
    };
    const std::string delimiter = ",";
    int result = scale.Run(type.name, "READ GE", Range(from, to, delimiter), delimiter);
    scale.onRecord = nullptr;
    if (scale.Cancelled()) {
        error = "cancelled before any record was deleted";
        return -1;
    }
    if (result < 0 && !EndsRange(result)) {
        error = "finding the records to delete: " + scale.Describe(result);
        return -1;
    }
    if (progress) progress(0, keys.size());
    uint64_t deleted = 0;
    for (uint32_t key : keys) {
        if (deletedOut != nullptr) *deletedOut = deleted;
        if (scale.Cancelled()) {
            error = "cancelled after " + Plural(deleted, std::string(type.name) + " record") + " deleted";
            return -1;
        }
        bool removed = false;
        scale.onRecord = [&](std::string_view, int r) { removed = r > 0 && RecordKey(type, scale.BinOut()) == key; };
        result = scale.Run(type.name, "DELETE", Range(key, key, delimiter), delimiter);
        scale.onRecord = nullptr;
        if (result < 0 || !removed) {
            error = "deleting key " + std::to_string(key) + ": " +
                    (result < 0 ? scale.Describe(result) : std::string("the scale removed another record"));
            return -1;
        }
        ++deleted;
        if (progress) progress(deleted, keys.size());
    }
    if (deletedOut != nullptr) *deletedOut = deleted;
    return static_cast<int64_t>(deleted);
}

bool DeleteAllRecords(Session& scale, const catalogue::TypeInfo& type, std::string& error)
{
    const std::string command = std::string(type.name) + ",DELETE ALL,0,0,0,0";
    const int result = scale.Run(type.name, "DELETE ALL", command, ",");
    if (result < 0) {
        error = "deleting every " + std::string(type.name) + " record: " + scale.Describe(result);
        return false;
    }
    return true;
}

}  // namespace scalelink::client
