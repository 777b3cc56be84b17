#include "master_data.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace scalelink::tool {
namespace {

// A key as the library's number parser reads it: 32-bit keys above the
// signed range are written as their negative twin.
std::string KeyText(uint32_t key) { return std::to_string(static_cast<int32_t>(key)); }

std::string Range(uint32_t from, uint32_t to, const std::string& delimiter)
{
    return KeyText(from) + delimiter + KeyText(to);
}

uint32_t KeyOf(const ConverterEntry& type, const unsigned char* record)
{
    uint32_t key = 0;
    for (int i = 0; i < type.info->keyWidth; ++i)
        key |= static_cast<uint32_t>(record[type.info->keyOffset + i]) << (8 * i);
    return key;
}

// A ranged read ends normally when the scale has nothing at or after the key
// asked (its error marker, or an empty reply).
bool EndsRange(int result) { return result == 0 || result == -2; }

// Request buffer of one text command.
constexpr uint32_t kRequestSize = 4096;

}  // namespace

void SplitRecordLines(const std::string& data, std::vector<std::string>& lines, std::vector<size_t>& numbers)
{
    size_t number = 0;
    for (size_t at = 0; at < data.size();) {
        ++number;
        size_t end = data.find('\n', at);
        if (end == std::string::npos) end = data.size();
        std::string line = data.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        lines.push_back(std::move(line));
        numbers.push_back(number);
    }
}

bool ReadRecordLines(const std::string& path, std::vector<std::string>& lines, std::vector<size_t>& numbers,
                     std::string& error)
{
    std::FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        error = "cannot read \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    std::string data;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) data.append(buf, n);
    const bool failed = std::ferror(in) != 0;
    const int readError = errno;
    if (in != stdin) std::fclose(in);
    if (failed) {
        error = "cannot read \"" + path + "\": " + std::strerror(readError);
        return false;
    }
    SplitRecordLines(data, lines, numbers);
    return true;
}

bool CheckRecordLines(const ConverterEntry& type, const std::vector<std::string>& lines,
                      const std::vector<size_t>& numbers, const std::string& source, const std::string& delimiter,
                      std::string& error)
{
    if (type.info->keyWidth == 0) return true;
    const uint32_t largest = LargestKey(type);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string key = lines[i].substr(0, lines[i].find(delimiter));
        bool digits = !key.empty() && key.size() <= 10;
        for (char c : key) digits = digits && c >= '0' && c <= '9';
        if (!digits || std::stoull(key) > largest) {
            error = source + ":" + std::to_string(numbers[i]) + ": the key \"" + key.substr(0, 20) + "\" is not a " +
                    type.name + " key (0 to " + std::to_string(largest) + ")";
            return false;
        }
    }
    return true;
}

int64_t PushRecords(ScaleSession& scale, const ConverterEntry& type, const std::vector<std::string>& lines,
                    const std::string& delimiter, const ProgressFn& progress, std::string& error)
{
    const size_t perRequest = kRequestSize / type.recordSize;
    size_t done = 0;
    if (progress) progress(0, lines.size());
    while (done < lines.size()) {
        const size_t count = std::min(perRequest, lines.size() - done);
        std::string text;
        for (size_t i = done; i < done + count; ++i) {
            if (i > done) text += '\n';
            text += lines[i];
        }
        const int result = scale.Run(type.name, "WRITE", text, delimiter);
        if (result < 0) {
            error = "writing records " + std::to_string(done + 1) + " to " + std::to_string(done + count) + ": " +
                    DescribeResult(result);
            return -1;
        }
        done += count;
        if (progress) progress(done, lines.size());
    }
    return static_cast<int64_t>(done);
}

uint32_t LargestKey(const ConverterEntry& type)
{
    const int width = type.info->keyWidth;
    return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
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
    if (result < 0 && !EndsRange(result)) {
        error = "reading after " + std::to_string(records) + " records: " + DescribeResult(result);
        return -1;
    }
    return records;
}

int64_t DeleteRecords(ScaleSession& scale, const ConverterEntry& type, uint32_t from, uint32_t to,
                      const ProgressFn& progress, std::string& error)
{
    std::vector<uint32_t> keys;
    scale.onRecord = [&](std::string_view, int result) {
        if (result > 0) keys.push_back(KeyOf(type, scale.BinOut()));
    };
    const std::string delimiter = ",";
    int result = scale.Run(type.name, "READ GE", Range(from, to, delimiter), delimiter);
    scale.onRecord = nullptr;
    if (result < 0 && !EndsRange(result)) {
        error = "finding the records to delete: " + DescribeResult(result);
        return -1;
    }
    if (progress) progress(0, keys.size());
    int64_t deleted = 0;
    for (uint32_t key : keys) {
        bool removed = false;
        scale.onRecord = [&](std::string_view, int r) { removed = r > 0 && KeyOf(type, scale.BinOut()) == key; };
        result = scale.Run(type.name, "DELETE", Range(key, key, delimiter), delimiter);
        scale.onRecord = nullptr;
        if (result < 0 || !removed) {
            error = "deleting key " + std::to_string(key) + ": " +
                    (result < 0 ? DescribeResult(result) : std::string("the scale removed another record"));
            return -1;
        }
        ++deleted;
        if (progress) progress(static_cast<uint64_t>(deleted), keys.size());
    }
    return deleted;
}

bool DeleteAllRecords(ScaleSession& scale, const ConverterEntry& type, std::string& error)
{
    const std::string command = std::string(type.name) + ",DELETE ALL,0,0,0,0";
    const int result = scale.Run(type.name, "DELETE ALL", command, ",");
    if (result < 0) {
        error = "deleting every " + std::string(type.name) + " record: " + DescribeResult(result);
        return false;
    }
    return true;
}

}  // namespace scalelink::tool
