// The reply parser with every row of the record type table, on arbitrary
// bytes as a reply.
//
// Input: row selector, mode, binOutLen, textOutLen, flag, delimiter, then the
// reply. Mode bit 0 repairs the reply's wLength and CRC so that the records
// reach the converters; bits 1 and 2 leave binOut or textOut out.
// Checked: nothing is read past the bytes received (the reply sits in a heap
// block of its exact size) or written outside the outputs; the result is -2,
// -1 or a text length below textOutLen with the text zero-terminated; a reply
// that fails its checks leaves both outputs untouched.
#include "fuzz_support.h"
#include "protocol/packet.h"
#include "protocol/record_types.h"
#include "protocol/wire.h"
#include "records/byte_order.h"

#include <scalelink/scalelink.h>

#include <vector>

using namespace scalelink;
using namespace scalelink::fuzz;

namespace {

std::vector<const RECTYPEINFO*> Rows()
{
    std::vector<const RECTYPEINFO*> rows;
    for (int code = 0; code < 1024; ++code)
        if (const RECTYPEINFO* info = RecordTypeInfo(code)) rows.push_back(info);
    return rows;
}

// Sets wLength from wCount and wSize (when it fits 16 bits) and the CRC over
// what the header announces, where the bytes reach that far.
void Repair(std::string& reply)
{
    using namespace wire;
    if (reply.size() < kReplyMin) return;
    unsigned char* packet = reinterpret_cast<unsigned char*>(reply.data()) + kReplyStatus;
    packet[kStart] = kStartByte;
    const uint32_t recordBytes = static_cast<uint32_t>(LoadU16(packet + kCount)) * LoadU16(packet + kSize);
    if (recordBytes + kCommandSize > 0xFFFF) return;
    StoreU16(packet + kLength, recordBytes + kCommandSize);
    const size_t crcAt = kReplyStatus + kRecords + recordBytes;
    if (reply.size() < crcAt + kCrcSize) return;
    StoreU16BE(reinterpret_cast<unsigned char*>(reply.data()) + crcAt,
               CalcCRC16(packet + kLength, recordBytes + kCommandSize + kCrcExtra));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<const RECTYPEINFO*> rows = Rows();
    static const bool filled = FillRecordTypeTable();
    FUZZ_CHECK(filled);
    Input in(data, size);
    const RECTYPEINFO& row = *rows[in.U8() % rows.size()];
    const uint8_t mode = in.U8();
    const size_t binOutLen = in.U16() % (kBufferSize + 64);
    const size_t textOutLen = in.U16();
    const int flag = static_cast<int8_t>(in.U8());
    const Exact delimiter(in.ShortString(3), true);
    std::string bytes = in.Rest();
    if (mode & 1) Repair(bytes);
    const Exact reply(bytes);

    Guarded binOut(binOutLen);
    Guarded textOut(textOutLen);
    unsigned char* bin = (mode & 2) ? nullptr : binOut.data();
    char* text = (mode & 4) ? nullptr : textOut.text();
    const int r = ParseReply(row, reply.data(), static_cast<int>(reply.size()), bin, static_cast<int>(binOutLen),
                             text, static_cast<int>(textOutLen), delimiter.text(), flag);
    FUZZ_CHECK(binOut.Intact() && textOut.Intact());
    FUZZ_CHECK(r == -2 || r >= -1);
    if (r == -2) FUZZ_CHECK(binOut.Untouched() && textOut.Untouched());
    if (r >= 0 && text != nullptr && textOutLen == 0) FUZZ_CHECK(r == 0);  // no room, no text
    if (r >= 0 && text != nullptr && textOutLen > 0) {
        FUZZ_CHECK(static_cast<size_t>(r) < textOutLen);
        FUZZ_CHECK(textOut.text()[r] == '\0');
    }
    if (r >= 0 && text == nullptr) FUZZ_CHECK(r == 0);
    return 0;
}
