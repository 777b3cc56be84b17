// Hostile peers: a scale whose replies lie about their sizes, come in pieces,
// too large, twice, late, for another type, or not at all, and one that
// resets the connection mid-reply. Each gives the result that
// docs/reliability.md lists, and the line is usable again afterwards.
#include "line/line_table.h"
#include "platform/clock.h"
#include "protocol/exchange.h"
#include "records/byte_order.h"
#include "support/scale_fixture.h"
#include "support/trace_log.h"
#include "support/wire.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace scalelink::test {
namespace {

using Clock = std::chrono::steady_clock;

std::string PluLine(uint32_t number)
{
    return std::to_string(number) + ",2000" + std::to_string(number) + ",0,2.50,0,0,0,0,0,0,0,0,0,ITEM" +
           std::to_string(number) + ",LONG TEXT,0,0,0,0,0,0,0,0,0";
}

std::vector<unsigned char> PluRecord(uint32_t number)
{
    return PluRecordFrom(PluLine(number));
}

class HostilePeer : public ScaleTest {
protected:
    void SetUp() override
    {
        ScaleTest::SetUp();
        StartProbedScale();
        for (uint32_t n = 1; n <= 6; ++n) scale->PutRecord(207, PluRecord(n));
    }

    void Misbehave(sim::Fault fault, int requests = 1, uint16_t value = 0, int delayMs = 0, int segments = 3)
    {
        sim::Misbehaviour m;
        m.fault = fault;
        m.requests = requests;
        m.value = value;
        m.delayMs = delayMs;
        m.segments = segments;
        scale->SetMisbehaviour(m);
    }

    // READ of one PLU by number through ProcBinStream; bin and text hold the
    // reply.
    int Read(uint32_t number)
    {
        const CMDHEADER read = Command("PLU,READ");
        std::vector<unsigned char> key(424, 0);
        StoreU32(key.data(), number);
        std::memset(bin.data(), 0x77, bin.size());
        return ProcBinStream(&read, key.data(), 424, 1, bin.data(), static_cast<int>(bin.size()), text.data(),
                             static_cast<int>(text.size()), handle, ",");
    }

    // The line answers a plain read correctly again (after a fault).
    void ExpectReadOf(uint32_t number)
    {
        const int r = Read(number);
        ASSERT_GT(r, 0);
        EXPECT_EQ(LoadU32(bin.data()), number);
        EXPECT_EQ(std::string(text.data(), static_cast<size_t>(r)).rfind(std::to_string(number) + ",", 0), 0u)
            << text.data();
    }

    std::vector<unsigned char> bin = std::vector<unsigned char>(4096);
    std::vector<char> text = std::vector<char>(8192);
};

// Header fields that disagree with the bytes sent: the reply is refused
// (-1) and never read past what arrived; the next exchange works.
TEST_F(HostilePeer, LyingCountOrLengthIsRefused)
{
    struct Case {
        sim::Fault fault;
        uint16_t value;
    };
    // A wLength above the bytes sent (433) waits for the rest until the
    // reply time-out; the others are refused at once.
    for (const Case c : {Case{sim::Fault::kCount, 0}, Case{sim::Fault::kCount, 2}, Case{sim::Fault::kCount, 0xFFFF},
                         Case{sim::Fault::kLength, 0}, Case{sim::Fault::kLength, 431}, Case{sim::Fault::kLength, 433}}) {
        Misbehave(c.fault, 1, c.value);
        EXPECT_EQ(Read(3), -1) << static_cast<int>(c.fault) << " " << c.value;
        ExpectReadOf(4);
    }
}

TEST_F(HostilePeer, LengthOf65535WaitsOutTheReplyTimeThenFails)
{
    Misbehave(sim::Fault::kLength, 1, 0xFFFF);
    const auto start = Clock::now();
    EXPECT_EQ(Read(3), -1);
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(4900));
    EXPECT_LT(waited, std::chrono::milliseconds(7000));
    // The line was closed: the next exchange reconnects.
    const int connections = scale->ConnectionCount();
    ExpectReadOf(4);
    EXPECT_EQ(scale->ConnectionCount(), connections + 1);
}

// A reply that fills the 4096-byte reply buffer exactly is whole and parsed;
// one byte more cannot be whole, is refused, and its rest never reaches the
// next exchange.
TEST_F(HostilePeer, ReplyOfExactly4096BytesAndOfMore)
{
    for (const uint16_t recordBytes : {uint16_t{4078}, uint16_t{4079}, uint16_t{6000}}) {
        scale->SetTypeHandler(207, [recordBytes](const sim::Packet& request) {
            sim::Answer a{request.ctrl, recordBytes, 1, {}};
            a.records.assign(recordBytes, 0);
            StoreU32(a.records.data(), 9);  // the key asked
            return a;
        });
        const int r = Read(9);
        if (recordBytes == 4078) {
            EXPECT_GE(r, 0);  // the first 424 bytes print as a PLU record
            EXPECT_EQ(LoadU32(bin.data()), 9u);
        } else {
            EXPECT_EQ(r, -1) << recordBytes;
        }
        scale->SetTypeHandler(207, nullptr);
        ExpectReadOf(5);
    }
}

TEST_F(HostilePeer, ReplyTricklingOneByteAtATimeIsAssembled)
{
    // 441 bytes, one segment each, 2 ms apart: about a second in all.
    Misbehave(sim::Fault::kSplit, 1, 0, 2, 441);
    ExpectReadOf(2);
}

TEST_F(HostilePeer, ResetMidReplyFailsAndTheLineReconnects)
{
    Misbehave(sim::Fault::kResetMidReply);
    const int r = Read(3);
    // Half a reply arrived before the reset (-1), or the reset came first
    // and nothing was read (-100).
    EXPECT_TRUE(r == -1 || r == -100) << r;
    ExpectReadOf(3);
}

TEST_F(HostilePeer, PeerThatNeverAnswers)
{
    Misbehave(sim::Fault::kNoReply, -1);
    const auto start = Clock::now();
    EXPECT_EQ(Read(3), -100);
    EXPECT_EQ(Check_Scale_type(handle), -1);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(11500));
    scale->SetMisbehaviour({});
    ExpectReadOf(3);
}

// A reply that carries another record type answers no request of this one:
// it is discarded, counted in the trace, and the exchange waits out the rest
// of its time-out for its own reply. None comes: -1 with the outputs
// untouched and the line closed; the next exchange reconnects and works.
TEST_F(HostilePeer, ReplyToAnotherTypeIsDiscarded)
{
    ASSERT_EQ(Set_Timeouts(handle, 300, 5000, 5000), 1);
    for (const uint16_t other : {uint16_t{209}, uint16_t{288}}) {  // a master type, a report type
        SCOPED_TRACE(other);
        Misbehave(sim::Fault::kOtherType, 1, other);
        const int connections = scale->ConnectionCount();
        TraceLog trace;
        const auto start = Clock::now();
        EXPECT_EQ(Read(2), -1);
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(290));
        EXPECT_EQ(LoadU32(bin.data()), 0x77777777u);
        EXPECT_EQ(trace.StaleReplies(), 1);
        ExpectReadOf(3);
        EXPECT_EQ(scale->ConnectionCount(), connections + 1);
    }
}

// Two replies in one segment: the first answers the exchange, the second is
// drained before the next request and never taken for its answer.
TEST_F(HostilePeer, SecondReplyInOneSegmentIsDrained)
{
    Misbehave(sim::Fault::kTwice, 1);
    ExpectReadOf(2);
    ExpectReadOf(5);

    // In a ranged read every reply comes twice: each record is delivered
    // once, in order.
    Misbehave(sim::Fault::kTwice, -1);
    CallbackLog::Clear();
    const CMDHEADER readGe = Command("PLU,READ GE");
    EXPECT_GT(ProcStrStream(&readGe, "1,4", 3, bin.data(), static_cast<int>(bin.size()), text.data(),
                            static_cast<int>(text.size()), handle, 0, "\t", ","),
              0);
    std::vector<std::string> delivered;
    for (const CallbackCall& call : CallbackLog::Records(handle)) delivered.push_back(call.text.substr(0, 2));
    EXPECT_EQ(delivered, (std::vector<std::string>{"1,", "2,", "3,", "4,"}));
}

// A scale that closes the connection after a whole reply: an exchange made
// after the line sat idle sees the close and reconnects instead of failing.
TEST_F(HostilePeer, PeerThatClosesAfterAWholeReplyIsReconnected)
{
    Misbehave(sim::Fault::kCloseAfterReply);
    ExpectReadOf(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int connections = scale->ConnectionCount();
    ExpectReadOf(3);
    EXPECT_EQ(scale->ConnectionCount(), connections + 1);
}

// send_data and recv_data share the line with the exchanges: a reply they
// leave unread, whole or in part, is discarded before the next request.
TEST_F(HostilePeer, BytesLeftBySendDataAndRecvDataAreNeverTakenForAReply)
{
    const Bytes probe = ProbePacket(0);
    std::shared_ptr<CLine> line = FindLine(handle);
    ASSERT_TRUE(line);
    for (const int readFirst : {0, 4}) {
        ExpectReadOf(1);
        // Both calls mark the line even right after a clean exchange, when
        // the idle rule alone would skip the check.
        const int64_t now = platform::MonotonicMs();
        line->MarkClean(now);
        ASSERT_EQ(send_data(handle, probe.data(), static_cast<int>(probe.size())), static_cast<int>(probe.size()));
        EXPECT_TRUE(line->MayHoldUnread(now));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (readFirst > 0) {
            line->MarkClean(now);
            unsigned char head[4];
            ASSERT_EQ(recv_data(handle, head, readFirst), readFirst);
            EXPECT_TRUE(line->MayHoldUnread(now));
        }
        ExpectReadOf(4);
        ExpectReadOf(5);
    }
}

// How an exchange leaves the line after its reply: closed when the reply is
// not whole, unread when bytes came after it, clean when it came alone.
TEST_F(HostilePeer, SettleLineAfterEachKindOfReply)
{
    std::shared_ptr<CLine> line = FindLine(handle);
    ASSERT_TRUE(line);
    struct Case {
        size_t bytes;  // of a reply that announces 14
        bool connected, unread;
    };
    for (const Case c : {Case{14, true, false}, Case{20, true, true}, Case{13, false, false}, Case{3, false, false}}) {
        ExpectReadOf(1);
        std::vector<unsigned char> reply(20, 0);
        StoreU16(reply.data() + 2, 4);  // status byte, start byte, wLength 4: 1 + 4 + 9 bytes
        line->MarkUnread();
        const int64_t before = platform::MonotonicMs();
        SettleLine(*line, reply.data(), static_cast<int>(c.bytes));
        EXPECT_EQ(line->IsConnected(), c.connected) << c.bytes;
        if (c.connected) {
            EXPECT_EQ(line->MayHoldUnread(before), c.unread) << c.bytes;
        }
    }
    ExpectReadOf(2);
}

// The probe takes the scale type only from a second reply long enough to
// hold it: both probe replies cut after their first 9 bytes still give the
// status byte 102, and the line keeps the scale type it had.
TEST_F(HostilePeer, ProbeRepliesCutShortKeepTheScaleType)
{
    scale->SetScaleType(7);
    ASSERT_EQ(Check_Scale_type(handle), 102);
    scale->SetScaleType(3);
    Misbehave(sim::Fault::kCloseMidReply, 2);
    EXPECT_EQ(Check_Scale_type(handle), 102);

    scale->ClearReceived();
    const CMDHEADER write = Command("PLU,WRITE");
    auto record = PluRecord(8);
    EXPECT_EQ(ProcBinStream(&write, record.data(), 424, 1, nullptr, 0, nullptr, 0, handle, ","), 0);
    ASSERT_FALSE(scale->ReceivedPackets().empty());
    EXPECT_EQ(LoadU16(scale->ReceivedPackets().back().data() + 10), 7 << 4);
}

}  // namespace
}  // namespace scalelink::test
