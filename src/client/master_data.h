// Master data to, from and off a scale: push with full requests, ranged
// pull in the form push reads, exact delete and delete-all.
#pragma once

#include "client/session.h"
#include "protocol/catalogue.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace scalelink::client {

// Progress: records done so far, and the total when known (else 0).
using ProgressFn = std::function<void(uint64_t done, uint64_t total)>;

// Yields the next record line; false at the end, or with error set when
// the line cannot be read or fails its check.
using RecordSource = std::function<bool(std::string_view& line, std::string& error)>;

// Takes one pulled record: its line in the push form and its bytes. False
// stops the pull.
using RecordSink = std::function<bool(std::string_view line, std::span<const unsigned char> record)>;

// The key of a binary record of the type.
uint32_t RecordKey(const catalogue::TypeInfo& type, const unsigned char* record);

// A RecordSource over lines held in memory.
RecordSource FromLines(const std::vector<std::string>& lines);

// Records of one write request: as many as fit the library's 4096-byte
// request and its packets (9 PLU records, 163 tares).
size_t RecordsPerRequest(const catalogue::TypeInfo& type);

struct PushCount {
    uint64_t acknowledged = 0;  // records in requests the scale acknowledged
    uint64_t unanswered = 0;    // records of a request sent but not answered
};

// Writes the records of next, as many per exchange as one request holds,
// reading as it sends. True when every record was acknowledged; otherwise
// false with error set and count saying how far it got. A cancel ends it
// before its next exchange (error "cancelled").
bool PushRecords(Session& scale, const catalogue::TypeInfo& type, const RecordSource& next,
                 const std::string& delimiter, const ProgressFn& progress, PushCount& count, std::string& error);

// The records of next converted to their binary form once, for writing to
// many scales (PushConverted): recordSize bytes each, in the order read,
// appended to records. False with error set when next fails.
bool ConvertRecords(const catalogue::TypeInfo& type, const RecordSource& next, const std::string& delimiter,
                    std::vector<unsigned char>& records, std::string& error);

// PushRecords for records ConvertRecords made: the same requests and
// exchanges, without converting anything again. Several sessions may push
// the same records at once.
bool PushConverted(Session& scale, const catalogue::TypeInfo& type, std::span<const unsigned char> records,
                   const ProgressFn& progress, PushCount& count, std::string& error);

// Reads the records with keys from..to; each record goes to sink in the push
// form. Returns the number read, or -1 with error set. The scale's "no record
// at or after this key" ends a range normally.
int64_t PullRecords(Session& scale, const catalogue::TypeInfo& type, uint32_t from, uint32_t to,
                    const std::string& delimiter, const RecordSink& sink, const ProgressFn& progress,
                    std::string& error);

// Deletes exactly the records with keys from..to: it reads which keys exist,
// then deletes each by its own key, because a scale's ranged delete takes the
// next record at or after a missing key even when that is past the range.
// Returns the number deleted, or -1 with error set (deleted then says how
// many went before).
int64_t DeleteRecords(Session& scale, const catalogue::TypeInfo& type, uint32_t from, uint32_t to,
                      const ProgressFn& progress, std::string& error, uint64_t* deleted = nullptr);

// Empties the type's table on the scale. False with error set on failure.
bool DeleteAllRecords(Session& scale, const catalogue::TypeInfo& type, std::string& error);

}  // namespace scalelink::client
