// The records of a text file by key, as digests of their binary form: what
// sync compares with the state store, without holding the file's lines.
#pragma once

#include "input/converter_table.h"
#include "input/record_rows.h"
#include "input/text_file.h"
#include "state/state_store.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace scalelink::tool {

struct FileRecords {
    std::vector<uint32_t> keys;          // in file order, one per record line
    std::vector<RecordDigest> digests;   // of the same lines
    std::map<uint32_t, size_t> index;    // key to its place above
};

// The binary record of a line; false with why set when it does not convert.
bool RecordBytes(const ConverterEntry& type, std::string_view line, const std::string& delimiter, std::string& bin,
                 std::string& why);

// Reads every record of file in its format: checked as push checks it (CheckRecordLine:
// unless lenient, every field), converted, digested. False with error naming
// FILE:LINE for a bad line or a key given twice.
bool ReadFileRecords(const TextFile& file, const ConverterEntry& type, const InputFormat& format, bool lenient,
                     FileRecords& out, std::string& error);

}  // namespace scalelink::tool
