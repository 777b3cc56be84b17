/*
 * Reduces a file's records to keys and SHA-256 digests of their binary form. ReadFileRecords
 * checks each line, converts it through RecordBytes into one reused buffer, takes the key from the
 * binary bytes and adds key, digest and index entry in step. The first bad line or repeated key
 * ends the read, and out then holds only what came before it.
 */
#include "fleet/record_digests.h"

#include "input/record_check.h"
#include "scale/master_data.h"
#include "state/sha256.h"

namespace scalelink::tool {

bool RecordBytes(const ConverterEntry& type, std::string_view line, const std::string& delimiter, std::string& bin,
                 std::string& why)
{
    // The buffer starts as zeros at the full record size, which is also the capacity given to the
    // converter, and is then cut to the length it returned.
    bin.assign(type.recordSize, '\0');
    const int n = type.strToBin(line.data(), static_cast<uint32_t>(line.size()),
                                reinterpret_cast<unsigned char*>(bin.data()), type.recordSize, delimiter.c_str());
    if (n <= 0) {
        why = std::string("not a ") + type.name + " record";
        return false;
    }
    bin.resize(static_cast<size_t>(n));
    return true;
}

bool ReadFileRecords(const TextFile& file, const ConverterEntry& type, const InputFormat& format, bool lenient,
                     FileRecords& out, std::string& error)
{
    out = {};
    RecordReader reader(file, *type.type, format);
    const std::string delimiter = format.RecordDelimiter();
    std::map<uint32_t, size_t> lineOf;
    std::string_view line;
    std::string bin, why;
    while (reader.Next(line)) {
        const std::string where = file.Name() + ":" + std::to_string(reader.Number()) + ": ";
        if (!CheckRecordLine(type, line, delimiter, lenient, why) || !RecordBytes(type, line, delimiter, bin, why)) {
            error = where + why;
            return false;
        }
        const uint32_t key = RecordKey(type, reinterpret_cast<const unsigned char*>(bin.data()));
        if (auto [it, fresh] = lineOf.emplace(key, reader.Number()); !fresh) {
            error = where + "the key " + std::to_string(key) + " comes twice (line " + std::to_string(it->second) +
                    ")";
            return false;
        }
        out.index[key] = out.keys.size();
        out.keys.push_back(key);
        out.digests.push_back(Sha256(bin));
    }
    // Next returns false at the end of the file and on an error alike; only Error() tells them
    // apart.
    if (!reader.Error().empty()) {
        error = reader.Error();
        return false;
    }
    return true;
}

}  // namespace scalelink::tool
