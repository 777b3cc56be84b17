// The command processors read their text argument within its length: at
// most textLen bytes, stopping earlier at a zero byte. Texts here end flush
// against an inaccessible page with no zero byte, so a read past textLen
// faults; others carry more bytes than textLen says.
#include "records/byte_order.h"
#include "reports/report_fixture.h"
#include "support/scale_fixture.h"

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace scalelink::test {
namespace {

// Runs each text processor against a simulated scale and judges how much text it read by the keys
// in the packets the scale received, not by the reply text. A table of cases names the processor,
// the command, the text, the length passed and the keys expected. The fixture stores the PLU
// records first; the test then clears the packet log, makes one call and compares the keys for
// each case.
enum class Export { kStream, kMemoryBlocks, kReport };
// Kept apart from other negative lengths, because a case passes -5 through to the processor
// unchanged.
constexpr int kWhole = std::numeric_limits<int>::min();  // textLen: the text's own length

struct Case {
    const char* name;
    Export call;
    const char* command;
    std::string text;
    int textLen;
    bool guarded;  // the text ends at an inaccessible page, without a zero byte
    size_t keyAt;  // offset of the asked key or number in each request record
    std::vector<uint32_t> asked;
};

std::string PluLine(uint32_t number)
{
    return std::to_string(number) + ",2000" + std::to_string(number) + ",0,2.50,0,0,0,0,0,0,0,0,0,A";
}

// The base set-up has to run before the scale is started, and the records need the running scale.
// Six records are stored so that reading "1,3999" past its three bytes would also ask for 4, 5 and
// 6.
class TextLength : public ScaleTest {
protected:
    void SetUp() override
    {
        ScaleTest::SetUp();
        StartProbedScale({.memorySize = 2 * 512});
        for (uint32_t n = 1; n <= 6; ++n) {
            const std::string line = PluLine(n);
            std::vector<unsigned char> record(424);
            ASSERT_EQ(StrToBinPlu(line.c_str(), static_cast<uint32_t>(line.size()), record.data(), 424, ","), 424);
            scale->PutRecord(207, record);
        }
    }

    int Call(const Case& c, const char* text, int textLen)
    {
        const CMDHEADER header = Command(c.command);
        const int binLen = static_cast<int>(bin.size()), outLen = static_cast<int>(out.size());
        switch (c.call) {
        case Export::kStream:
            return ProcStrStream(&header, text, textLen, bin.data(), binLen, out.data(), outLen, handle, 0, "\t", ",");
        case Export::kMemoryBlocks:
            return ProcStrStream_BRAM(&header, text, textLen, bin.data(), binLen, out.data(), outLen, handle, 0, "\t",
                                      ",");
        case Export::kReport:
            return ProcStrStream_Report(&header, "PLU Total Report", text, textLen, bin.data(), binLen, out.data(),
                                        outLen, handle, 0, "\t", ",");
        }
        // Reached by no enumerator; the negative value would fail the test's check on the result.
        return -1000;
    }

    // Keys in order of arrival, one per packet. Records start 15 bytes into a packet, so each
    // packet must hold at least 19 + at bytes.
    std::vector<uint32_t> Asked(size_t at) const
    {
        std::vector<uint32_t> keys;
        for (const sim::Bytes& p : scale->ReceivedPackets()) keys.push_back(LoadU32(p.data() + 15 + at));
        return keys;
    }

    std::vector<unsigned char> bin = std::vector<unsigned char>(4096);
    std::vector<char> out = std::vector<char>(8192);
};

TEST_F(TextLength, EachProcessorReadsOnlyWithinTheLengthGiven)
{
    const uint32_t block = sim::kMemoryBase;
    // The unguarded texts change meaning if read too far: length 1 cuts "12,0,0,3" to 1 instead of
    // 12, and "1024,0,0,0,0" to 1, whose second request is 1 + 512 = 513. The negative length
    // needs the zero byte, so it can't be guarded.
    const Case cases[] = {
        {"ranged read", Export::kStream, "PLU,READ GE", "1,3", kWhole, true, 0, {1, 2, 3}},
        {"ranged read, text longer than its length", Export::kStream, "PLU,READ GE", "1,3999", 3, false, 0,
         {1, 2, 3}},
        {"ranged read, negative length: up to the zero byte", Export::kStream, "PLU,READ GE", "1,3", -5, false, 0,
         {1, 2, 3}},
        {"write", Export::kStream, "PLU,WRITE", PluLine(42), kWhole, true, 0, {42}},
        {"delete all", Export::kStream, "PLU,DELETE ALL", "PLU,DELETE ALL,7,9", kWhole, true, 0, {7}},
        {"memory block read", Export::kMemoryBlocks, "BRAM,READ", "4194304,0,0,0,0", kWhole, true, 0,
         {block, block + 512, block + 1024}},
        {"memory block write, handed on by the text stream", Export::kStream, "BRAM,WRITE", "4194816,0,0,0,0",
         kWhole, true, 0, {block, block + 1024}},
        {"memory block read, text longer than its length", Export::kMemoryBlocks, "BRAM,READ", "1024,0,0,0,0", 1,
         false, 0, {block, 513}},
        {"report read", Export::kReport, "PLU Total Report,READ", "12,0,0,3", kWhole, true, 2, {12}},
        {"report read, text longer than its length", Export::kReport, "PLU Total Report,READ", "12,0,0,3", 1, false,
         2, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, packets from set-up or an earlier case would count as this case's keys.
        scale->ClearReceived();
        const int length = c.textLen == kWhole ? static_cast<int>(c.text.size()) : c.textLen;
        // Declared outside the branch so that the pages stay mapped during the call.
        std::unique_ptr<GuardedBytes> guarded;
        const char* text = c.text.c_str();
        if (c.guarded) {
            guarded = std::make_unique<GuardedBytes>(std::vector<unsigned char>(c.text.begin(), c.text.end()));
            text = reinterpret_cast<const char*>(guarded->Data());
        }
        const int result = Call(c, text, length);
        EXPECT_GE(result, 0);
        // Compares order and number too, so an extra or repeated request fails.
        EXPECT_EQ(Asked(c.keyAt), c.asked);
    }
}

}  // namespace
}  // namespace scalelink::test
