/*
 * Converts a master data record between its binary form and one line of delimited text, through
 * the converter functions its catalogue type carries. Both directions refuse a type without a
 * converter and a buffer shorter than the type's record before calling it. Text is checked before
 * it is converted, while a printed record is brought to the push form afterwards. A failure leaves
 * its reason in why.
 */
#include "client/records.h"

#include "client/field_check.h"
#include "client/text_form.h"
#include "records/text_codec.h"

#include <array>

namespace scalelink::client {

int LineToRecord(const catalogue::TypeInfo& type, std::string_view line, const std::string& delimiter,
                 bool lenient, std::span<unsigned char> record, std::string& why)
{
    const size_t size = static_cast<size_t>(type.exchange.recordSize);
    if (type.kind != catalogue::TypeKind::MasterData || type.exchange.strToBin == nullptr) {
        why = "the " + std::string(type.name) + " has no records to convert";
        return -1;
    }
    if (record.size() < size) {
        why = "the record buffer holds " + std::to_string(record.size()) + " bytes, a " + std::string(type.name) +
              " record " + std::to_string(size);
        return -1;
    }
    if (!CheckLine(type, line, delimiter, lenient, why)) return -1;
    Utf8TextScope texts;
    const int n = type.exchange.strToBin(line.data(), static_cast<uint32_t>(line.size()), record.data(),
                                         static_cast<uint32_t>(size), delimiter.c_str());
    if (n < 0) {
        why = "the " + std::string(type.name) + " converter refused the line";
        return -1;
    }
    // The converter's own count serves only as a success test; the caller gets the bytes of record
    // that now hold data, even when the buffer is larger.
    return static_cast<int>(size);
}

bool RecordToLine(const catalogue::TypeInfo& type, std::span<const unsigned char> record,
                  const std::string& delimiter, std::string& out, std::string& why)
{
    const size_t size = static_cast<size_t>(type.exchange.recordSize);
    if (type.kind != catalogue::TypeKind::MasterData || type.exchange.binToStr == nullptr) {
        why = "the " + std::string(type.name) + " has no records to convert";
        return false;
    }
    if (record.size() < size) {
        why = "a " + std::string(type.name) + " record has " + std::to_string(size) + " bytes, not " +
              std::to_string(record.size());
        return false;
    }
    // The longest printed record (a PLU with every text full) is far below.
    thread_local std::array<char, 1 << 16> printed;
    Utf8TextScope texts;
    // printed is reused by the next call on this thread, so the result must reach out before
    // returning. The final argument is a line handle, as in LinePrefix; 0 because no line takes
    // part here.
    const int n = type.exchange.binToStr(record.data(), static_cast<uint32_t>(size), printed.data(),
                                         static_cast<uint32_t>(printed.size()), delimiter.c_str(), 0);
    if (n < 0) {
        why = "the " + std::string(type.name) + " converter refused the record";
        return false;
    }
    return PushForm(type, std::string_view(printed.data(), static_cast<size_t>(n)), delimiter, out, why);
}

// The first match wins, and the pointer refers to an element of type.fields, so it must not
// outlive them.
const catalogue::FieldInfo* FieldAtColumn(const catalogue::TypeInfo& type, int column)
{
    for (const catalogue::FieldInfo& f : type.fields)
        if (f.textIn == column) return &f;
    return nullptr;
}

}  // namespace scalelink::client
