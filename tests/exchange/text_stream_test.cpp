// Text commands and memory blocks against the simulated scale.
#include "records/byte_order.h"
#include "support/hex.h"
#include "support/scale_fixture.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace scalelink::test {
namespace {

// The number serves as the key in field 0 and again in field 1 behind "2000", so a record is
// recognisable in the output: 12 gives "12,200012,0,2.50,...".
std::string PluLine(uint32_t number)
{
    return std::to_string(number) + ",2000" + std::to_string(number) + ",0,2.50,0,0,0,0,0,0,0,0,0,ITEM" +
           std::to_string(number) + ",LONG TEXT,0,0,0,0,0,0,0,0,0";
}

class TextStream : public ProbedScaleTest {
protected:
    // Hands back the result of ProcStrStream unchanged. Fields are parted by commas and records by
    // tabs, so a text with tabs is several records for one call.
    int Run(const char* command, const std::string& text, const char* separator = "\t")
    {
        const CMDHEADER header = Command(command);
        return ProcStrStream(&header, text.c_str(), static_cast<int>(text.size()), bin.data(),
                             static_cast<int>(bin.size()), out.data(), static_cast<int>(out.size()), handle, 0,
                             separator, ",");
    }

    // Stores the records and then forgets the packets and callbacks this caused, so the counts in
    // a test start at zero after it.
    void WritePlus(std::initializer_list<uint32_t> numbers)
    {
        std::string text;
        // The tab goes between records only. One after the last record would add an all-zero
        // record, as TrailingSeparatorAddsAnEmptyRecord shows.
        for (uint32_t n : numbers) text += (text.empty() ? "" : "\t") + PluLine(n);
        ASSERT_EQ(Run("PLU,WRITE", text), 0);
        scale->ClearReceived();
        CallbackLog::Clear();
    }

    std::vector<unsigned char> bin = std::vector<unsigned char>(4096);
    std::vector<char> out = std::vector<char>(4096);
};

TEST_F(TextStream, WriteThenReadBackTheSameText)
{
    WritePlus({11, 12});
    EXPECT_EQ(scale->Records(207).size(), 2u);
    // A read needs only the key as its text; the result is the length of the text placed in out.
    const int n = Run("PLU,READ", "12");
    ASSERT_GT(n, 0);
    const std::string printed(out.data(), n);
    EXPECT_EQ(printed.substr(0, 9), "12,200012");
    // The record callback receives the text output and the result.
    auto records = CallbackLog::Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].value, n);
    EXPECT_EQ(records[0].text, printed);
    EXPECT_EQ(records[0].line, handle);
}

TEST_F(TextStream, TrailingSeparatorAddsAnEmptyRecord)
{
    ASSERT_EQ(Run("PLU,WRITE", PluLine(1) + "\t" + PluLine(2) + "\t"), 0);
    auto packets = scale->ReceivedPackets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(LoadU16(packets[0].data() + 3), 3);  // three records, the last all zero
    // The all-zero record has key 0, so the scale stores it under that key beside 1 and 2.
    EXPECT_EQ(scale->Records(207).count(0), 1u);
}

// One PLU record converts to 424 bytes, the result seen in DeleteAllAndReadAll, so ten come to
// 4240. The text is refused as a whole: -1 and no packet, not a write of the records that would
// fit.
TEST_F(TextStream, MoreRecordsThanFitSendNothing)
{
    std::string text;
    for (int i = 1; i <= 10; ++i) text += (i > 1 ? "\t" : "") + PluLine(i);
    EXPECT_EQ(Run("PLU,WRITE", text), -1);
    EXPECT_TRUE(scale->ReceivedPackets().empty());
}

TEST_F(TextStream, ReadGeWalksTheRangeWithCallbacks)
{
    WritePlus({5, 50, 500});
    const int r = Run("PLU,READ GE", "1,100");
    EXPECT_GT(r, 0);  // the last exchange returned key 500, past the upper key
    auto packets = scale->ReceivedPackets();
    ASSERT_EQ(packets.size(), 3u);
    // The record data begins at offset 15 with the key asked for. The scale answers with the next
    // key it has, and the following request starts one above that: 1 finds 5, 6 finds 50, 51 finds
    // 500, which ends the walk.
    EXPECT_EQ(LoadU32(packets[0].data() + 15), 1u);
    EXPECT_EQ(LoadU32(packets[1].data() + 15), 6u);
    EXPECT_EQ(LoadU32(packets[2].data() + 15), 51u);
    // Progress counts exchanges, not delivered records, so the third one is reported although its
    // record is dropped.
    EXPECT_EQ(CallbackLog::ProgressTexts(), (std::vector<std::string>{"1", "2", "3"}));
    auto records = CallbackLog::Records();
    ASSERT_EQ(records.size(), 2u);  // key 500 is past 100: not delivered
    EXPECT_EQ(records[0].text.substr(0, 2), "5,");
    EXPECT_EQ(records[1].text.substr(0, 3), "50,");
}

TEST_F(TextStream, ReadGeEndsWithTheFailingExchange)
{
    WritePlus({5, 50});
    // Past key 50 the scale has nothing: its error marker ends the loop.
    EXPECT_EQ(Run("PLU,READ GE", "1,100"), -2);
    // The failing exchange has already reported its progress, so there are three progress texts
    // for two records.
    EXPECT_EQ(CallbackLog::ProgressTexts().size(), 3u);
    EXPECT_EQ(CallbackLog::Records().size(), 2u);
}

TEST_F(TextStream, DeleteRangeRemovesEachKey)
{
    WritePlus({10, 11, 12, 13});
    // Both ends of the range belong to it: keys 10, 11 and 12 each take an exchange of their own
    // and each lead to a record callback, while 13 stays.
    EXPECT_GT(Run("PLU,DELETE", "10,12"), 0);
    EXPECT_EQ(scale->ReceivedPackets().size(), 3u);
    EXPECT_EQ(CallbackLog::Records().size(), 3u);
    auto left = scale->Records(207);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.begin()->first, 13u);
}

TEST_F(TextStream, DeleteAllAndReadAll)
{
    WritePlus({1, 2});
    EXPECT_EQ(Run("PLU,READ ALL", PluLine(1)), 424);  // sends nothing: the conversion's result
    EXPECT_TRUE(scale->ReceivedPackets().empty());
    // The command line is passed as the data too. What reaches the scale as the record is eight
    // zero bytes, checked below.
    EXPECT_EQ(Run("PLU,DELETE ALL,0,0,0,0", "PLU,DELETE ALL,0,0,0,0"), 0);
    auto packets = scale->ReceivedPackets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(ToHex(packets[0].data() + 15, 8), "00 00 00 00 00 00 00 00");
    EXPECT_TRUE(scale->Records(207).empty());
}

TEST_F(TextStream, RunMessageRangeIsOneExchange)
{
    scale->PutRecord(213, std::vector<unsigned char>(200, 0));
    // A PLU range would take an exchange for every key found; this type gets a single request for
    // the whole range. The result is left unchecked because only the packet count matters here.
    Run("Run Message,READ GE", "0,99");
    EXPECT_EQ(scale->ReceivedPackets().size(), 1u);
}

TEST_F(TextStream, DeactivatedLineStopsARangeAndReconnectsWhenActiveAgain)
{
    WritePlus({1, 2, 3, 4, 5});
    // The handler runs in the middle of the range, so the line is deactivated at a known point,
    // the second exchange, without a second thread.
    CallbackLog::OnProgress([&](int line, const char* text) {
        if (std::string(text) == "2") Set_Active(line, false);
    });
    EXPECT_EQ(Run("PLU,READ GE", "1,5"), -100);
    EXPECT_EQ(CallbackLog::ProgressTexts().size(), 2u);
    // The second exchange is still delivered; the flag is read before the next one.
    EXPECT_EQ(CallbackLog::Records().size(), 2u);
    EXPECT_EQ(Run("PLU,READ GE", "1,5"), -100);  // still inactive: nothing sent
    EXPECT_EQ(scale->ReceivedPackets().size(), 2u);

    // This also drops the progress handler. The run below reaches "2" again and would otherwise be
    // stopped there with -100.
    CallbackLog::Clear();
    EXPECT_EQ(Set_Active(handle, true), 1);
    EXPECT_GT(Run("PLU,READ GE", "1,3"), 0);
    EXPECT_EQ(CallbackLog::Records().size(), 3u);
    // Deactivation closed the first connection, and the run after reactivation had to open the
    // second.
    EXPECT_EQ(scale->ConnectionCount(), 2);
}

TEST_F(TextStream, DeactivationFromAnotherThreadWakesTheWait)
{
    WritePlus({1});
    sim::Misbehaviour m;
    // The scale stays silent on an open connection, so Run is held in its wait for a reply.
    m.fault = sim::Fault::kNoReply;
    scale->SetMisbehaviour(m);
    std::atomic<bool> started{false};
    std::thread stopper([&] {
        while (!started) std::this_thread::yield();
        // Gives Run time to send its request and enter the wait, so that the deactivation meets a
        // waiting thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Set_Active(handle, false);
    });
    const auto begin = std::chrono::steady_clock::now();
    started = true;
    const int r = Run("PLU,READ GE", "1,1000");
    stopper.join();
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(r, -100);
    EXPECT_LT(took, std::chrono::seconds(3));  // the 5-second wait was cut short
}

TEST_F(TextStream, UnknownTypeOrLineFails)
{
    CMDHEADER odd = Command("PLU,WRITE");
    // No record type has this number, so the call fails before anything is sent, just as it does
    // below for a handle with no line.
    odd.wType = 4242;
    const std::string text = PluLine(1);
    EXPECT_EQ(ProcStrStream(&odd, text.c_str(), 0, nullptr, 0, nullptr, 0, handle, 0, "\t", ","), -1);
    const CMDHEADER write = Command("PLU,WRITE");
    EXPECT_EQ(ProcStrStream(&write, text.c_str(), 0, nullptr, 0, nullptr, 0, 987654, 0, "\t", ","), -1);
    EXPECT_TRUE(scale->ReceivedPackets().empty());
}

TEST_F(TextStream, MemoryBlocksStepBy512UntilAnEmptyReply)
{
    // 0x400000 + 3 blocks of memory: the fourth address is past the end.
    scale->Stop();
    // The fixture's line belongs to the stopped scale, so it is removed before a scale with a
    // small memory takes its place.
    kill_line(handle);
    StartProbedScale({.memorySize = 3 * 512});
    scale->PutMemory(0x400000 + 512, std::vector<unsigned char>(512, 0x5A));

    const CMDHEADER read = Command("BRAM,READ");
    const int r = ProcStrStream_BRAM(&read, "4194304,0,0,0,0", 15, bin.data(), static_cast<int>(bin.size()),
                                     out.data(), static_cast<int>(out.size()), handle, 0, "\t", ",");
    EXPECT_EQ(r, 0);
    auto packets = scale->ReceivedPackets();
    ASSERT_EQ(packets.size(), 4u);
    for (size_t i = 0; i < packets.size(); ++i) EXPECT_EQ(LoadU32(packets[i].data() + 15), 0x400000 + 512 * i);
    EXPECT_EQ(CallbackLog::ProgressTexts(), (std::vector<std::string>{"1", "2", "3", "4"}));
    auto records = CallbackLog::Records();
    // The empty reply that ends the loop is delivered as well, as a record of value 0, and that 0
    // is also the result of the call.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[1].value, 512);
    // The block was filled with 0x5A, the letter Z, and memory bytes come out as they are, not as
    // numbers.
    EXPECT_EQ(records[1].text.substr(0, 4), "ZZZZ");
    EXPECT_EQ(records[3].value, 0);

    // WRITE reaches the memory loop through ProcStrStream. The scale answers
    // a written block with the block; the second address (field 0 + 512) is
    // outside its memory and answers an empty packet, which ends the loop.
    scale->PutMemory(0x400000, std::vector<unsigned char>(512, 0x33));
    CallbackLog::Clear();
    scale->ClearReceived();
    EXPECT_EQ(Run("BRAM,WRITE", "0,0,0,0,0"), 0);
    packets = scale->ReceivedPackets();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(LoadU32(packets[0].data() + 15), 0x400000u);  // the first block is always 0x400000
    EXPECT_EQ(LoadU32(packets[1].data() + 15), 512u);
    EXPECT_TRUE(CallbackLog::Records().empty());
    EXPECT_EQ(CallbackLog::ProgressTexts(), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(scale->Memory(0x400000, 4), std::vector<unsigned char>(4, 0));  // written with zero data

    // READ of type 802 through ProcStrStream is a plain single exchange.
    scale->ClearReceived();
    // 4194816 is 0x400000 + 512, the second block. The result is the 512 bytes of that block, and
    // no step to a third follows.
    EXPECT_EQ(Run("BRAM,READ", "4194816"), 512);
    EXPECT_EQ(scale->ReceivedPackets().size(), 1u);
}

TEST(MemoryBlockRecord, Converters)
{
    unsigned char rec[516];
    std::memset(rec, 0xEE, sizeof rec);
    // The record is a 4-byte address followed by 512 data bytes. The 0xEE fill shows that the data
    // part is cleared up to its last byte.
    EXPECT_EQ(StrToBinBRAM("8192", 4, rec, sizeof rec, ","), 516);
    EXPECT_EQ(ToHex(rec, 4), "00 20 00 00");
    EXPECT_EQ(rec[515], 0);
    for (int i = 0; i < 512; ++i) rec[4 + i] = static_cast<unsigned char>(i);
    char text[520];
    std::memset(text, 'q', sizeof text);
    // One byte too little room fails, yet the room that was given is zeroed. The byte behind it
    // keeps its 'q', so nothing is written past the stated size.
    EXPECT_EQ(BinToStrBRAM(rec, 516, text, 511, ",", 0), -1);
    for (int i = 0; i < 511; ++i) ASSERT_EQ(text[i], 0);
    EXPECT_EQ(text[511], 'q');
    // Exactly 512 bytes are enough because no terminator is added; text[512] is still 'q'. The
    // last data byte is 511 modulo 256, which is 255.
    EXPECT_EQ(BinToStrBRAM(rec, 516, text, 512, ",", 0), 512);
    EXPECT_EQ(static_cast<unsigned char>(text[511]), 255);
    EXPECT_EQ(text[512], 'q');
    EXPECT_EQ(BinToStrBRAM(rec, 515, text, 512, ",", 0), -1);
}

}  // namespace
}  // namespace scalelink::test
