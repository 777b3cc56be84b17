// Every valid reply of the fixtures, cut at every byte and with each header
// count and length field set to 0, its true value - 1 and + 1 and 0xFFFF
// (with the CRC left as it was, and recomputed): the parser never reads past
// the bytes received (each reply sits in a heap block of its exact size, so
// AddressSanitizer sees any over-read in the sanitizer build) nor writes
// outside its outputs (guard bytes), and refuses whatever does not add up.
#include "protocol/packet.h"
#include "protocol/record_types.h"
#include "protocol/wire.h"
#include "records/byte_order.h"
#include "support/wire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace scalelink::test {
namespace {

constexpr size_t kGuard = 64;
constexpr unsigned char kGuardByte = 0xA5, kFill = 0x5A;

// An output of size bytes between guard bytes.
struct Output {
    explicit Output(size_t size) : size(size), bytes(size + 2 * kGuard, kGuardByte)
    {
        std::memset(bytes.data() + kGuard, kFill, size);
    }
    unsigned char* data() { return bytes.data() + kGuard; }
    bool Intact() const
    {
        for (size_t i = 0; i < kGuard; ++i)
            if (bytes[i] != kGuardByte || bytes[kGuard + size + i] != kGuardByte) return false;
        return true;
    }
    bool Untouched() const
    {
        for (size_t i = 0; i < size; ++i)
            if (bytes[kGuard + i] != kFill) return false;
        return true;
    }
    size_t size;
    std::vector<unsigned char> bytes;
};

struct Fixture {
    std::string name;
    const RECTYPEINFO* row;
    Bytes reply;  // status byte, then the packet
};

Bytes WithStatus(const Bytes& packet)
{
    Bytes reply(1 + packet.size(), 6);
    std::copy(packet.begin(), packet.end(), reply.begin() + 1);
    return reply;
}

// An empty reply, a one-record reply and an error marker for every row of
// the record type table, and a reply of eight PLU records.
std::vector<Fixture> Fixtures()
{
    std::vector<Fixture> list;
    for (int code = 0; code < 1024; ++code) {
        const RECTYPEINFO* row = RecordTypeInfo(code);
        if (row == nullptr) continue;
        const uint16_t size = static_cast<uint16_t>(row->replySize);
        Bytes record(size);
        for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<unsigned char>(i * 7 + 1);
        if (row->strToBin != nullptr && row->replySize == row->recordSize) {
            const std::string line = "1,2,3,4,5,6,7,8,9,10,11,12,NAME,LONG NAME";
            row->strToBin(line.c_str(), static_cast<uint32_t>(line.size()), record.data(), size, ",");
        }
        const uint16_t type = static_cast<uint16_t>(code);
        list.push_back({std::to_string(code) + " empty", row, WithStatus(MakePacket(type, 2, 0, size, {}))});
        list.push_back({std::to_string(code) + " one", row, WithStatus(MakePacket(type, 2, 1, size, record))});
        list.push_back({std::to_string(code) + " marker", row, WithStatus(MakePacket(type, 0x4002, 0, size, {}))});
    }
    Bytes eight;
    for (int i = 0; i < 8; ++i) {
        Bytes r = KeyedRecord(424, static_cast<uint32_t>(i + 1), 4, 0);
        eight.insert(eight.end(), r.begin(), r.end());
    }
    list.push_back({"207 eight", RecordTypeInfo(207), WithStatus(MakePacket(207, 2, 8, 424, eight))});
    return list;
}

// Parses bytes (in a block of their exact size) into guarded outputs.
struct Parsed {
    int result;
    bool intact;
    bool untouched;
    bool terminated;
};

Parsed Parse(const RECTYPEINFO& row, const Bytes& bytes)
{
    const Bytes exact(bytes);  // its own block of exactly bytes.size()
    Output bin(kBufferSize), text(16384);
    const int r = ParseReply(row, exact.empty() ? nullptr : exact.data(), static_cast<int>(exact.size()), bin.data(),
                             static_cast<int>(bin.size), reinterpret_cast<char*>(text.data()),
                             static_cast<int>(text.size), ",", 1);
    const bool terminated = r < 0 || (static_cast<size_t>(r) < text.size && text.data()[r] == 0);
    return {r, bin.Intact() && text.Intact(), bin.Untouched() && text.Untouched(), terminated};
}

class ReplySweep : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(FillRecordTypeTable()); }
};

TEST_F(ReplySweep, FixturesParseWhole)
{
    for (const Fixture& f : Fixtures()) {
        const Parsed p = Parse(*f.row, f.reply);
        EXPECT_TRUE(p.intact && p.terminated) << f.name;
        const bool marker = f.name.ends_with("marker");
        // Report types are not tested for the error marker.
        if (marker && f.row->replySize == f.row->recordSize) EXPECT_EQ(p.result, -2) << f.name;
        else EXPECT_GE(p.result, 0) << f.name;
    }
}

TEST_F(ReplySweep, EveryTruncationIsAShortReply)
{
    for (const Fixture& f : Fixtures()) {
        for (size_t length = 0; length < f.reply.size(); ++length) {
            const Parsed p = Parse(*f.row, Bytes(f.reply.begin(), f.reply.begin() + static_cast<ptrdiff_t>(length)));
            ASSERT_EQ(p.result, -1) << f.name << " cut at " << length;
            ASSERT_TRUE(p.intact && p.untouched) << f.name << " cut at " << length;
        }
    }
}

TEST_F(ReplySweep, CountAndLengthFieldsThatDisagreeAreRefused)
{
    // Reply offsets of wLength, wCount and wSize.
    const size_t fields[] = {1 + wire::kLength, 1 + wire::kCount, 1 + wire::kSize};
    for (const Fixture& f : Fixtures()) {
        for (const size_t at : fields) {
            const uint16_t truth = LoadU16(f.reply.data() + at);
            for (const uint32_t value : {0u, truth - 1u, truth + 1u, 0xFFFFu}) {
                for (const bool fixCrc : {false, true}) {
                    Bytes b = f.reply;
                    StoreU16(b.data() + at, static_cast<uint16_t>(value));
                    const uint32_t length = LoadU16(b.data() + 2);
                    const uint32_t recordBytes = static_cast<uint32_t>(LoadU16(b.data() + 4)) * LoadU16(b.data() + 6);
                    const bool consistent = length == recordBytes + 8;
                    const bool fits = length >= 8 && 1 + length + 9 <= b.size();
                    // The CRC sits behind the records that wLength announces.
                    if (fixCrc && fits) StoreU16BE(b.data() + 16 + (length - 8), CalcCRC16(b.data() + 2, length + 6));
                    const Parsed p = Parse(*f.row, b);
                    const std::string what = f.name + " field " + std::to_string(at) + " = " + std::to_string(value) +
                                             (fixCrc ? " crc fixed" : "");
                    ASSERT_TRUE(p.intact) << what;
                    ASSERT_TRUE(p.terminated) << what;
                    if (static_cast<uint16_t>(value) == truth) continue;
                    if (!consistent || !fits || !fixCrc) {
                        ASSERT_EQ(p.result, -1) << what;
                        ASSERT_TRUE(p.untouched) << what;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace scalelink::test
