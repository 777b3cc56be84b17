/*
 * Moves records between the program and a scale through ScaleSession::Run. Writes are batched to
 * fill one request each, while ranged reads and deletes get their records back through the
 * session's onRecord callback. Those callbacks refer to locals of the function that sets them, so
 * they are cleared as soon as Run returns. Failures come back as text in error.
 */
#include "scale/master_data.h"

#include "fleet/interrupt.h"
#include "output/messages.h"

#include <algorithm>

namespace scalelink::tool {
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

// The key is stored low byte first: bytes 39 30 (hex) with a keyWidth of 2 give 0x3039, or 12345.
// keyWidth may not exceed 4, the size of the result.
uint32_t RecordKey(const ConverterEntry& type, const unsigned char* record)
{
    uint32_t key = 0;
    for (int i = 0; i < type.info->keyWidth; ++i)
        key |= static_cast<uint32_t>(record[type.info->keyOffset + i]) << (8 * i);
    return key;
}

// The source refers to lines without copying them, so the vector must outlive it. Each copy of the
// source keeps its own position.
RecordSource FromLines(const std::vector<std::string>& lines)
{
    size_t next = 0;
    return [&lines, next](std::string_view& line, std::string&) mutable {
        if (next >= lines.size()) return false;
        line = lines[next++];
        return true;
    };
}

// Starts from what fits without overhead and steps down until the packets fit too. With 400-byte
// records, one per packet, 10 need 4000 + 170 bytes, so 9 remain (3600 + 153). The result is at
// least 1, because with 0 PushRecords would end without sending anything.
size_t RecordsPerRequest(const ConverterEntry& type)
{
    const size_t size = type.recordSize;
    const size_t perPacket = static_cast<size_t>(std::max(1, type.info->recordsPerPacket));
    size_t n = kRequestSize / size;
    while (n > 1 && n * size + kPacketOverhead * ((n + perPacket - 1) / perPacket) > kRequestSize) --n;
    return std::max<size_t>(n, 1);
}

bool PushRecords(ScaleSession& scale, const ConverterEntry& type, const RecordSource& next,
                 const std::string& delimiter, const ProgressFn& progress, PushCount& count, std::string& error)
{
    const size_t perRequest = RecordsPerRequest(type);
    std::string text;
    std::string_view line;
    bool more = true;
    while (more) {
        text.clear();
        size_t records = 0;
        // The count is tested first, because a line taken from next beyond the batch would be
        // lost.
        while (records < perRequest && (more = next(line, error))) {
            if (records > 0) text += '\n';
            text.append(line);
            ++records;
        }
        // A bad line drops the whole unsent batch, including the good lines before it.
        if (!error.empty()) return false;
        // Reached when the input ends exactly at a batch border, or holds nothing; no empty
        // request goes out.
        if (records == 0) break;
        if (interrupt::Stopping()) {
            error = "interrupted";
            return false;
        }
        const int result = scale.Run(type.name, "WRITE", text, delimiter);
        if (result < 0) {
            // Whether the scale stored any of these is not known, so they are reported apart from
            // the acknowledged ones.
            count.unanswered = records;
            error = interrupt::Stopping() ? "interrupted"
                                          : "writing records " + std::to_string(count.acknowledged + 1) + " to " +
                                                std::to_string(count.acknowledged + records) + ": " +
                                                DescribeResult(result);
            return false;
        }
        count.acknowledged += records;
        if (progress) progress(count.acknowledged, 0);
    }
    return true;
}

int64_t PullRecords(ScaleSession& scale, const ConverterEntry& type, uint32_t from, uint32_t to,
                    const std::string& delimiter, const std::function<void(std::string_view)>& sink,
                    const ProgressFn& progress, std::string& error)
{
    int64_t records = 0;
    scale.onRecord = [&](std::string_view text, int result) {
        if (result <= 0) return;
        ++records;
        sink(text);
    };
    scale.onProgress = [&](int) {
        if (progress) progress(static_cast<uint64_t>(records), 0);
    };
    const int result = scale.Run(type.name, "READ GE", Range(from, to, delimiter), delimiter);
    scale.onRecord = nullptr;
    scale.onProgress = nullptr;
    // A read that completed despite the stop still counts as a success.
    if (interrupt::Stopping() && result < 0) {
        error = "interrupted after " + Plural(static_cast<uint64_t>(records), std::string(type.name) + " record") +
                " read";
        return -1;
    }
    if (result < 0 && !EndsRange(result)) {
        error = "reading after " + Plural(static_cast<uint64_t>(records), "record") + ": " + DescribeResult(result);
        return -1;
    }
    return records;
}

int64_t DeleteRecords(ScaleSession& scale, const ConverterEntry& type, uint32_t from, uint32_t to,
                      const ProgressFn& progress, std::string& error, uint64_t* deletedOut)
{
    std::vector<uint32_t> keys;
    // The key is taken from the binary reply during the callback, before a further record can
    // replace it.
    scale.onRecord = [&](std::string_view, int result) {
        if (result > 0) keys.push_back(RecordKey(type, scale.BinOut()));
    };
    const std::string delimiter = ",";
    int result = scale.Run(type.name, "READ GE", Range(from, to, delimiter), delimiter);
    scale.onRecord = nullptr;
    // Any stop ends the work here, even after a complete read, as nothing has been deleted yet.
    if (interrupt::Stopping()) {
        error = "interrupted before any record was deleted";
        return -1;
    }
    if (result < 0 && !EndsRange(result)) {
        error = "finding the records to delete: " + DescribeResult(result);
        return -1;
    }
    if (progress) progress(0, keys.size());
    uint64_t deleted = 0;
    for (uint32_t key : keys) {
        // Set before every attempt, so each error return below leaves the right count.
        if (deletedOut != nullptr) *deletedOut = deleted;
        if (interrupt::Stopping()) {
            error = "interrupted after " + Plural(deleted, std::string(type.name) + " record") + " deleted";
            return -1;
        }
        bool removed = false;
        // The flag is true only when the last record reported back carries the key asked for; no
        // record at all also counts as a failure.
        scale.onRecord = [&](std::string_view, int r) { removed = r > 0 && RecordKey(type, scale.BinOut()) == key; };
        result = scale.Run(type.name, "DELETE", Range(key, key, delimiter), delimiter);
        scale.onRecord = nullptr;
        if (result < 0 || !removed) {
            error = "deleting key " + std::to_string(key) + ": " +
                    (result < 0 ? DescribeResult(result) : std::string("the scale removed another record"));
            return -1;
        }
        ++deleted;
        if (progress) progress(deleted, keys.size());
    }
    if (deletedOut != nullptr) *deletedOut = deleted;
    return static_cast<int64_t>(deleted);
}

bool DeleteAllRecords(ScaleSession& scale, const ConverterEntry& type, std::string& error)
{
    // Here the text repeats the whole command, not just a key range.
    const std::string command = std::string(type.name) + ",DELETE ALL,0,0,0,0";
    const int result = scale.Run(type.name, "DELETE ALL", command, ",");
    if (result < 0) {
        error = "deleting every " + std::string(type.name) + " record: " + DescribeResult(result);
        return false;
    }
    return true;
}

}  // namespace scalelink::tool
