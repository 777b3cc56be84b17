// Text batch files and packet files loaded into the simulated scale.
#include "batch/batch_support.h"
#include "protocol/record_types.h"
#include "support/scale_fixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace scalelink::test {
namespace {

// Derives the number, the second field and the item name from n, so PluLine(3) starts
// "3,20003,0,2.50" and names ITEM3. Distinct n therefore give distinct keys and records. The
// result has no line feed; callers add their own.
std::string PluLine(uint32_t n)
{
    return std::to_string(n) + ",2000" + std::to_string(n) + ",0,2.50,0,0,0,0,0,0,0,0,0,ITEM" + std::to_string(n) +
           ",LONG TEXT,0,0,0,0,0,0,0,0,0";
}

// Both ends are included and each line closes with a line feed: PluLines(1, 2) is two lines,
// PluLines(3, 3) is one, and a first above last gives an empty string.
std::string PluLines(uint32_t first, uint32_t last)
{
    std::string text;
    for (uint32_t n = first; n <= last; ++n) text += PluLine(n) + "\n";
    return text;
}

// Gives the bytes the scale should hold for a text line, by running the type's own converter into
// a buffer of its record size. The type must be a known one, because the table entry is used
// without a check. EXPECT is used rather than ASSERT because the function returns a value, so
// after a failed conversion the record is still returned.
sim::Bytes Convert(int type, const std::string& line)
{
    const RECTYPEINFO* info = RecordTypeInfo(type);
    sim::Bytes record(static_cast<size_t>(info->recordSize));
    EXPECT_EQ(info->strToBin(line.data(), static_cast<uint32_t>(line.size()), record.data(),
                             static_cast<uint32_t>(record.size()), ","),
              info->recordSize)
        << line;
    return record;
}

// A std::map iterates in key order, so the result is ascending and can be compared directly with a
// sorted list, whatever order the records arrived in.
std::vector<uint32_t> Keys(const std::map<uint32_t, sim::Bytes>& table)
{
    std::vector<uint32_t> keys;
    for (const auto& [key, record] : table) keys.push_back(key);
    return keys;
}

class BatchFiles : public ProbedScaleTest {
protected:
    // Takes the file mode before the scale type, the reverse of LoadTxtFile, so that most tests
    // can leave the scale type at 0. Each call writes to the same name, batch.txt; the temporary
    // path string lives until the load has returned.
    int LoadText(const std::string& content, int fileMode, int scaleType = 0)
    {
        return LoadTxtFile(files.Write("batch.txt", content).c_str(), handle, scaleType, fileMode);
    }

    TempDir files;
};

// One load and its expected outcome. The stored keys must be listed in ascending order, as Keys
// returns them; deletesAll says whether the first packet sent must be a delete-all.
struct ModeCase {
    const char* name;
    int fileMode;
    std::string content;
    std::vector<uint32_t> stored;  // PLU keys on the scale afterwards (99 was there before)
    bool deletesAll;
};

// Runs every mode against a scale that holds only PLU 99. If 99 is still there afterwards, nothing
// was deleted; if it is gone, the first line was taken as the delete-all command. In the mode 1
// case the first line is PLU 5, whose absence from the stored keys shows that it was skipped.
TEST_F(BatchFiles, FileModesGiveTheFirstLineItsRole)
{
    const std::vector<ModeCase> cases = {
        {"default mode: every line is data", 0, PluLines(1, 2), {1, 2, 99}, false},
        {"mode 2 has no special first line", 2, PluLines(1, 2), {1, 2, 99}, false},
        {"mode 1 never sends the first line", 1, PluLine(5) + "\n" + PluLines(1, 2), {1, 2, 99}, false},
        {"mode 3 with d:a deletes all first", 3, "d:a\n" + PluLines(1, 2), {1, 2}, true},
        {"mode 3 with D:A and CRLF", 3, "D:A\r\n" + PluLines(3, 3), {3}, true},
        {"mode 3 with another first line loads it", 3, PluLines(1, 3), {1, 2, 3, 99}, false},
        {"mode 4 section header", 4, "[KQ_STAND_FIRE,PLU,WRITE,0,0,0,0]\n" + PluLines(1, 1), {1, 99}, false},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        scale->ClearReceived();
        CallbackLog::Clear();
        // Start from one known PLU.
        const CMDHEADER deleteAll = Command("PLU,DELETE ALL");
        // Empties the PLU table left by the previous case, since all cases share one simulated
        // scale.
        const std::string none = "PLU,DELETE ALL,0,0,0,0";
        std::vector<unsigned char> bin(4096);
        std::vector<char> out(4096);
        ASSERT_GE(ProcStrStream(&deleteAll, none.c_str(), 0, bin.data(), 4096, out.data(), 4096, handle, 0, "\t", ","),
                  0);
        // Puts the record straight into the simulated scale, so no packet of the line is involved.
        scale->PutRecord(207, Convert(207, PluLine(99)));
        // Cleared a second time to drop the delete-all packet sent above; otherwise packets[0]
        // would be that one and not the first packet of the load.
        scale->ClearReceived();
        CallbackLog::Clear();

        EXPECT_EQ(LoadText(c.content, c.fileMode), 0);
        EXPECT_EQ(Keys(scale->Records(207)), c.stored);
        const auto packets = scale->ReceivedPackets();
        ASSERT_FALSE(packets.empty());
        // The low four bits of the control word are the operation code, and 8 is delete all. The
        // bits above them hold the scale type and are masked off.
        EXPECT_EQ((PacketCtrl(packets[0]) & 0xF) == 8, c.deletesAll);
        const auto progress = CallbackLog::ProgressTexts();
        ASSERT_FALSE(progress.empty());
        // The delete-all is an exchange with a progress count of its own, "1", reported before any
        // data line is sent.
        if (c.deletesAll) {
            EXPECT_EQ(progress[0], "1");
        }
    }
}

// PLU lines are batched in pairs, so five lines need three packets holding 2, 2 and 1 records.
// Progress counts lines and not packets, which gives "2", "4", "5".
TEST_F(BatchFiles, FivePluLinesTravelTwoByTwo)
{
    ASSERT_EQ(LoadText(PluLines(1, 5), 0, 5), 0);
    const auto packets = scale->ReceivedPackets();
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(PacketCount(packets[0]), 2);
    EXPECT_EQ(PacketCount(packets[1]), 2);
    EXPECT_EQ(PacketCount(packets[2]), 1);
    // The scale type given to the load goes above the operation code.
    EXPECT_EQ(PacketCtrl(packets[0]), 5 << 4);
    // A scale type of 5 gives a control word of 80, whose low four bits are 0, the write
    // operation; the records are stored as with scale type 0.
    EXPECT_EQ(scale->Records(207).size(), 5u);
    EXPECT_EQ(CallbackLog::ProgressTexts(), (std::vector<std::string>{"2", "4", "5"}));
    EXPECT_EQ(CallbackLog::Records().size(), 1u);  // the section header line only
}

// Only PLU lines are paired in these tests. Three tare lines make three packets of one record, so
// here the progress count equals the packet count.
TEST_F(BatchFiles, OtherTypesTravelOneLinePerCall)
{
    ASSERT_EQ(LoadText("[KQ_STAND_FIRE,Tare,WRITE,0,0,0,0]\n1,250\n2,500\n3,750\n", 4), 0);
    const auto packets = scale->ReceivedPackets();
    ASSERT_EQ(packets.size(), 3u);
    for (const auto& p : packets) {
        EXPECT_EQ(PacketType(p), 215);
        EXPECT_EQ(PacketCount(p), 1);
    }
    EXPECT_EQ(CallbackLog::ProgressTexts(), (std::vector<std::string>{"1", "2", "3"}));
    const auto records = CallbackLog::Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, "[KQ_STAND_FIRE,Tare,WRITE,0,0,0,0]\r\n");
    // Comparing with a direct conversion of the same line checks the whole record, not just that
    // key 2 exists.
    EXPECT_EQ(scale->Records(215).at(2), Convert(215, "2,500"));
}

// The header reported to the record callback is rebuilt from its parsed parts and is not a copy of
// the line. The first field becomes KQ_STAND_FIRE, the type and operation keep their spelling,
// values after the fourth are dropped, and the end is one CR LF. Without a header in the file, the
// PLU write header is reported.
TEST_F(BatchFiles, SectionHeaderIsWrittenBackOnceBeforeSending)
{
    struct HeaderCase {
        std::string first;
        int fileMode;
        std::string written;
    };
    const std::vector<HeaderCase> cases = {
        {"", 0, "[KQ_STAND_FIRE,PLU,WRITE,0,0,0,0]\r\n"},
        {"[KQ_STAND_FIRE,Tare,WRITE,0,0,0,0]", 4, "[KQ_STAND_FIRE,Tare,WRITE,0,0,0,0]\r\n"},
        {"[KQ_STAND_FIRE,tare,write,1,2,3,4,5]", 4, "[KQ_STAND_FIRE,tare,write,1,2,3,4]\r\n"},
        {"[ANY,Tare,WRITE,0,0,0,0]\r", 4, "[KQ_STAND_FIRE,Tare,WRITE,0,0,0,0]\r\n"},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.first);
        CallbackLog::Clear();
        // Mode 4 cases name the Tare type, so they need a tare line; the mode 0 case has no header
        // and its line must be a PLU line.
        const std::string data = c.fileMode == 4 ? "1,10\n" : PluLine(1) + "\n";
        ASSERT_EQ(LoadText(c.first.empty() ? data : c.first + "\n" + data, c.fileMode), 0);
        const auto calls = CallbackLog::Calls();
        ASSERT_EQ(calls.size(), 2u);  // the header line, then one progress
        EXPECT_EQ(calls[0].kind, 'r');
        EXPECT_EQ(calls[0].text, c.written);
        // The callback's value is the text length including CR LF: 35 for the default PLU header.
        EXPECT_EQ(calls[0].value, static_cast<int>(c.written.size()));
    }
}

// A line holding only a carriage return counts as empty too. Skipped lines produce no packet and
// do not advance the progress count, so the two vendors are still numbered "1" and "2".
TEST_F(BatchFiles, EmptyLinesAndWindowsLineEndsSendNothingExtra)
{
    ASSERT_EQ(LoadText("[KQ_STAND_FIRE,Vendor,WRITE,0,0,0,0]\r\n\r\n1,FARM\r\n\n\n2,FISH\r\n\r\n\n", 4), 0);
    EXPECT_EQ(scale->ReceivedPackets().size(), 2u);
    EXPECT_EQ(CallbackLog::ProgressTexts(), (std::vector<std::string>{"1", "2"}));
    // No carriage return reaches the vendor name.
    EXPECT_EQ(scale->Records(204).at(2), Convert(204, "2,FISH"));
}

TEST_F(BatchFiles, LongLinesAreReadInPiecesOf4095Bytes)
{
    // A vendor line of 4095 bytes and its line feed: one record; a line of
    // 5000 bytes: two pieces, each a record of its own.
    const std::string exact = "1," + std::string(4093, 'A');
    // 2 + 4998 makes 5000 bytes, read as 4095 and then 905. The second piece runs up to the line
    // feed and has no comma or number in it.
    const std::string longer = "2," + std::string(4998, 'B');
    ASSERT_EQ(LoadText("[KQ_STAND_FIRE,Vendor,WRITE,0,0,0,0]\n" + exact + "\n" + longer + "\n", 4), 0);
    EXPECT_EQ(CallbackLog::ProgressTexts(), (std::vector<std::string>{"1", "2", "3"}));
    const auto vendors = scale->Records(204);
    EXPECT_EQ(Keys(vendors), (std::vector<uint32_t>{0, 1, 2}));  // the second piece starts with "B": number 0
    EXPECT_EQ(vendors.at(1), Convert(204, exact));
}

TEST_F(BatchFiles, TwoPluLinesThatDoNotFitTogetherTravelAlone)
{
    // 3000 bytes each: together with their tabs above the 4096-byte batch.
    const std::string a = PluLine(1) + std::string(3000 - PluLine(1).size(), 'x');
    const std::string b = PluLine(2) + std::string(3000 - PluLine(2).size(), 'y');
    ASSERT_EQ(LoadText(a + "\n" + b + "\n" + PluLine(3) + "\n", 0), 0);
    const auto packets = scale->ReceivedPackets();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(PacketCount(packets[0]), 1);
    EXPECT_EQ(PacketCount(packets[1]), 2);
    EXPECT_EQ(CallbackLog::ProgressTexts(), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(Keys(scale->Records(207)), (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(BatchFiles, ZeroByteEndsTheLine)
{
    // The bytes after a zero are dropped; the PLU line batched after it still
    // travels, and the header written back is the text before the zero.
    using namespace std::string_literals;
    // The s suffix makes a std::string that keeps the embedded zero; a plain literal would be cut
    // there and the load would never see the bytes after it.
    ASSERT_EQ(LoadText(PluLine(1) + "\0junk\n"s + PluLine(2) + "\n", 0), 0);
    const auto packets = scale->ReceivedPackets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(PacketCount(packets[0]), 2);
    EXPECT_EQ(Keys(scale->Records(207)), (std::vector<uint32_t>{1, 2}));

    CallbackLog::Clear();
    ASSERT_EQ(LoadText("[KQ_STAND_FIRE,Tare,WRITE,0,0,0,0]\0,x,y\n1,250\n"s, 4), 0);
    const auto records = CallbackLog::Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, "[KQ_STAND_FIRE,Tare,WRITE,0,0,0,0]\r\n");
    EXPECT_EQ(records[0].value, static_cast<int>(records[0].text.size()));
}

// READ ALL becomes a chain of read-from-key exchanges, operation 3, each asking for the key after
// the one just received: 0 returns tare 3, 4 returns tare 7, and 8 finds nothing. That last answer
// ends the chain and becomes the negative result. The data line for tare 9 is never sent.
TEST_F(BatchFiles, ReadAllSectionReadsGeFromZeroAndIgnoresTheRest)
{
    scale->PutRecord(215, Convert(215, "3,30"));
    scale->PutRecord(215, Convert(215, "7,70"));
    const int result = LoadText("[KQ_STAND_FIRE,Tare,READ ALL,0,0,0,0]\n9,900\n", 4);
    EXPECT_LT(result, 0);  // the exchange past the last tare finds none
    const auto packets = scale->ReceivedPackets();
    ASSERT_EQ(packets.size(), 3u);
    for (const auto& p : packets) EXPECT_EQ(PacketCtrl(p) & 0xF, 3);
    // The record data starts at byte 15 of a packet, and a tare's key is its first two bytes.
    EXPECT_EQ(LoadU16(packets[0].data() + 15), 0);  // first key asked: 0
    EXPECT_EQ(LoadU16(packets[2].data() + 15), 8);
    EXPECT_EQ(scale->Records(215).count(9), 0u);
    const auto records = CallbackLog::Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].text, "[KQ_STAND_FIRE,Tare,READ ALL,0,0,0,0]\r\n");
    EXPECT_EQ(records[1].text, "3,30\r\n");
    EXPECT_EQ(records[2].text, "7,70\r\n");
}

// Of the values 0, 0, 12, 5, 6, only the third reaches the packet, as a 32-bit number at byte 15,
// followed by a 32-bit zero. The tare line under the header is ignored.
TEST_F(BatchFiles, DeleteAllSectionSendsTheThirdValueAndZero)
{
    scale->PutRecord(215, Convert(215, "3,30"));
    EXPECT_GE(LoadText("[KQ_STAND_FIRE,Tare,DELETE ALL,0,0,12,5,6]\n1,10\n", 4), 0);
    const auto packets = scale->ReceivedPackets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(PacketCtrl(packets[0]) & 0xF, 8);
    EXPECT_EQ(LoadU32(packets[0].data() + 15), 12u);
    EXPECT_EQ(LoadU32(packets[0].data() + 19), 0u);
    EXPECT_TRUE(scale->Records(215).empty());
}

// The first two header values are the lowest and highest key, both included: 2 and 3 go, 1 and 4
// stay. Each key deleted is one exchange, hence progress "1" and "2".
TEST_F(BatchFiles, RangedSectionUsesTheHeaderKeys)
{
    for (const char* line : {"1,10", "2,20", "3,30", "4,40"}) scale->PutRecord(215, Convert(215, line));
    EXPECT_GT(LoadText("[KQ_STAND_FIRE,Tare,DELETE,2,3,0,0,0]\n", 4), 0);
    EXPECT_EQ(Keys(scale->Records(215)), (std::vector<uint32_t>{1, 4}));
    EXPECT_EQ(CallbackLog::ProgressTexts(), (std::vector<std::string>{"1", "2"}));
}

TEST_F(BatchFiles, ReportSectionGoesThroughReportRetrieval)
{
    // A day-time report reply of 956 bytes for record 1, dated 2024-03-07.
    sim::Bytes reply(956, 0);
    // Byte 0 stays 0, which selects the first of a report type's two reply sizes.
    reply[1] = 24;
    reply[2] = 3;
    reply[3] = 7;
    StoreU32(reply.data() + 4, 1);
    // The handler holds its own copy of the reply and answers every request of type 293 with it,
    // reusing the control word of the request.
    scale->SetTypeHandler(293, [reply](const sim::Packet& request) {
        return sim::Answer{request.ctrl, static_cast<uint16_t>(reply.size()), 1, reply};
    });
    const int result = LoadTxtFile(SamplePath("report_section.txt").c_str(), handle, 0, 4);
    ASSERT_GT(result, 0);

    const auto packets = scale->ReceivedPackets();
    ASSERT_EQ(packets.size(), 1u);  // single-step report, one report index
    EXPECT_EQ(PacketType(packets[0]), 293);
    EXPECT_EQ(PacketCtrl(packets[0]) & 0xF, 2);
    // The request is the report converter's record of "1,<selector>,<index>,<record>".
    const std::string request = "1,0,1,1,,,,,,,,,";
    sim::Bytes expected(1);
    ASSERT_EQ(StrToBinDay_Time_Report293(request.data(), static_cast<uint32_t>(request.size()), expected.data(), 1,
                                         ","),
              1);
    // Cuts off the 15 bytes before the record data and the 2 bytes after it, leaving just the
    // request record, one byte for this report.
    EXPECT_EQ(sim::Bytes(packets[0].begin() + 15, packets[0].end() - 2), expected);

    const auto records = CallbackLog::Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text, "[KQ_STAND_FIRE,Day-Time Report,READ,1,1,0,0]\r\n");
    // For a report the exchange result is the length of the reply text, so the return value, the
    // callback's value and the text size must all agree.
    EXPECT_EQ(records[1].value, result);
    EXPECT_EQ(static_cast<int>(records[1].text.size()), result);
    EXPECT_EQ(records[1].text.rfind("1,0,1,", 0), 0u) << records[1].text;  // the line's report prefix
    EXPECT_EQ(CallbackLog::ProgressTexts(), (std::vector<std::string>{"1"}));
}

// The header is checked before anything is reported or sent, so even the header callback stays
// silent. The cases are an unknown type, an unknown operation, and no header at all, where mode 4
// takes "1,10" as the header.
TEST_F(BatchFiles, HeaderThatNamesNoTypeSendsNothing)
{
    for (const char* header : {"[KQ_STAND_FIRE,Sales,WRITE,0,0,0,0]\n", "[KQ_STAND_FIRE,Tare,COPY,0,0,0,0]\n", ""}) {
        SCOPED_TRACE(header);
        EXPECT_EQ(LoadText(std::string(header) + "1,10\n", 4), -1);
        EXPECT_TRUE(scale->ReceivedPackets().empty());
        EXPECT_TRUE(CallbackLog::Calls().empty());
    }
}

// Clearing the flag from within the progress callback lets the exchange just finished count and
// stops the load before the next one. Both cases stop at progress "2" with two records stored: the
// tares after two packets, the PLUs after a single packet of two.
TEST_F(BatchFiles, SetActiveStopsTheLoadAfterTheCurrentLine)
{
    struct AbortCase {
        const char* name;
        std::string content;
        int fileMode;
        int type;
        size_t storedBeforeStop;
    };
    const std::vector<AbortCase> cases = {
        {"tare", "[KQ_STAND_FIRE,Tare,WRITE,0,0,0,0]\n1,1\n2,2\n3,3\n4,4\n", 4, 215, 2},
        {"plu", PluLines(1, 5), 0, 207, 2},
    };
    for (const AbortCase& c : cases) {
        SCOPED_TRACE(c.name);
        CallbackLog::Clear();
        // The previous case left the line inactive, so it must be switched on again or this load
        // would stop before its first line.
        ASSERT_EQ(Set_Active(handle, true), 1);
        const int line = handle;
        CallbackLog::OnProgress([line](int, const char* text) {
            if (std::strcmp(text, "2") == 0) Set_Active(line, false);
        });
        EXPECT_EQ(LoadText(c.content, c.fileMode), -1);
        EXPECT_EQ(scale->Records(static_cast<uint16_t>(c.type)).size(), c.storedBeforeStop);
        EXPECT_EQ(CallbackLog::ProgressTexts().back(), "2");
    }
}

// The files used with the unknown line are valid ones, so the line number alone can cause the -1.
// A null path is refused in the same way as a missing file.
TEST_F(BatchFiles, UnopenableFileOrUnknownLineFails)
{
    const std::string tare = files.Write("tare.txt", "[KQ_STAND_FIRE,Tare,WRITE,0,0,0,0]\n1,10\n");
    std::string packet;
    AppendPacket(packet, Command("Tare,WRITE"), {Convert(215, "1,10")});
    const std::string pkt = files.Write("tare.pkt", packet);
    const std::string missing = files.Path("missing.txt");

    EXPECT_EQ(LoadTxtFile(missing.c_str(), handle, 0, 4), -1);
    EXPECT_EQ(LoadTxtFile(nullptr, handle, 0, 4), -1);
    EXPECT_EQ(LoadBinFile(missing.c_str(), handle, 6, 0), -1);
    EXPECT_EQ(LoadTxtFile(tare.c_str(), handle + 1000, 0, 4), -1);
    EXPECT_EQ(LoadBinFile(pkt.c_str(), handle + 1000, 6, 0), -1);
    EXPECT_TRUE(scale->ReceivedPackets().empty());
    EXPECT_TRUE(CallbackLog::Calls().empty());
}

// The packet file's own grouping is kept: a header followed by 8 records is sent as 8 and one
// followed by 3 as 3, unlike the pairs of a text load. A packet load makes no callbacks.
TEST_F(BatchFiles, PacketFileSendsOnePacketPerHeader)
{
    std::string file;
    std::vector<sim::Bytes> plus;
    for (uint32_t n = 1; n <= 11; ++n) plus.push_back(Convert(207, PluLine(n)));
    AppendPacket(file, Command("PLU,WRITE"), {plus.begin(), plus.begin() + 8});
    AppendPacket(file, Command("PLU,WRITE"), {plus.begin() + 8, plus.end()});
    ASSERT_EQ(LoadBinFile(files.Write("plu.pkt", file).c_str(), handle, 6, 0), 0);
    const auto packets = scale->ReceivedPackets();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(PacketCount(packets[0]), 8);
    EXPECT_EQ(PacketCount(packets[1]), 3);
    // PLU numbers start at 1 and the vector at 0, so record 11 is plus[10].
    EXPECT_EQ(scale->Records(207).at(11), plus[10]);
    EXPECT_TRUE(CallbackLog::Calls().empty());
}

// Each file is one complete packet plus a broken tail. The complete packet must still be sent, the
// tail must add nothing, and the load still reports 0.
TEST_F(BatchFiles, PacketFileDropsIncompleteTails)
{
    const sim::Bytes tare = Convert(215, "4,40");
    struct TailCase {
        const char* name;
        std::string tail;
    };
    std::string headerOnly;
    AppendPacket(headerOnly, Command("Tare,WRITE"), {});
    std::string partial = headerOnly + std::string(5, '\x01');
    const std::vector<TailCase> cases = {
        {"a header and no record", headerOnly},
        {"a header and part of a record", partial},
        {"part of a header", headerOnly.substr(0, 5)},
    };
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.name);
        scale->ClearReceived();
        std::string file;
        AppendPacket(file, Command("Tare,WRITE"), {tare});
        ASSERT_EQ(LoadBinFile(files.Write("tail.pkt", file + c.tail).c_str(), handle, 6, 0), 0);
        const auto packets = scale->ReceivedPackets();
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(PacketCount(packets[0]), 1);
    }
}

// An empty file is a successful load of nothing. The third argument selects the kind: with 102 or
// 0 in place of 6, a file holding a valid packet is left unsent and the result is also 0.
TEST_F(BatchFiles, EmptyPacketFileOrOtherKindSendsNothing)
{
    std::string file;
    AppendPacket(file, Command("Tare,WRITE"), {Convert(215, "4,40")});
    EXPECT_EQ(LoadBinFile(files.Write("empty.pkt", "").c_str(), handle, 6, 0), 0);
    EXPECT_EQ(LoadBinFile(files.Write("tare.pkt", file).c_str(), handle, 102, 0), 0);
    EXPECT_EQ(LoadBinFile(files.Path("tare.pkt").c_str(), handle, 0, 0), 0);
    EXPECT_TRUE(scale->ReceivedPackets().empty());
}

// Runs call on a thread of its own: its result when it returns within ms,
// else nullopt once unblock (which must make it return: a writer for a
// FIFO, a file cut short) has let it end. A call that nothing can end would
// hang the program, which then stops instead.
std::optional<int> ReturnsWithin(int ms, const std::function<int()>& call, const std::function<void()>& unblock)
{
    std::packaged_task<int()> task(call);
    // The future must be taken before the task is moved into the thread, as the moved-from task no
    // longer owns the result.
    std::future<int> result = task.get_future();
    std::thread worker(std::move(task));
    if (result.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready) {
        // The thread is joined on every path that returns, because call may refer to locals of the
        // test that end soon after.
        worker.join();
        return result.get();
    }
    if (unblock) unblock();
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        std::fprintf(stderr, "a load did not return and could not be ended: stopping the test program\n");
        // _Exit does not flush streams, so the message has to be flushed first. A normal return is
        // impossible here: joining would hang, and destroying a running std::thread that was not
        // joined terminates the program.
        std::fflush(stderr);
        std::_Exit(1);
    }
    worker.join();
    return std::nullopt;
}

// Clears the line's active flag from another thread once ready() holds (it
// is asked every 2 ms, for at most 10 seconds) and a pause has passed.
class Deactivator {
public:
    Deactivator(int line, std::function<bool()> ready, int pauseMs)
        : thread_([this, line, ready = std::move(ready), pauseMs] {
              const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
              // After 10 seconds without ready() the loop gives up, yet the flag is still cleared,
              // so a load that never reaches the expected state is ended as well.
              while (!ready() && std::chrono::steady_clock::now() < end)
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
              Set_Active(line, false);
          })
    {
    }
    // Waiting here means that when the enclosing block ends, Set_Active has been called and
    // ready(), which captures test locals by reference, is no longer in use.
    ~Deactivator() { thread_.join(); }

private:
    std::thread thread_;
};

// Crosses each path with each loader. The loads run through ReturnsWithin because opening a FIFO
// or reading a device could block for good; the required result is -1 with no packet and no
// callback.
TEST_F(BatchFiles, WhatIsNotARegularFileIsRefusedAtOnce)
{
    struct PathCase {
        const char* name;
        std::string path;
        std::function<void()> unblock;  // ends a load that waits on the path
    };
    std::vector<PathCase> paths = {{"directory", files.Path("folder"), {}}};
    std::filesystem::create_directory(paths[0].path);
#ifndef _WIN32
    const std::string fifo = files.Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A writer that opens and closes at once gives a waiting reader its end.
    paths.push_back({"FIFO without a writer", fifo, [fifo] {
                         // With O_NONBLOCK the open fails at once when no reader is waiting,
                         // rather than blocking the test in turn, which is why the descriptor is
                         // checked before the close.
                         const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                         if (fd >= 0) close(fd);
                     }});
    // Reads that never end: nothing but the fix can stop them, so these come last.
    paths.push_back({"/dev/zero", "/dev/zero", {}});
    paths.push_back({"/dev/urandom", "/dev/urandom", {}});
#endif
    struct Loader {
        const char* name;
        std::function<int(const char*)> load;
    };
    const int line = handle;
    const std::vector<Loader> loaders = {
        {"LoadTxtFile, every line data", [line](const char* p) { return LoadTxtFile(p, line, 0, 0); }},
        {"LoadTxtFile, section header", [line](const char* p) { return LoadTxtFile(p, line, 0, 4); }},
        {"LoadBinFile", [line](const char* p) { return LoadBinFile(p, line, 6, 0); }},
        {"ProcFile, packets", [line](const char* p) { return ProcFile(p, line, 6, 0); }},
        {"ProcFile, text", [line](const char* p) { return ProcFile(p, line, 0, 1); }},
    };
    for (const PathCase& path : paths) {
        for (const Loader& loader : loaders) {
            SCOPED_TRACE(std::string(path.name) + ", " + loader.name);
            const auto result = ReturnsWithin(2000, [&] { return loader.load(path.path.c_str()); }, path.unblock);
            ASSERT_TRUE(result.has_value()) << "still waiting after 2 seconds";
            EXPECT_EQ(*result, -1);
            EXPECT_TRUE(scale->ReceivedPackets().empty());
            EXPECT_TRUE(CallbackLog::Calls().empty());
        }
    }
}

// A text load that reaches a long run of zero bytes (a sparse file: lines of
// nothing but zeros, each skipped) still ends when another thread clears the
// line's active flag.
TEST_F(BatchFiles, SetActiveFromAnotherThreadEndsALongTextLoad)
{
    const std::string path =
        files.Write("long.txt", "[KQ_STAND_FIRE,Tare,WRITE,0,0,0,0]\n1,10\n2,20\n3,30\n");
    // Sparse zero bytes past the records: far more than the load could read
    // in the time allowed. Wine's files stop short of 64 GiB.
#ifdef _WIN32
    std::filesystem::resize_file(path, uintmax_t{4} << 30);
#else
    std::filesystem::resize_file(path, uintmax_t{64} << 30);
#endif
    std::optional<int> result;
    {
        // Waiting for the third tare and then 100 ms more puts the load inside the run of zeros,
        // so the flag is cleared while lines are being skipped and not between two exchanges.
        Deactivator stop(handle, [&] { return scale->Records(215).size() == 3; }, 100);
        // If the load ignores the flag, cutting the file to zero length lets its next read meet
        // the end of the file, and the test fails without hanging.
        result = ReturnsWithin(4000, [&] { return LoadTxtFile(path.c_str(), handle, 0, 4); },
                               [&] { std::filesystem::resize_file(path, 0); });
    }
    ASSERT_TRUE(result.has_value()) << "the load went on reading after Set_Active";
    EXPECT_EQ(*result, -1);
    EXPECT_EQ(scale->Records(215).size(), 3u);
    EXPECT_EQ(CallbackLog::ProgressTexts(), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(BatchFiles, SetActiveFromAnotherThreadEndsAPacketLoad)
{
    // Long enough that the load is still running when the flag is cleared after about 20 packets.
    // The numbers up to 20000 are all distinct tare keys.
    constexpr int kPackets = 20000;
    std::string file;
    for (int n = 1; n <= kPackets; ++n)
        AppendPacket(file, Command("Tare,WRITE"), {Convert(215, std::to_string(n) + ",10")});
    const std::string path = files.Write("long.pkt", file);
    scale->SetRecording(false);
    const int before = scale->RequestCount();  // the probe's
    std::optional<int> result;
    {
        Deactivator stop(handle, [&] { return scale->RequestCount() >= before + 20; }, 0);
        // No unblock function is needed, because the file is finite and the load would end by
        // itself.
        result = ReturnsWithin(20000, [&] { return LoadBinFile(path.c_str(), handle, 6, 0); }, {});
    }
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, -1);
    // Stopped after the packet in flight, not at the end of the file.
    EXPECT_LT(scale->RequestCount() - before, kPackets / 2);
    EXPECT_GE(scale->Records(215).size(), 20u);
}

// ProcFile fills the record type table itself: no probe before it.
class ProcFileTest : public ScaleTest {
protected:
    TempDir files;
};

TEST_F(ProcFileTest, FillsTheTableAndLoadsEitherKind)
{
    // This fixture does not start the scale by itself, so the test has to do it before the first
    // load.
    StartScale();
    std::string packet;
    AppendPacket(packet, Command("Tare,WRITE"), {Convert(215, "1,10")});
    const std::string pkt = files.Write("tare.pkt", packet);
    const std::string txt = files.Write("tare.txt", "[KQ_STAND_FIRE,Tare,WRITE,0,0,0,0]\n2,20\n");

    EXPECT_EQ(ProcFile(pkt.c_str(), handle, 6, 0), 0);
    EXPECT_EQ(Keys(scale->Records(215)), (std::vector<uint32_t>{1}));
    // The second load adds to the first, so tare 1 must still be there. Scale type 3 gives a
    // control word of 48, with the write operation 0 in its low four bits.
    EXPECT_EQ(ProcFile(txt.c_str(), handle, 3, 4), 0);
    EXPECT_EQ(Keys(scale->Records(215)), (std::vector<uint32_t>{1, 2}));
    // The third argument is the scale type of a text load.
    EXPECT_EQ(PacketCtrl(scale->ReceivedPackets().back()), 3 << 4);
}

}  // namespace
}  // namespace scalelink::test
