/*
 * Checks record lines by handing them to the client library's checks with the type's catalogue
 * entry, and reads the key off a line that passed. CheckRecordFile runs this over a whole file and
 * stops at the first bad record.
 */
#include "input/record_check.h"

#include "client/field_check.h"

namespace scalelink::tool {

uint32_t LargestKey(const ConverterEntry& type) { return client::LargestKey(*type.type); }

bool CheckRecordKey(const ConverterEntry& type, std::string_view line, const std::string& delimiter,
                    std::string& why)
{
    return client::CheckKey(*type.type, line, delimiter, why);
}

bool CheckRecordLine(const ConverterEntry& type, std::string_view line, const std::string& delimiter, bool lenient,
                     std::string& why)
{
    return client::CheckLine(*type.type, line, delimiter, lenient, why);
}

// Builds the key digit by digit from the text before the first delimiter, or the whole line
// without one: "042" gives 0, 4, 42. Characters are not tested here, so the line must have passed
// CheckRecordKey.
uint32_t LineKey(const ConverterEntry& type, std::string_view line, const std::string& delimiter)
{
    if (type.type->exchange.keyWidth == 0) return 0;
    uint64_t key = 0;
    for (char c : line.substr(0, line.find(delimiter))) key = key * 10 + static_cast<uint64_t>(c - '0');
    return static_cast<uint32_t>(key);
}

bool CheckRecordFile(const TextFile& file, const ConverterEntry& type, const InputFormat& format, bool lenient,
                     uint64_t& records, std::string& error, std::vector<uint32_t>* keys)
{
    records = 0;
    RecordReader reader(file, *type.type, format);
    const std::string delimiter = format.RecordDelimiter();
    std::string why;
    for (std::string_view line; reader.Next(line);) {
        if (!CheckRecordLine(type, line, delimiter, lenient, why)) {
            error = file.Name() + ":" + std::to_string(reader.Number()) + ": " + why;
            return false;
        }
        // On a failure records and keys keep what the lines before it gave. keys is appended to,
        // not cleared.
        ++records;
        if (keys != nullptr) keys->push_back(LineKey(type, line, delimiter));
    }
    error = reader.Error();
    return error.empty();
}

}  // namespace scalelink::tool
