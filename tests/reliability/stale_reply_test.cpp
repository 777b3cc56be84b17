// A peer that sends every reply twice, the copy in a segment of its own 0.2
// to 3 ms later: each exchange still takes the reply to its own request, the
// copies are discarded as stale and counted in the trace, and the scale sees
// each request once. A peer that sends nothing but stale replies cannot hold
// an exchange beyond its time-out, nor beyond a bounded count of them.
#include "line/line_table.h"
#include "platform/socket.h"
#include "protocol/exchange.h"
#include "protocol/record_types.h"
#include "records/byte_order.h"
#include "support/scale_fixture.h"
#include "support/trace_log.h"
#include "support/wire.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace scalelink::test {
namespace {

using Clock = std::chrono::steady_clock;

std::string PluLine(uint32_t number)
{
    return std::to_string(number) + ",2000" + std::to_string(number) + ",0,2.50,0,0,0,0,0,0,0,0,0,A";
}

class StaleReplies : public ScaleTest {
protected:
    void SetUp() override
    {
        ScaleTest::SetUp();
        StartScale(sim::Config{.recordPackets = false});
        for (uint32_t n = 1; n <= kRecords; ++n) scale->PutRecord(207, PluRecordFrom(PluLine(n)));
        sim::Misbehaviour twice;
        twice.fault = sim::Fault::kTwiceApart;
        scale->SetMisbehaviour(twice);
        // The copies of both probe replies are of the probe's type: discarded
        // by the probe or by the exchanges after it.
        ASSERT_EQ(Check_Scale_type(handle), 102);
        CallbackLog::Clear();
    }

    int Exchange(const char* command, uint32_t key, bool withRecord = false)
    {
        const CMDHEADER header = Command(command);
        Bytes record = withRecord ? PluRecordFrom(PluLine(key)) : Bytes(424, 0);
        StoreU32(record.data(), key);
        return ProcBinStream(&header, record.data(), static_cast<int>(record.size()), 1, bin.data(),
                             static_cast<int>(bin.size()), text.data(), static_cast<int>(text.size()), handle, ",");
    }

    static constexpr uint32_t kRecords = 60;
    Bytes bin = Bytes(4096);
    std::vector<char> text = std::vector<char>(8192);
};

// 300 READs in a shuffled key order, every third one after a WRITE: each
// READ gets its own key's record, each WRITE the plain acceptance (a copy of
// a READ reply differs from it in the operation). No key is read twice in a
// row: the copy of a reply is then the very reply the next request gets, and
// nothing tells the two apart.
TEST_F(StaleReplies, EachExchangeTakesTheReplyToItsOwnRequest)
{
    TraceLog trace;
    const int before = scale->RequestCount();
    std::mt19937 random(5);
    int wrongKey = 0, failedWrite = 0, exchanges = 0;
    uint32_t last = 0;
    for (int i = 0; i < 300; ++i) {
        uint32_t key = 1 + static_cast<uint32_t>(random() % kRecords);
        if (key == last) key = key % kRecords + 1;
        last = key;
        if (i % 3 == 0) {
            failedWrite += Exchange("PLU,WRITE", key, true) != 0;
            ++exchanges;
        }
        const int r = Exchange("PLU,READ", key);
        ++exchanges;
        if (r <= 0 || LoadU32(bin.data()) != key || std::string(text.data()).rfind(std::to_string(key) + ",", 0) != 0)
            ++wrongKey;
    }
    EXPECT_EQ(wrongKey, 0);
    EXPECT_EQ(failedWrite, 0);
    // Each request went out once: no exchange gave up and asked again.
    EXPECT_EQ(scale->RequestCount() - before, exchanges);
    EXPECT_EQ(scale->ConnectionCount(), 1);
    // Most copies came while the next exchange was under way; every one seen
    // was traced, none twice.
    EXPECT_GT(trace.StaleReplies(), exchanges / 2);
    EXPECT_LE(trace.StaleReplies(), exchanges + 2);
}

// Ranged loops: READ GE delivers each record once and in order, DELETE
// removes each key of its range once, a memory walk gets every block it asks.
TEST_F(StaleReplies, RangedLoopsAndMemoryWalksFollowTheirOwnReplies)
{
    TraceLog trace;
    const CMDHEADER readGe = Command("PLU,READ GE");
    EXPECT_GT(ProcStrStream(&readGe, "1,40", 4, bin.data(), static_cast<int>(bin.size()), text.data(),
                            static_cast<int>(text.size()), handle, 0, "\t", ","),
              0);
    std::vector<std::string> delivered;
    for (const CallbackCall& call : CallbackLog::Records(handle))
        delivered.push_back(call.text.substr(0, call.text.find(',')));
    std::vector<std::string> expected;
    for (int n = 1; n <= 40; ++n) expected.push_back(std::to_string(n));
    EXPECT_EQ(delivered, expected);

    const CMDHEADER remove = Command("PLU,DELETE");
    EXPECT_GT(ProcStrStream(&remove, "1,30", 4, bin.data(), static_cast<int>(bin.size()), text.data(),
                            static_cast<int>(text.size()), handle, 0, "\t", ","),
              0);
    const auto left = scale->Records(207);
    for (uint32_t n = 1; n <= kRecords; ++n) EXPECT_EQ(left.count(n), n > 30 ? 1u : 0u) << n;

    scale->PutMemory(sim::kMemoryBase, Bytes(0x10000, 0x5A));
    CallbackLog::Clear();
    const CMDHEADER bram = Command("BRAM,READ");
    // Memory ends after 128 blocks: the 129th block is answered empty.
    EXPECT_EQ(ProcStrStream_BRAM(&bram, "4194304,0,0,0,0", 15, bin.data(), static_cast<int>(bin.size()),
                                 text.data(), static_cast<int>(text.size()), handle, 0, "\t", ","),
              0);
    const std::vector<CallbackCall> blocks = CallbackLog::Records(handle);
    ASSERT_EQ(blocks.size(), 129u);
    for (size_t i = 0; i < 128; ++i) EXPECT_EQ(blocks[i].value, 512) << i;
    EXPECT_GT(trace.StaleReplies(), 0);
}

// Answers the first request of the one connection it accepts with `copies`
// whole replies to PLU 4 in one send, then nothing until the line closes.
class StaleOnlyPeer {
public:
    explicit StaleOnlyPeer(int copies)
    {
        platform::StartSockets();
        listener_ = platform::OpenTcpListener("127.0.0.1", 0, 4);
        if (listener_ == platform::kNoSocket) return;
        port_ = platform::LocalPort(listener_);
        thread_ = std::thread([this, copies] { Serve(copies); });
    }
    ~StaleOnlyPeer()
    {
        if (listener_ != platform::kNoSocket) platform::ShutdownBoth(listener_);
        if (thread_.joinable()) thread_.join();
        if (listener_ != platform::kNoSocket) platform::CloseSocket(listener_);
    }
    StaleOnlyPeer(const StaleOnlyPeer&) = delete;
    StaleOnlyPeer& operator=(const StaleOnlyPeer&) = delete;

    uint16_t Port() const { return port_; }

private:
    void Serve(int copies)
    {
        const platform::SocketHandle socket = platform::AcceptConnection(listener_);
        if (socket == platform::kNoSocket) return;
        // One PLU READ: a single packet of 441 bytes.
        unsigned char chunk[4096];
        int got = 0;
        while (got < 441 && platform::WaitReadable(socket, 5000) == platform::WaitResult::kReadable) {
            const int n = platform::ReceiveOnce(socket, chunk, sizeof chunk);
            if (n <= 0) break;
            got += n;
        }
        Bytes flood;
        for (int i = 0; i < copies; ++i) {
            flood.push_back(6);
            const Bytes reply = MakePacket(207, 2, 1, 424, KeyedRecord(424, 4, 4, 0));
            flood.insert(flood.end(), reply.begin(), reply.end());
        }
        platform::SendOnce(socket, flood.data(), static_cast<int>(flood.size()));
        // Until the library closes the line.
        while (platform::WaitReadable(socket, 5000) == platform::WaitResult::kReadable &&
               platform::ReceiveOnce(socket, chunk, sizeof chunk) > 0) {
        }
        platform::CloseSocket(socket);
    }

    platform::SocketHandle listener_ = platform::kNoSocket;
    uint16_t port_ = 0;
    std::thread thread_;
};

// Only replies to another key: a few are discarded and the exchange waits
// out its time-out; more than kMaxStaleReplies end it at once. Both fail
// with -1, the outputs untouched and the line closed.
TEST(StaleOnlyReplies, EndAtTheTimeOutOrAtTheBound)
{
    ASSERT_TRUE(FillRecordTypeTable());
    struct Case {
        int copies;
        bool waits;  // the whole time-out
    };
    for (const Case c : {Case{3, true}, Case{kMaxStaleReplies + 1, false}, Case{40, false}}) {
        SCOPED_TRACE(c.copies);
        StaleOnlyPeer peer(c.copies);
        ASSERT_NE(peer.Port(), 0);
        const int handle =
            setup_line(("n:127.0.0.1:" + std::to_string(peer.Port())).c_str(), nullptr, nullptr, 0, 0);
        ASSERT_NE(handle, 0);
        ASSERT_EQ(Set_Timeouts(handle, 600, 5000, 5000), 1);
        const CMDHEADER read = Command("PLU,READ");
        Bytes key(424, 0);
        StoreU32(key.data(), 5);
        Bytes bin(4096, 0x77);
        TraceLog trace;
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(ProcBinStream(&read, key.data(), 424, 1, bin.data(), static_cast<int>(bin.size()), nullptr, 0,
                                handle, ","),
                  -1);
        const Clock::duration took = Clock::now() - start;
        if (c.waits)
            EXPECT_GE(took, std::chrono::milliseconds(590));
        else
            EXPECT_LT(took, std::chrono::milliseconds(400));
        EXPECT_EQ(trace.StaleReplies(), std::min(c.copies, kMaxStaleReplies + 1));
        EXPECT_EQ(bin, Bytes(4096, 0x77));
        EXPECT_FALSE(FindLine(handle)->IsConnected());
        kill_line(handle);
    }
}

}  // namespace
}  // namespace scalelink::test
