// Master data through the simulated scale and back: for every master-data
// type, text lines are written, read back over their key range, deleted over
// the same range, and the scale's table is found empty.
#include "records/byte_order.h"
#include "support/scale_fixture.h"

#include "records/master_record_helpers.h"

#include <map>
#include <string>
#include <vector>

namespace scalelink::test {
namespace {

// The typical PLU line; positions 7 and 8 hold different values so that
// their exchange on the way back shows.
constexpr const char* kPluLine = "21,2000021,1,2.50,0,3,4,7,8,1.5,0,2,0,APPLES,GREEN APPLES,1.25,0,0,0,0,0,0,0,0";

struct RoundTrip {
    const char* name;
    int typeCode;
    size_t size;
    StrToBinFn toBin;
    BinToStrFn toText;
    std::string line;
    std::string printed;  // empty: what the converter prints for the line
};

void PrintTo(const RoundTrip& t, std::ostream* os) { *os << t.name; }

std::vector<RoundTrip> RoundTrips()
{
    std::vector<RoundTrip> trips = {{"Plu", 207, 424, StrToBinPlu, BinToStrPlu, kPluLine, ""}};
    for (const MasterType& t : MasterTypes())
        trips.push_back({t.name, t.typeCode, t.size, t.toBin, t.toText, t.line, t.printed});
    return trips;
}

// text with its field 0 replaced by key.
std::string WithKey(const std::string& text, uint32_t key)
{
    return std::to_string(key) + text.substr(text.find(','));
}

std::vector<std::string> Fields(const std::string& text)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
        fields.push_back(text.substr(start, comma - start));
    fields.push_back(text.substr(start));
    return fields;
}

class MasterRoundTrip : public ProbedScaleTest, public ::testing::WithParamInterface<RoundTrip> {
protected:
    // operation: 0 WRITE, 1 DELETE, 3 READ GE.
    int Run(uint16_t operation, const std::string& text)
    {
        CMDHEADER header = Command("PLU,WRITE");
        header.wType = static_cast<uint16_t>(GetParam().typeCode);
        header.wCtrl = operation;
        return ProcStrStream(&header, text.c_str(), static_cast<int>(text.size()), bin.data(),
                             static_cast<int>(bin.size()), out.data(), static_cast<int>(out.size()), handle, 0, "\t",
                             ",");
    }

    std::vector<std::string> Delivered() const
    {
        std::vector<std::string> texts;
        for (const CallbackCall& r : CallbackLog::Records()) texts.push_back(r.text);
        return texts;
    }

    std::vector<unsigned char> bin = std::vector<unsigned char>(4096);
    std::vector<char> out = std::vector<char>(8192);
};

TEST_P(MasterRoundTrip, WriteReadBackDeleteOverTheRange)
{
    const RoundTrip& t = GetParam();
    const uint32_t first = static_cast<uint32_t>(std::stoul(t.line));
    // A gap between the last two keys makes the read step over a missing key.
    // The run message has no key and the keyboard config is always keyed 5
    // (its header byte): the scale keeps one of each.
    std::vector<uint32_t> keys = {first, first + 1, first + 3};
    if (t.typeCode == 213 || t.typeCode == 233) keys = {first};
    const uint8_t keyWidth = sim::FindType(static_cast<uint16_t>(t.typeCode))->keyWidth;

    std::string text;
    std::map<uint32_t, std::vector<unsigned char>> records;
    std::vector<std::string> printed;
    for (uint32_t key : keys) {
        const std::string line = WithKey(t.line, key);
        text += (text.empty() ? "" : "\t") + line;
        records[key] = ToRecord(t.toBin, t.size, line);
        printed.push_back(t.printed.empty() ? ToLine(t.toText, records[key]) : WithKey(t.printed, key));
    }
    ASSERT_EQ(Run(0, text), 0);
    const std::map<uint32_t, sim::Bytes> stored = scale->Records(static_cast<uint16_t>(t.typeCode));
    ASSERT_EQ(stored.size(), keys.size());
    for (uint32_t key : keys) {
        // The scale keys a record by its first keyWidth bytes.
        const uint32_t storedKey = keyWidth == 0 ? 0 : key;
        ASSERT_EQ(stored.count(storedKey), 1u) << "key " << key;
        EXPECT_EQ(stored.at(storedKey), records[key]) << "key " << key;
    }

    // The run message's loop counts keys from 0 and ends at its lower key,
    // so its range is 0 to 0: one exchange.
    const std::string range =
        t.typeCode == 213 ? std::string("0,0") : std::to_string(first) + "," + std::to_string(keys.back());
    CallbackLog::Clear();
    EXPECT_EQ(Run(3, range), static_cast<int>(printed.back().size()));
    EXPECT_EQ(Delivered(), printed);
    if (t.typeCode == 207) {
        // The PLU's positions 7 and 8 come back exchanged.
        const std::vector<std::string> written = Fields(t.line);
        const std::vector<std::string> read = Fields(Delivered().at(0));
        EXPECT_EQ(read.at(7), written.at(8));
        EXPECT_EQ(read.at(8), written.at(7));
    }

    CallbackLog::Clear();
    EXPECT_EQ(Run(1, range), static_cast<int>(printed.back().size()));
    EXPECT_EQ(Delivered(), printed);
    EXPECT_TRUE(scale->Records(static_cast<uint16_t>(t.typeCode)).empty());
}

INSTANTIATE_TEST_SUITE_P(EveryType, MasterRoundTrip, ::testing::ValuesIn(RoundTrips()),
                         [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace scalelink::test
