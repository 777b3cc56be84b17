// The simulated scale, driven over loopback with hand-built packets.
#include "line/network.h"
#include "platform/clock.h"
#include "simulator/simulator.h"
#include "support/wire.h"

#include <gtest/gtest.h>

namespace scalelink {
namespace {

using test::Bytes;
using test::KeyedRecord;
using test::MakePacket;
using test::Reply;

constexpr uint16_t kPlu = 207, kTare = 215, kBram = 802;
// The operation sits in the low bits of a request's control word. A test may add other bits, such
// as 0x50 | kRead = 0x52, and expects the whole word back in the reply, with 0x4000 set on top
// when the request fails.
enum Op : uint16_t { kWrite = 0, kDelete = 1, kRead = 2, kReadGe = 3, kDeleteAll = 8 };

// Each test gets its own running simulator and one open client connection. Ask builds a packet
// with a single record, Raw carries it over the socket, and ParseReply splits the answer, so tests
// that need several records, a damaged packet or a raw byte count call Raw themselves.
class SimulatorTest : public ::testing::Test {
protected:
    // The simulator has to be started first, because Connect asks it for the port.
    void SetUp() override { ASSERT_TRUE(sim_.Start()); Connect(); }
    void Connect()
    {
        // When called again in a test, this destroys the previous client before the new one
        // connects.
        line_ = std::make_unique<CNetwork>("127.0.0.1", sim_.Port(), nullptr, nullptr,
                                           [](const char*, int) { return true; });
        ASSERT_TRUE(line_->Connect());
    }
    // Sends bytes in one send and reads until a whole reply is in (or a read
    // returns nothing).
    Bytes Raw(const Bytes& request)
    {
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(line_->Send(request.data(), static_cast<int>(request.size())), static_cast<int>(request.size()));
        Bytes reply;
        unsigned char chunk[4096];
        // At most ten reads, so a peer that trickles bytes cannot hold the loop for ever; whatever
        // has arrived by then is returned.
        for (int reads = 0; reads < 10; ++reads) {
            int got = line_->Receive(chunk, sizeof chunk);
            if (got <= 0) break;
            reply.insert(reply.end(), chunk, chunk + got);
            // The length is in bytes 2 and 3, low byte first, so it can be read only once four
            // bytes are in. A whole reply is that length plus 10: an empty one has length 8 and
            // takes 18 bytes.
            if (reply.size() >= 4 && reply.size() >= static_cast<size_t>(reply[2] | reply[3] << 8) + 10) break;
        }
        return reply;
    }
    Reply Ask(uint16_t type, uint16_t ctrl, const Bytes& record, uint16_t size)
    {
        return test::ParseReply(Raw(MakePacket(type, ctrl, 1, size, record)));
    }

    // Declared before line_, so the client connection is destroyed first and the simulator after
    // it.
    sim::Simulator sim_{sim::Config{.scaleType = 5, .memorySize = 2048}};
    std::unique_ptr<CNetwork> line_;
};

TEST_F(SimulatorTest, WriteReadReadGeDeleteAndDeleteAll)
{
    // The fill byte equals the key, which makes the three records differ in content as well as in
    // key.
    for (uint32_t key : {10u, 20u, 30u}) {
        Reply r = Ask(kTare, kWrite, KeyedRecord(8, key, 2, static_cast<unsigned char>(key)), 8);
        ASSERT_TRUE(r.wellFormed);
        EXPECT_EQ(r.status, 6);
        EXPECT_EQ(r.count, 0);
        EXPECT_EQ(r.ctrl, kWrite);
        EXPECT_EQ(r.type, kTare);
    }
    // Writing the same key again replaces the record.
    ASSERT_TRUE(Ask(kTare, kWrite, KeyedRecord(8, 20, 2, 0x77), 8).wellFormed);
    EXPECT_EQ(sim_.Records(kTare).size(), 3u);
    EXPECT_EQ(sim_.Records(kTare).at(20), KeyedRecord(8, 20, 2, 0x77));

    struct Case {
        uint16_t op;
        uint32_t asked;
        int found;  // key answered, or -1 for the error marker
    } cases[] = {
        {kRead, 20, 20}, {kRead, 21, -1}, {kReadGe, 11, 20}, {kReadGe, 30, 30}, {kReadGe, 31, -1},
        {kDelete, 15, 20},  // removes 20
        {kRead, 20, -1},    {kReadGe, 15, 30}, {kDelete, 31, -1},
    };
    // The cases run in order on one store holding 10, 20 and 30, so later rows depend on the
    // delete. Like kReadGe, kDelete takes the first key at or above the one asked: 15 removes 20,
    // after which reading from 15 finds 30.
    for (const Case& c : cases) {
        Reply r = Ask(kTare, static_cast<uint16_t>(0x50 | c.op), KeyedRecord(8, c.asked, 2, 0), 8);
        ASSERT_TRUE(r.wellFormed);
        if (c.found < 0) {
            // A failed lookup keeps the caller's bits: reading 21 with 0x52 answers 0x4052 and no
            // record.
            EXPECT_EQ(r.ctrl, 0x4000 | 0x50 | c.op) << c.op << " " << c.asked;
            EXPECT_EQ(r.count, 0);
        } else {
            EXPECT_EQ(r.ctrl, 0x50 | c.op);
            ASSERT_EQ(r.count, 1) << c.op << " " << c.asked;
            EXPECT_EQ(r.size, 8);
            EXPECT_EQ(r.records[0] | r.records[1] << 8, c.found) << c.op << " " << c.asked;
        }
    }
    // Only 10 and 30 remain; the failed delete of 31 removed nothing.
    EXPECT_EQ(sim_.Records(kTare).size(), 2u);

    // Stored directly, without a request, to give delete-all a record of another type that it must
    // spare.
    sim_.PutRecord(kPlu, KeyedRecord(424, 1, 4, 1));
    // Delete-all of tare: 8 data bytes, the caller's control word unchanged.
    Reply r = Ask(kTare, kDeleteAll, Bytes{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, 8);
    ASSERT_TRUE(r.wellFormed);
    EXPECT_EQ(r.count, 0);
    EXPECT_TRUE(sim_.Records(kTare).empty());
    EXPECT_EQ(sim_.Records(kPlu).size(), 1u);  // other types untouched
}

TEST_F(SimulatorTest, SeveralPacketsInOneSendAreOneRequest)
{
    // Nine PLU records as the library sends them: 8 in one packet, 1 in the next.
    Bytes eight, ninth = KeyedRecord(424, 9, 4, 9);
    for (uint32_t k = 1; k <= 8; ++k) {
        Bytes rec = KeyedRecord(424, k, 4, static_cast<unsigned char>(k));
        eight.insert(eight.end(), rec.begin(), rec.end());
    }
    Bytes first = MakePacket(kPlu, 0x50, 8, 424, eight), second = MakePacket(kPlu, 0x50, 1, 424, ninth);
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    // Nine records of 424 bytes make 3816, and each of the two packets adds 17 bytes of its own:
    // 3816 + 34 = 3850.
    ASSERT_EQ(both.size(), 3850u);
    Bytes reply = Raw(both);
    // One status byte plus the 17 bytes of a packet without records. A second reply read together
    // with the first would make this larger.
    EXPECT_EQ(reply.size(), 18u);  // one empty reply, nothing more
    EXPECT_TRUE(test::ParseReply(reply).wellFormed);
    EXPECT_EQ(sim_.RequestCount(), 1);
    // Although they count as one request, the packets are recorded separately and in the order
    // sent.
    EXPECT_EQ(sim_.ReceivedPackets(), (std::vector<Bytes>{first, second}));
    auto plu = sim_.Records(kPlu);
    ASSERT_EQ(plu.size(), 9u);
    EXPECT_EQ(plu.at(9), ninth);
    // Nothing further is waiting: the next exchange gets its own reply.
    Reply r = Ask(kPlu, 0x52, KeyedRecord(424, 9, 4, 0), 424);
    ASSERT_EQ(r.count, 1);
    EXPECT_EQ(r.records, ninth);
}

TEST_F(SimulatorTest, RecordingCanBeSwitchedOffAndOn)
{
    const Bytes record = KeyedRecord(8, 5, 2, 5);
    sim_.SetRecording(false);
    ASSERT_TRUE(Ask(kTare, kWrite, record, 8).wellFormed);
    EXPECT_TRUE(sim_.ReceivedPackets().empty());
    EXPECT_EQ(sim_.Records(kTare).size(), 1u);  // still served
    sim_.SetRecording(true);
    ASSERT_TRUE(Ask(kTare, kRead, record, 8).wellFormed);
    // Only the read is listed: the write made while recording was off is not added afterwards.
    EXPECT_EQ(sim_.ReceivedPackets(), (std::vector<Bytes>{MakePacket(kTare, kRead, 1, 8, record)}));
}

TEST_F(SimulatorTest, ProbeReportsStatusAndScaleType)
{
    Reply first = test::ParseReply(Raw(test::ProbePacket(0)));
    Reply second = test::ParseReply(Raw(test::ProbePacket(255)));
    EXPECT_EQ(first.status, 102);
    EXPECT_EQ(second.status, 102);
    EXPECT_TRUE(second.wellFormed);
    // The scale type is in bits 4 to 11 of the control word, so type 5 arrives as 0x50 and type
    // 0x13, set below, as 0x130.
    EXPECT_EQ((second.ctrl & 0xFF0) >> 4, 5);
    // Both setters act on the running simulator; the open connection sees the new values at its
    // next probe.
    sim_.SetProbeStatus(6);
    sim_.SetScaleType(0x13);
    second = test::ParseReply(Raw(test::ProbePacket(255)));
    EXPECT_EQ(second.status, 6);
    EXPECT_EQ(second.ctrl, 0x130);
}

TEST_F(SimulatorTest, MemoryBlocks)
{
    // A memory record is a four-byte address, low byte first, followed by 512 data bytes, 516 in
    // all. Address 0x400200 becomes 00 02 40 00.
    auto block = [](uint32_t address, unsigned char fill) {
        Bytes b(516, fill);
        for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(address >> (8 * i));
        return b;
    };
    // Memory of 2048 bytes: blocks at 0x400000 to 0x400600.
    Reply w = Ask(kBram, kWrite, block(0x400200, 0xAB), 516);
    ASSERT_EQ(w.count, 1);  // a write in range answers the block stored
    EXPECT_EQ(w.records, block(0x400200, 0xAB));
    EXPECT_EQ(sim_.Memory(0x400200, 512), Bytes(512, 0xAB));
    // The byte just below the block is still zero, so the write did not spill downwards.
    EXPECT_EQ(sim_.Memory(0x4001FF, 1), Bytes(1, 0));

    sim_.PutMemory(0x400600, Bytes(512, 0x11));
    struct Case {
        uint16_t op;
        uint32_t address;
        int fill;  // of the block answered, -1: empty packet
    } cases[] = {
        {kRead, 0x400000, 0x00}, {kRead, 0x400200, 0xAB}, {kRead, 0x400600, 0x11},
        {kRead, 0x400800, -1},   {kRead, 0x3FFE00, -1},   {kWrite, 0x400800, -1},
    };
    for (const Case& c : cases) {
        // The request carries zeros as data, so an answer filled with 0xAB or 0x11 must come from
        // the simulator's memory and cannot be an echo of the request.
        Reply r = Ask(kBram, c.op, block(c.address, 0), 516);
        ASSERT_TRUE(r.wellFormed);
        EXPECT_EQ(r.ctrl, c.op);  // never the error marker
        if (c.fill < 0) {
            EXPECT_EQ(r.count, 0) << std::hex << c.address;
        } else {
            ASSERT_EQ(r.count, 1) << std::hex << c.address;
            EXPECT_EQ(r.records, block(c.address, static_cast<unsigned char>(c.fill)));
        }
    }
}

TEST_F(SimulatorTest, MalformedAndUnexpectedRequests)
{
    // Wrong CRC: the error marker.
    Bytes bad = MakePacket(kTare, kWrite, 1, 8, KeyedRecord(8, 1, 2, 0));
    // Flipping one bit of the last byte is enough to break the checksum while the packet keeps its
    // length.
    bad.back() ^= 1;
    Reply r = test::ParseReply(Raw(bad));
    EXPECT_TRUE(r.wellFormed);
    EXPECT_EQ(r.ctrl, 0x4000);
    // A record size the scale does not hold for the type: the error marker.
    r = Ask(kTare, kWrite, Bytes(9, 0), 9);
    EXPECT_EQ(r.ctrl, 0x4000);
    // Neither rejected write left a record behind.
    EXPECT_TRUE(sim_.Records(kTare).empty());
    // A type the scale does not know: an empty reply under the same header.
    r = Ask(999, kRead, Bytes(4, 0), 4);
    EXPECT_TRUE(r.wellFormed);
    EXPECT_EQ(r.type, 999);
    EXPECT_EQ(r.ctrl, kRead);
    EXPECT_EQ(r.count, 0);
}

TEST_F(SimulatorTest, Misbehaviours)
{
    Bytes write = MakePacket(kTare, kWrite, 1, 8, KeyedRecord(8, 1, 2, 0));

    // The last value is the number of requests the fault applies to; after that the simulator
    // answers normally again without being reset.
    sim_.SetMisbehaviour({sim::Fault::kBadCrc, 0, 0, 1});
    Reply r = test::ParseReply(Raw(write));
    EXPECT_FALSE(r.wellFormed);
    // The status byte stands ahead of the packet, and this fault leaves it intact.
    EXPECT_EQ(r.status, 6);
    EXPECT_TRUE(test::ParseReply(Raw(write)).wellFormed);  // only the next request

    sim_.SetMisbehaviour({sim::Fault::kErrorMarker, 0, 0, 2});
    EXPECT_EQ(test::ParseReply(Raw(write)).ctrl, 0x4000);
    // The marker is added to the operation asked: 0x4000 | kRead = 0x4002. This uses up the second
    // of the two faults, so the next read finds key 1, stored by the earlier write.
    EXPECT_EQ(Ask(kTare, kRead, KeyedRecord(8, 1, 2, 0), 8).ctrl, 0x4002);
    EXPECT_EQ(Ask(kTare, kRead, KeyedRecord(8, 1, 2, 0), 8).count, 1);

    sim_.SetMisbehaviour({sim::Fault::kDelay, 300, 0, 1});
    int64_t start = platform::MonotonicMs();
    EXPECT_TRUE(test::ParseReply(Raw(write)).wellFormed);
    EXPECT_GE(platform::MonotonicMs() - start, 300);

    sim_.SetMisbehaviour({sim::Fault::kSplit, 100, 3, 1});
    start = platform::MonotonicMs();
    EXPECT_TRUE(test::ParseReply(Raw(write)).wellFormed);  // reassembled from three reads
    // Three pieces have two pauses of 100 ms between them, hence at least 200 ms.
    EXPECT_GE(platform::MonotonicMs() - start, 200);

    sim_.SetMisbehaviour({sim::Fault::kCloseMidReply, 0, 0, 1});
    // Half of the 18-byte reply arrives, then the closed connection ends the read loop.
    EXPECT_EQ(Raw(write).size(), 9u);
    // The old connection is gone, so a new one is needed before the next exchange. ConnectionCount
    // adds up connections over time, which is why it ends at 2.
    Connect();
    EXPECT_TRUE(test::ParseReply(Raw(write)).wellFormed);
    EXPECT_EQ(sim_.ConnectionCount(), 2);
}

TEST(SimulatorLifeTest, StopsWithConnectionsOpenAndReplyPending)
{
    sim::Simulator sim;
    ASSERT_TRUE(sim.Start());
    ASSERT_NE(sim.Port(), 0);
    std::vector<std::unique_ptr<CNetwork>> lines;
    for (int i = 0; i < 4; ++i) {
        lines.push_back(std::make_unique<CNetwork>("127.0.0.1", sim.Port(), nullptr, nullptr,
                                                   [](const char*, int) { return true; }));
        ASSERT_TRUE(lines.back()->Connect());
    }
    // One minute is far beyond the two-second limit below, so a Stop that sat out the delay would
    // fail the test.
    sim.SetMisbehaviour({sim::Fault::kDelay, 60000});
    Bytes probe = test::ProbePacket(0);
    ASSERT_EQ(lines[0]->Send(probe.data(), static_cast<int>(probe.size())), static_cast<int>(probe.size()));
    // Gives the simulator time to take in the request, so that the reply is already pending when
    // Stop is called.
    platform::SleepMs(50);
    const int64_t start = platform::MonotonicMs();
    sim.Stop();  // must not wait for the delayed reply
    EXPECT_LT(platform::MonotonicMs() - start, 2000);
    unsigned char buffer[64];
    EXPECT_EQ(lines[0]->Receive(buffer, sizeof buffer), 0);  // the connection was closed
    sim.Stop();  // a second stop is harmless
}

}  // namespace
}  // namespace scalelink
