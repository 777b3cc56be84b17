// Master data to, from and off a scale: the work of push, pull and delete,
// shared with the demo.
#pragma once

#include "input/converter_table.h"
#include "scale/scale_session.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace scalelink::tool {

// The non-empty lines of data ("\r\n" or "\n" ends), each with its line
// number in data.
void SplitRecordLines(const std::string& data, std::vector<std::string>& lines, std::vector<size_t>& numbers);

// Record lines of a file ("-": standard input) without line ends; empty lines
// are left out. numbers receives each line's line number in the file.
bool ReadRecordLines(const std::string& path, std::vector<std::string>& lines, std::vector<size_t>& numbers,
                     std::string& error);

// Checks that every line starts with a key that the type can hold (so that a
// heading line or a key past the key width is not sent as some other key);
// error names the first line that does not ("plu.txt:3: ...").
bool CheckRecordLines(const ConverterEntry& type, const std::vector<std::string>& lines,
                      const std::vector<size_t>& numbers, const std::string& source, const std::string& delimiter,
                      std::string& error);

// Progress: records done so far, and the total when known (else 0).
using ProgressFn = std::function<void(uint64_t done, uint64_t total)>;

// Writes the records, as many per exchange as one request holds. Returns the
// number written, or -1 with error set.
int64_t PushRecords(ScaleSession& scale, const ConverterEntry& type, const std::vector<std::string>& lines,
                    const std::string& delimiter, const ProgressFn& progress, std::string& error);

// The largest key of a type (by its key width).
uint32_t LargestKey(const ConverterEntry& type);

// Reads the records with keys from..to; each record's text goes to sink.
// Returns the number read, or -1 with error set. The scale's "no record at or
// after this key" ends a range normally.
int64_t PullRecords(ScaleSession& scale, const ConverterEntry& type, uint32_t from, uint32_t to,
                    const std::string& delimiter, const std::function<void(std::string_view)>& sink,
                    const ProgressFn& progress, std::string& error);

// Deletes exactly the records with keys from..to: it reads which keys exist,
// then deletes each by its own key, because a scale's ranged delete takes the
// next record at or after a missing key even when that is past the range.
// Returns the number deleted, or -1 with error set.
int64_t DeleteRecords(ScaleSession& scale, const ConverterEntry& type, uint32_t from, uint32_t to,
                      const ProgressFn& progress, std::string& error);

// Empties the type's table on the scale. False with error set on failure.
bool DeleteAllRecords(ScaleSession& scale, const ConverterEntry& type, std::string& error);

}  // namespace scalelink::tool
