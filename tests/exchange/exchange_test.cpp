// Binary exchanges, the scale type probe and memory blocks against the
// simulated scale over loopback TCP.
#include "protocol/catalogue.h"
#include "protocol/packet.h"
#include "protocol/record_types.h"
#include "records/byte_order.h"
#include "support/hex.h"
#include "support/scale_fixture.h"

#include <chrono>
#include <cstring>
#include <vector>

namespace scalelink::test {
namespace {

// Builds a 424-byte PLU record from a text line; number 7 gives a line that starts
// "7,2007,0,1.25". The check is an EXPECT because an ASSERT cannot be used in a function that
// returns a value.
std::vector<unsigned char> PluRecord(uint32_t number, const char* name)
{
    std::string line = std::to_string(number) + ",200" + std::to_string(number) + ",0,1.25,0,0,0,0,0,0,0,0,0," +
                       name + ",long " + name + ",0,0,0,0,0,0,0,0,0";
    std::vector<unsigned char> record(424);
    EXPECT_EQ(StrToBinPlu(line.c_str(), static_cast<uint32_t>(line.size()), record.data(), 424, ","), 424);
    return record;
}

class Exchange : public ScaleTest {
protected:
    // Fills the record type table, without which commands fail, and then drops the probe packets
    // so that tests count only their own. The simulator's request count is not reset by this. A
    // failed ASSERT leaves only this helper, not the calling test.
    void Probe()
    {
        ASSERT_EQ(Check_Scale_type(handle), 102);
        scale->ClearReceived();
    }
};

TEST_F(Exchange, CommandsFailBeforeTheTableIsFilled)
{
    StartScale();
    const CMDHEADER write = Command("PLU,WRITE");
    auto record = PluRecord(1, "A");
    // A valid record and an open line are not enough: type 207 cannot be found until a probe has
    // run, so the call fails before anything is sent.
    EXPECT_EQ(ProcBinStream(&write, record.data(), 424, 1, nullptr, 0, nullptr, 0, handle, ","), -1);
    EXPECT_EQ(FindRecordType(207), nullptr);
    EXPECT_TRUE(scale->ReceivedPackets().empty());
}

TEST_F(Exchange, WriteOnePluRecordSendsOneExactPacket)
{
    StartScale();
    Probe();
    const CMDHEADER write = Command("PLU,WRITE");
    auto record = PluRecord(7, "PEAR");
    EXPECT_EQ(ProcBinStream(&write, record.data(), 424, 1, nullptr, 0, nullptr, 0, handle, ","), 0);

    auto packets = scale->ReceivedPackets();
    ASSERT_EQ(packets.size(), 1u);
    // 15 bytes come before the data and 2 after it: 15 + 424 + 2 = 441.
    ASSERT_EQ(packets[0].size(), 441u);
    // After the leading 02, B0 01 is 432, the 8-byte command header plus 424 data bytes. A8 01 is
    // 424, and the last eight bytes are the command header itself.
    EXPECT_EQ(ToHex(packets[0].data(), 15), "02 B0 01 01 00 A8 01 00 CF 00 00 00 01 00 01");
    EXPECT_TRUE(std::equal(record.begin(), record.end(), packets[0].begin() + 15));
    // The checksum covers everything between the leading byte and itself, 438 bytes, and is stored
    // high byte first, unlike the other numbers in the packet.
    EXPECT_EQ(LoadU16BE(packets[0].data() + 439), CalcCRC16(packets[0].data() + 1, 438));
    EXPECT_EQ(scale->Records(207).at(7), record);
}

TEST_F(Exchange, NineRecordsGoOutAsTwoPacketsInOneRequest)
{
    StartScale();
    Probe();
    std::vector<unsigned char> data;
    for (uint32_t i = 1; i <= 9; ++i) {
        auto r = PluRecord(i, "X");
        data.insert(data.end(), r.begin(), r.end());
    }
    const CMDHEADER write = Command("PLU,WRITE");
    EXPECT_EQ(ProcBinStream(&write, data.data(), static_cast<int>(data.size()), 9, nullptr, 0, nullptr, 0, handle,
                            ","),
              0);
    auto packets = scale->ReceivedPackets();
    ASSERT_EQ(packets.size(), 2u);
    // The first packet takes eight records, 15 + 8 * 424 + 2 = 3409 bytes, and the ninth goes
    // alone into a packet of 441.
    EXPECT_EQ(packets[0].size(), 3409u);
    EXPECT_EQ(packets[1].size(), 441u);
    EXPECT_EQ(scale->Records(207).size(), 9u);
    EXPECT_EQ(scale->RequestCount(), 3);  // two probes and the write: one reply each

    // Ten records do not fit the request buffer: nothing is sent.
    data.resize(424 * 10);
    EXPECT_EQ(ProcBinStream(&write, data.data(), 4240, 10, nullptr, 0, nullptr, 0, handle, ","), -1);
    EXPECT_EQ(scale->ReceivedPackets().size(), 2u);
}

TEST_F(Exchange, ReadReturnsTheRecordInBinaryAndText)
{
    StartScale();
    Probe();
    auto record = PluRecord(42, "PLUM");
    scale->PutRecord(207, record);
    const CMDHEADER read = Command("PLU,READ");
    // A read sends a full-size record in which only the key, the first four bytes, is filled in.
    std::vector<unsigned char> key(424, 0);
    StoreU32(key.data(), 42);
    std::vector<unsigned char> bin(1000, 0xAA);
    char text[1024];
    std::memset(text, 'x', sizeof text);
    // With a text buffer given, the result is the length of the text; the exchanges here without
    // one return 0.
    const int n = ProcBinStream(&read, key.data(), 424, 1, bin.data(), 1000, text, sizeof text, handle, ",");
    ASSERT_GT(n, 0);
    EXPECT_TRUE(std::equal(record.begin(), record.end(), bin.begin()));
    EXPECT_EQ(bin[424], 0);  // the rest of binOut is zeroed
    EXPECT_EQ(std::string(text, 3), "42,");
    EXPECT_EQ(static_cast<int>(std::strlen(text)), n);

    // binOut too small for the reply's records: -1, nothing written.
    std::vector<unsigned char> small(100, 0xAA);
    EXPECT_EQ(ProcBinStream(&read, key.data(), 424, 1, small.data(), 100, nullptr, 0, handle, ","), -1);
    EXPECT_EQ(small[0], 0xAA);
}

TEST_F(Exchange, DeleteAllCarriesTheCallersControlWord)
{
    StartScale({.scaleType = 5});
    Probe();
    scale->PutRecord(215, FromHex("01 00 00 00 05 00 00 00"));
    CMDHEADER all = Command("Tare,DELETE ALL");
    // The low four bits are the operation, 8 for DELETE ALL. The 5 above them equals the type this
    // scale was started with, and the word reaches the packet as 58 00.
    all.wCtrl = 0x0058;  // bits 4-15 stay as given
    const auto data = FromHex("00 00 00 00 FF FF FF FF");
    EXPECT_EQ(ProcBinStream(&all, data.data(), 8, 1, nullptr, 0, nullptr, 0, handle, ","), 0);
    auto packets = scale->ReceivedPackets();
    ASSERT_EQ(packets.size(), 1u);
    // 15 + 8 data bytes + 2 for the checksum.
    ASSERT_EQ(packets[0].size(), 25u);
    EXPECT_EQ(ToHex(packets[0].data(), 23),
              "02 10 00 01 00 08 00 00 D7 00 58 00 01 00 01 00 00 00 00 FF FF FF FF");
    EXPECT_TRUE(scale->Records(215).empty());
    // Fewer than 8 bytes of data: nothing is built or sent.
    EXPECT_EQ(ProcBinStream(&all, data.data(), 7, 1, nullptr, 0, nullptr, 0, handle, ","), -1);
    EXPECT_EQ(scale->ReceivedPackets().size(), 1u);
}

TEST_F(Exchange, ProbeStoresTheScaleTypeForLaterPackets)
{
    StartScale({.scaleType = 0x13});
    EXPECT_EQ(Check_Scale_type(handle), 102);
    auto probes = scale->ReceivedPackets();
    ASSERT_EQ(probes.size(), 2u);
    EXPECT_EQ(probes[0].size(), 23u);
    EXPECT_EQ(LoadU16(probes[0].data() + 10), 0);
    EXPECT_EQ(LoadU16(probes[1].data() + 10), 255);
    EXPECT_TRUE(std::equal(probes[0].begin() + 15, probes[0].begin() + 21, probes[1].begin() + 15));
    EXPECT_EQ(RecordTypeCount(), catalogue::Types().size());

    scale->ClearReceived();
    const CMDHEADER write = Command("PLU,WRITE");
    auto record = PluRecord(1, "A");
    ASSERT_EQ(ProcBinStream(&write, record.data(), 424, 1, nullptr, 0, nullptr, 0, handle, ","), 0);
    EXPECT_EQ(LoadU16(scale->ReceivedPackets()[0].data() + 10), 0x130);
    EXPECT_EQ(Check_Scale_type(handle), 102);
    EXPECT_EQ(RecordTypeCount(), catalogue::Types().size());
}

TEST_F(Exchange, ScaleTypeReadsBackFromTheLine)
{
    StartScale({.scaleType = 0x13});
    // An open line that has not been probed reports 0, which differs from the -1 for a handle that
    // names no line.
    EXPECT_EQ(Get_Scale_type(handle), 0);
    EXPECT_EQ(Check_Scale_type(handle), 102);
    EXPECT_EQ(Get_Scale_type(handle), 0x13);
    EXPECT_EQ(Get_Scale_type(handle + 1000), -1);
    ASSERT_TRUE(kill_line(handle));
    EXPECT_EQ(Get_Scale_type(handle), -1);
    handle = 0;
}

TEST_F(Exchange, ProbeOfAScaleThatAnswersOtherThan102)
{
    StartScale({.scaleType = 9, .probeStatus = 6});
    EXPECT_EQ(Check_Scale_type(handle), 6);
    EXPECT_EQ(scale->ReceivedPackets().size(), 1u);  // no second probe
    EXPECT_EQ(RecordTypeCount(), catalogue::Types().size());
    scale->ClearReceived();
    const CMDHEADER write = Command("PLU,WRITE");
    auto record = PluRecord(1, "A");
    ASSERT_EQ(ProcBinStream(&write, record.data(), 424, 1, nullptr, 0, nullptr, 0, handle, ","), 0);
    EXPECT_EQ(LoadU16(scale->ReceivedPackets()[0].data() + 10), 0);  // scale type unchanged
}

// close_line drops the connection but keeps the handle usable: the next exchange, probe or write,
// connects again without being asked. Each close therefore adds one to the connection count.
TEST_F(Exchange, ClosedLineReconnects)
{
    StartScale();
    Probe();
    EXPECT_TRUE(close_line(handle));
    EXPECT_EQ(Check_Scale_type(handle), 102);
    EXPECT_EQ(scale->ConnectionCount(), 2);
    EXPECT_TRUE(close_line(handle));
    const CMDHEADER write = Command("PLU,WRITE");
    auto record = PluRecord(3, "C");
    EXPECT_EQ(ProcBinStream(&write, record.data(), 424, 1, nullptr, 0, nullptr, 0, handle, ","), 0);
    EXPECT_EQ(scale->ConnectionCount(), 3);
}

TEST_F(Exchange, UnknownTypeOrLineSendsNothing)
{
    StartScale();
    Probe();
    CMDHEADER odd = Command("PLU,WRITE");
    // The record and line are valid, so only the type code, which is not in the table, can cause
    // the failure.
    odd.wType = 999;
    auto record = PluRecord(1, "A");
    EXPECT_EQ(ProcBinStream(&odd, record.data(), 424, 1, nullptr, 0, nullptr, 0, handle, ","), -1);
    const CMDHEADER write = Command("PLU,WRITE");
    EXPECT_EQ(ProcBinStream(&write, record.data(), 424, 1, nullptr, 0, nullptr, 0, handle + 1000, ","), -1);
    EXPECT_EQ(Check_Scale_type(handle + 1000), -1);
    EXPECT_TRUE(scale->ReceivedPackets().empty());
}

// One kind of bad reply with the result it must give. zeroed tells whether the output buffers are
// cleared or left as the caller passed them.
struct FaultCase {
    const char* name;
    sim::Fault fault;
    int result;
    bool zeroed;
};

class ExchangeFaults : public Exchange, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ExchangeFaults, ReplyProblemsGiveTheirResult)
{
    StartScale();
    Probe();
    scale->PutRecord(207, PluRecord(5, "E"));
    sim::Misbehaviour m;
    m.fault = GetParam().fault;
    m.delayMs = 60;
    m.segments = 3;
    // Only the next request is disturbed. This is set after Probe, so the probe itself gets normal
    // replies.
    m.requests = 1;
    scale->SetMisbehaviour(m);

    const CMDHEADER read = Command("PLU,READ");
    std::vector<unsigned char> key(424, 0);
    StoreU32(key.data(), 5);
    std::vector<unsigned char> bin(512, 0xAA);
    std::vector<char> text(2048, 'x');
    const int r = ProcBinStream(&read, key.data(), 424, 1, bin.data(), 512, text.data(), 2048, handle, ",");
    EXPECT_EQ(r, GetParam().result);
    // The buffers start with 0xAA and 'x', which tells cleared from untouched. For text the last
    // byte is checked, so clearing only the start would not pass.
    if (GetParam().zeroed) {
        EXPECT_EQ(bin[0], 0);
        EXPECT_EQ(text[2047], 0);
    } else if (r < 0) {
        EXPECT_EQ(bin[0], 0xAA);  // outputs untouched
        EXPECT_EQ(text[0], 'x');
    } else {
        EXPECT_EQ(LoadU32(bin.data()), 5u);
    }
}

// A bad checksum and a broken connection both give -1, an error marker gives -2, and silence gives
// -100. Only silence clears the outputs. The names become part of the test names, so they must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Faults, ExchangeFaults,
    ::testing::Values(FaultCase{"BadCrc", sim::Fault::kBadCrc, -1, false},
                      FaultCase{"ErrorMarker", sim::Fault::kErrorMarker, -2, false},
                      FaultCase{"CloseMidReply", sim::Fault::kCloseMidReply, -1, false},
                      FaultCase{"NoReply", sim::Fault::kNoReply, -100, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Exchange, ReplySplitIntoSegmentsOrDelayedIsReassembled)
{
    StartScale();
    Probe();
    scale->PutRecord(207, PluRecord(5, "E"));
    const CMDHEADER read = Command("PLU,READ");
    std::vector<unsigned char> key(424, 0);
    StoreU32(key.data(), 5);
    std::vector<unsigned char> bin(512);
    for (sim::Fault f : {sim::Fault::kSplit, sim::Fault::kDelay}) {
        sim::Misbehaviour m;
        m.fault = f;
        m.delayMs = 80;
        m.segments = 3;
        m.requests = 1;
        scale->SetMisbehaviour(m);
        // Clears the record left by the previous round, which would otherwise satisfy the check
        // for 5.
        std::fill(bin.begin(), bin.end(), 0);
        EXPECT_EQ(ProcBinStream(&read, key.data(), 424, 1, bin.data(), 512, nullptr, 0, handle, ","), 0);
        EXPECT_EQ(LoadU32(bin.data()), 5u);
    }
}

TEST_F(Exchange, LateReplyIsNotTakenForTheNextOne)
{
    StartScale();
    Probe();
    scale->PutRecord(207, PluRecord(5, "E"));
    scale->PutRecord(207, PluRecord(6, "F"));
    const CMDHEADER read = Command("PLU,READ");
    std::vector<unsigned char> key(424, 0);
    std::vector<unsigned char> bin(512);
    sim::Misbehaviour m;
    m.fault = sim::Fault::kDelay;
    // The first call gives up after 5 seconds and the sleep below adds 0.8, so the reply due at
    // 5.6 seconds has been sent before the second read starts.
    m.delayMs = 5600;  // answers just after the 5-second wait
    m.requests = 1;
    scale->SetMisbehaviour(m);
    StoreU32(key.data(), 5);
    EXPECT_EQ(ProcBinStream(&read, key.data(), 424, 1, bin.data(), 512, nullptr, 0, handle, ","), -100);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    StoreU32(key.data(), 6);
    EXPECT_EQ(ProcBinStream(&read, key.data(), 424, 1, bin.data(), 512, nullptr, 0, handle, ","), 0);
    // The late reply holds record 5; getting 6 shows that it was not taken as the answer to the
    // second request.
    EXPECT_EQ(LoadU32(bin.data()), 6u);
}

}  // namespace
}  // namespace scalelink::test
