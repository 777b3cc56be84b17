// The reply reader: checks a reply in layers and unpacks its records.
#include "protocol/catalogue.h"
#include "protocol/crc16.h"
#include "protocol/packet.h"
#include "protocol/wire.h"
#include "records/byte_order.h"

#include <algorithm>
#include <cstring>

namespace scalelink {
namespace {

using namespace wire;

// Prints the records to textOut one after another. Master records are taken
// in place and only where all recordSize bytes lie inside the reply's record
// bytes; report records are shorter on the wire than the size their converter
// reads (layouts differ), so each goes over in a zero-filled copy of
// replySize bytes.
int PrintRecords(const RECTYPEINFO& type, const unsigned char* records, size_t recordBytes, size_t count,
                 char* textOut, int textOutLen, const char* delimiter, int line)
{
    const size_t capacity = textOutLen > 0 ? static_cast<size_t>(textOutLen) : 0;
    if (capacity > 0) textOut[0] = '\0';
    if (type.binToStr == nullptr || type.recordSize <= 0) return 0;
    const size_t size = static_cast<size_t>(type.recordSize);
    const bool report = type.report;
    const size_t replySize = std::min(static_cast<size_t>(std::max(type.replySize, 0)), kMaxReplyRecordSize);
    size_t position = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t start = i * size;
        int result;
        if (report) {
            if (start >= recordBytes) break;
            unsigned char copy[kMaxReplyRecordSize] = {};
            std::memcpy(copy, records + start, std::min(recordBytes - start, replySize));
            result = type.binToStr(copy, static_cast<uint32_t>(replySize), textOut + position,
                                   static_cast<uint32_t>(capacity - position), delimiter, line);
        } else {
            if (start + size > recordBytes) break;
            result = type.binToStr(records + start, static_cast<uint32_t>(size), textOut + position,
                                   static_cast<uint32_t>(capacity - position), delimiter, line);
        }
        // A converter's text and its terminator fit the room it was given.
        if (result < 0 || static_cast<size_t>(result) >= capacity - position) return -1;
        position += static_cast<size_t>(result);
        // Memory blocks print raw bytes without a terminator: end the text here.
        textOut[position] = '\0';
    }
    return static_cast<int>(position);
}

}  // namespace

bool ReplyIntact(const unsigned char* reply, int replyLen)
{
    if (reply == nullptr || replyLen < static_cast<int>(kReplyMin)) return false;
    const unsigned char* packet = reply + kReplyStatus;
    if (packet[kStart] != kStartByte) return false;
    const uint32_t length = LoadU16(packet + kLength);
    const uint32_t recordBytes = static_cast<uint32_t>(LoadU16(packet + kCount)) * LoadU16(packet + kSize);
    if (length != recordBytes + kCommandSize) return false;
    if (static_cast<uint32_t>(replyLen) < kReplyStatus + length + kPacketExtra) return false;
    return Crc16({packet + kLength, length + kCrcExtra}) == LoadU16BE(packet + kRecords + recordBytes);
}

int ParseReply(const RECTYPEINFO& type, const unsigned char* reply, int replyLen, unsigned char* binOut,
               int binOutLen, char* textOut, int textOutLen, const char* delimiter, int line)
{
    if (!ReplyIntact(reply, replyLen)) return -1;
    const unsigned char* packet = reply + kReplyStatus;
    const uint32_t recordBytes = static_cast<uint32_t>(LoadU16(packet + kCount)) * LoadU16(packet + kSize);
    // Only non-report replies are tested for the error marker.
    if (!catalogue::IsReportType(LoadU16(packet + kType)) && LoadU16(packet + kCtrl) > kErrorMarkerMax) return kScaleError;

    const unsigned char* records = packet + kRecords;
    if (binOut != nullptr) {
        if (binOutLen < 0 || static_cast<uint32_t>(binOutLen) < recordBytes) return -1;
        std::memset(binOut, 0, static_cast<size_t>(binOutLen));
        std::memcpy(binOut, records, recordBytes);
    }
    if (textOut == nullptr) return 0;
    return PrintRecords(type, records, recordBytes, LoadU16(packet + kCount), textOut, textOutLen, delimiter, line);
}

}  // namespace scalelink
