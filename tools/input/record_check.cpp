/*
 * Checks the key and then the fields of each record line, from CheckRecordFile down through
 * CheckRecordLine, and stops at the first line that fails.
 */
#include "input/record_check.h"

#include "input/field_check.h"

namespace scalelink::tool {

uint32_t LargestKey(const ConverterEntry& type)
{
    const int width = type.info->keyWidth;
    // A width of 2 gives (1 << 16) - 1 = 65535. Widths from 4 up are split off because shifting a
    // 32-bit value by 32 is undefined.
    return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
}

bool CheckRecordKey(const ConverterEntry& type, std::string_view line, const std::string& delimiter,
                    std::string& why)
{
    if (type.info->keyWidth == 0) return true;
    const std::string_view key = line.substr(0, line.find(delimiter));
    // Ten digits are enough for 4294967295 and cannot overflow value; a longer key may wrap it,
    // but digits is already false then.
    bool digits = !key.empty() && key.size() <= 10;
    uint64_t value = 0;
    for (char c : key) {
        digits = digits && c >= '0' && c <= '9';
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    const uint32_t largest = LargestKey(type);
    if (digits && value <= largest) return true;
    why = "the key \"" + std::string(key.substr(0, 20)) + "\" is not a " + type.name + " key (0 to " +
          std::to_string(largest) + ")";
    return false;
}

bool CheckRecordLine(const ConverterEntry& type, std::string_view line, const std::string& delimiter, bool lenient,
                     std::string& why)
{
    return CheckRecordKey(type, line, delimiter, why) && (lenient || CheckFields(*type.type, line, delimiter, why));
}

bool CheckRecordFile(const TextFile& file, const ConverterEntry& type, const std::string& delimiter, bool lenient,
                     uint64_t& records, std::string& error)
{
    records = 0;
    LineReader reader(file);
    std::string why;
    for (std::string_view line; reader.Next(line);) {
        if (!CheckRecordLine(type, line, delimiter, lenient, why)) {
            error = file.Name() + ":" + std::to_string(reader.Number()) + ": " + why;
            return false;
        }
        ++records;
    }
    // Next returns false both at the end and on an error, so only the reader's error text tells
    // the two apart.
    error = reader.Error();
    return error.empty();
}

}  // namespace scalelink::tool
