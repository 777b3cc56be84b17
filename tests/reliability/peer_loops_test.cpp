// Loops driven by what a peer answers: ranged reads and deletes follow the
// keys of the replies, report retrieval the record numbers, memory blocks
// walk addresses. A peer that repeats itself, goes backwards or answers
// another address ends each loop with -1 and no further request. Each peer
// here answers sanely after kPatience requests, so that a loop that does
// not stop ends all the same and the test reports it instead of hanging.
#include "records/byte_order.h"
#include "reports/report_fixture.h"
#include "support/scale_fixture.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace scalelink::test {
namespace {

constexpr int kPatience = 40;

sim::Answer ErrorMarker(const sim::Packet& request)
{
    return sim::Answer{static_cast<uint16_t>(request.ctrl | sim::kErrorMarker), request.size, 0, {}};
}

sim::Answer OneRecord(const sim::Packet& request, const sim::Bytes& record)
{
    return sim::Answer{request.ctrl, static_cast<uint16_t>(record.size()), 1, record};
}

std::vector<unsigned char> PluRecord(uint32_t number)
{
    return PluRecordFrom(std::to_string(number) + ",2000" + std::to_string(number) + ",0,2.50,0,0,0,0,0,0,0,0,0,A");
}

class PeerLoops : public ProbedScaleTest {
protected:
    // A reply below the key asked, or for another block, answers an earlier
    // request to the exchange, which discards it and waits out its time-out
    // for the reply that answers: a short one keeps the cases quick.
    void SetUp() override
    {
        ProbedScaleTest::SetUp();
        ASSERT_EQ(Set_Timeouts(handle, 300, 5000, 5000), 1);
    }

    // Installs a peer for type: answer(n, request) answers the n-th request
    // (from 1); after kPatience requests, sane() answers instead.
    void Peer(uint16_t type, std::function<sim::Answer(int, const sim::Packet&)> answer,
              std::function<sim::Answer(const sim::Packet&)> sane)
    {
        auto count = std::make_shared<std::atomic<int>>(0);
        scale->SetTypeHandler(type, [count, answer, sane](const sim::Packet& request) {
            const int n = ++*count;
            return n > kPatience ? sane(request) : answer(n, request);
        });
    }

    // The first 4 bytes of every request's first record, in order.
    std::vector<uint32_t> Asked(size_t at = 0) const
    {
        std::vector<uint32_t> keys;
        for (const sim::Bytes& p : scale->ReceivedPackets()) keys.push_back(LoadU32(p.data() + 15 + at));
        return keys;
    }

    int Stream(const char* command, const std::string& text)
    {
        const CMDHEADER header = Command(command);
        return ProcStrStream(&header, text.c_str(), static_cast<int>(text.size()), bin.data(),
                             static_cast<int>(bin.size()), out.data(), static_cast<int>(out.size()), handle, 0, "\t",
                             ",");
    }

    std::vector<unsigned char> bin = std::vector<unsigned char>(4096);
    std::vector<char> out = std::vector<char>(8192);
};

// Ranged reads and deletes over PLU numbers: a reply key below the key asked
// is no answer to the request, and the loop ends with its failed exchange.
TEST_F(PeerLoops, RangedLoopEndsOnAKeyBelowTheOneAsked)
{
    struct Case {
        const char* name;
        const char* command;
        const char* range;
        std::function<uint32_t(int n, uint32_t asked)> key;
        std::vector<uint32_t> asked;  // the requests made
        size_t delivered;
    };
    const Case cases[] = {
        {"always key 1", "PLU,READ GE", "1,100", [](int, uint32_t) { return 1u; }, {1, 2}, 1},
        {"always key 1", "PLU,DELETE", "1,100", [](int, uint32_t) { return 1u; }, {1, 2}, 1},
        {"the same key again", "PLU,READ GE", "1,100", [](int, uint32_t) { return 7u; }, {1, 8}, 1},
        {"a lower key", "PLU,READ GE", "1,100",
         [](int n, uint32_t asked) { return n == 1 ? asked + 4 : asked - 2; }, {1, 6}, 1},
        {"below the lower key", "PLU,READ GE", "10,100", [](int, uint32_t) { return 3u; }, {10}, 0},
        {"below the lower key", "PLU,DELETE", "10,100", [](int, uint32_t) { return 3u; }, {10}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + c.command);
        const auto answer = [&c](int n, const sim::Packet& r) {
            return OneRecord(r, PluRecord(c.key(n, LoadU32(r.records.data()))));
        };
        Peer(207, answer, ErrorMarker);
        scale->ClearReceived();
        CallbackLog::Clear();
        EXPECT_EQ(Stream(c.command, c.range), -1);
        EXPECT_EQ(Asked(), c.asked);
        EXPECT_EQ(CallbackLog::ProgressTexts().size(), c.asked.size());
        EXPECT_EQ(CallbackLog::Records().size(), c.delivered);
    }
}

// A peer that answers the asked key, or any key above it, is followed as
// before: the loop ends past the upper key. Without a binary output the
// loop cannot see the keys answered and walks the range by itself, from the
// running key 0 after the first request.
TEST_F(PeerLoops, RangedLoopFollowsKeysAboveTheOneAskedOrWalksTheRange)
{
    Peer(
        207, [](int, const sim::Packet& r) { return OneRecord(r, PluRecord(LoadU32(r.records.data()) + 2)); },
        ErrorMarker);
    EXPECT_GT(Stream("PLU,READ GE", "1,10"), 0);
    EXPECT_EQ(Asked(), (std::vector<uint32_t>{1, 4, 7, 10}));
    EXPECT_EQ(CallbackLog::Records().size(), 3u);  // key 12 lies past the upper key

    // Each reply answers the key asked, which the loop does not see.
    Peer(207, [](int, const sim::Packet& r) { return OneRecord(r, PluRecord(LoadU32(r.records.data()))); },
         ErrorMarker);
    scale->ClearReceived();
    CallbackLog::Clear();
    const CMDHEADER readGe = Command("PLU,READ GE");
    EXPECT_GT(ProcStrStream(&readGe, "3,5", 3, nullptr, 0, out.data(), static_cast<int>(out.size()), handle, 0, "\t",
                            ","),
              0);
    EXPECT_EQ(Asked(), (std::vector<uint32_t>{3, 1, 2, 3, 4, 5}));
    EXPECT_EQ(CallbackLog::Records().size(), 6u);
}

// Report replies carry the record number that the next request continues
// from; one below the number asked would be asked for again and again.
TEST_F(PeerLoops, ReportEndsOnARecordNumberThatDoesNotAdvance)
{
    struct Case {
        const char* name;
        const char* command;
        const char* parameters;
        std::function<int32_t(int32_t asked)> record;
        std::vector<uint32_t> asked;
        size_t delivered;
    };
    const Case cases[] = {
        {"always record 1", "PLU Total Report,READ GE", "1,30,0,3", [](int32_t) { return 1; }, {1, 2}, 1},
        {"one below the asked", "PLU Total Report,READ GE", "5,30,0,3", [](int32_t a) { return a - 1; }, {5}, 0},
        {"one below the asked", "PLU Total Report,READ", "12,0,0,3", [](int32_t a) { return a - 1; }, {12}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + c.command);
        const auto reply = [](const sim::Packet& r, int32_t record) {
            Reply rep(168);
            rep.I32(4, record).Item(12, u"Apple", 0, 12345, 1250);
            return OneRecord(r, rep.bytes);
        };
        // The sane answer carries a number past any upper number used here.
        Peer(
            283, [reply, &c](int, const sim::Packet& r) { return reply(r, c.record(LoadI32(r.records.data() + 2))); },
            [reply](const sim::Packet& r) { return reply(r, 1000); });
        scale->ClearReceived();
        CallbackLog::Clear();
        const CMDHEADER header = Command(c.command);
        EXPECT_EQ(ProcStrStream_Report(&header, "PLU Total Report", c.parameters,
                                       static_cast<int>(std::strlen(c.parameters)), bin.data(),
                                       static_cast<int>(bin.size()), out.data(), static_cast<int>(out.size()),
                                       handle, 0, "\t", ","),
                  -1);
        EXPECT_EQ(Asked(2), c.asked);
        EXPECT_EQ(CallbackLog::Records().size(), c.delivered);
    }
}

// Memory blocks: a peer that answers any address with a block. The walk
// ends with -1 on a block of another address than the one asked, and before
// an address past the 32-bit space; the records go to a buffer of the
// library's own when the caller keeps none, so the check holds without one.
TEST_F(PeerLoops, MemoryBlocksEndOnAnotherAddressOrAtTheTopOfTheAddressSpace)
{
    struct Case {
        const char* name;
        const char* text;
        uint32_t shift;  // added to the asked address in the reply
        bool keepRecords;
        std::vector<uint32_t> asked;
    };
    const Case cases[] = {
        {"another address", "4194304,0,0,0,0", 512, true, {0x400000}},
        {"another address, no binary output", "4194304,0,0,0,0", 512, false, {0x400000}},
        // Field 0 is a signed number; block n (from 2) lies at field 0 +
        // 512 (n - 1): with -1024 the second block is the last, 0xFFFFFE00.
        {"the last block", "-1024,0,0,0,0", 0, true, {0x400000, 0xFFFFFE00}},
        {"past the top at once", "-1,0,0,0,0", 0, true, {0x400000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto block = [](const sim::Packet& r, uint32_t address) {
            sim::Bytes b(sim::kMemoryBlockSize, 0x41);
            StoreU32(b.data(), address);
            return OneRecord(r, b);
        };
        Peer(
            sim::kMemoryBlockType,
            [block, &c](int, const sim::Packet& r) { return block(r, LoadU32(r.records.data()) + c.shift); },
            [](const sim::Packet& r) { return sim::Answer{r.ctrl, sim::kMemoryBlockSize, 0, {}}; });
        scale->ClearReceived();
        CallbackLog::Clear();
        std::memset(out.data(), 'Q', out.size());
        const CMDHEADER read = Command("BRAM,READ");
        const size_t length = std::strlen(c.text);
        EXPECT_EQ(ProcStrStream_BRAM(&read, c.text, static_cast<int>(length), c.keepRecords ? bin.data() : nullptr,
                                     c.keepRecords ? static_cast<int>(bin.size()) : 0, out.data(),
                                     static_cast<int>(out.size()), handle, 0, "\t", ","),
                  -1);
        EXPECT_EQ(Asked(), c.asked);
        EXPECT_EQ(CallbackLog::ProgressTexts().size(), c.asked.size());
        // A block of another address is not delivered as the one asked.
        const std::vector<CallbackCall> records = CallbackLog::Records();
        ASSERT_EQ(records.size(), c.asked.size());
        if (c.shift != 0) {
            EXPECT_EQ(records.back().value, -1);
            EXPECT_EQ(records.back().text, "");
        } else {
            EXPECT_EQ(records.back().value, 512);
        }
    }
}

// After a failed plain READ, and a failed memory block read, the record
// callback gets an empty text, not the caller's buffer as it was given
// (here without any zero byte).
TEST_F(PeerLoops, FailedReadHandsTheRecordCallbackAnEmptyText)
{
    scale->PutRecord(207, PluRecord(3));
    scale->PutMemory(sim::kMemoryBase, std::vector<unsigned char>(512, 0x41));
    for (const sim::Fault fault : {sim::Fault::kBadCrc, sim::Fault::kErrorMarker}) {
        const int expected = fault == sim::Fault::kBadCrc ? -1 : -2;
        scale->SetMisbehaviour({fault, 0, 3, 2});
        CallbackLog::Clear();
        std::memset(out.data(), 'Q', out.size());
        EXPECT_EQ(Stream("PLU,READ", "3"), expected);
        const CMDHEADER read = Command("BRAM,READ");
        EXPECT_EQ(ProcStrStream_BRAM(&read, "4194304,0,0,0,0", 15, bin.data(), static_cast<int>(bin.size()),
                                     out.data(), static_cast<int>(out.size()), handle, 0, "\t", ","),
                  expected);
        const std::vector<CallbackCall> records = CallbackLog::Records();
        ASSERT_EQ(records.size(), 2u);
        for (const CallbackCall& r : records) {
            EXPECT_EQ(r.value, expected);
            EXPECT_EQ(r.text, "");
        }
    }
    // An exchange that succeeds still hands over the reply text.
    CallbackLog::Clear();
    const int n = Stream("PLU,READ", "3");
    ASSERT_GT(n, 0);
    ASSERT_EQ(CallbackLog::Records().size(), 1u);
    EXPECT_EQ(CallbackLog::Records()[0].text, std::string(out.data(), static_cast<size_t>(n)));
}

}  // namespace
}  // namespace scalelink::test
