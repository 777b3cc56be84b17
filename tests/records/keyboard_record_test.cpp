// Keyboard config record: header, option word and the generated key table.
#include "master_record_helpers.h"
#include "support/hex.h"

namespace scalelink::test {
namespace {

constexpr size_t kTable = 40;

std::vector<uint16_t> KeyTable(const std::vector<unsigned char>& bin)
{
    std::vector<uint16_t> keys;
    for (size_t i = 0; i < 112; ++i)
        keys.push_back(static_cast<uint16_t>(bin[kTable + 2 * i] | (bin[kTable + 2 * i + 1] << 8)));
    while (!keys.empty() && keys.back() == 0) keys.pop_back();
    return keys;
}

std::vector<uint16_t> Range(uint16_t first, uint16_t last)
{
    std::vector<uint16_t> v;
    if (first <= last)
        for (uint32_t k = first; k <= last; ++k) v.push_back(static_cast<uint16_t>(k));
    else
        for (uint32_t k = first; k >= last; --k) v.push_back(static_cast<uint16_t>(k));
    return v;
}

std::vector<uint16_t> Concat(std::initializer_list<std::vector<uint16_t>> parts)
{
    std::vector<uint16_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(KeyboardRecord, KeyTables)
{
    struct Case {
        const char* line;
        std::vector<uint16_t> keys;
        const char* printed;
    };
    const Case cases[] = {
        {"0", Range(1537, 1594), "5,0,0,0,0,0,0,0,0,0"},
        {"0,2,5,1", Concat({Range(1537, 1560), {1029, 1562, 1563, 2050}, Range(1564, 1587), {1029, 1589, 1590, 2051}}),
         "5,2,5,1,0,0,0,0,0,0"},
        {"0,4,9,0", Concat({Range(1537, 1561), Range(2052, 2050), Range(1562, 1586), Range(2053, 2051)}),
         "5,4,0,0,0,0,0,0,0,0"},
        {"0,1,0,1",
         Concat({Range(1537, 1560), {1024}, Range(1562, 1564), Range(1565, 1588), {1024}, Range(1590, 1592)}),
         "5,1,0,1,0,0,0,0,0,0"},
        // 40 without a special key: 63 entries a pass, the table stops at 112.
        {"0,40", Concat({Range(1537, 1560), Range(2088, 2050), Range(1561, 1584), Range(2089, 2065)}),
         "5,40,0,0,0,0,0,0,0,0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto bin = ToRecord(StrToBinKeyConfig, 265, c.line);
        EXPECT_EQ(KeyTable(bin), c.keys);
        EXPECT_EQ(bin[264], 0);
        EXPECT_EQ(ToLine(BinToStrKeyConfig, bin), std::string(c.printed) + "\r\n");
    }
}

TEST(KeyboardRecord, HeaderAndOptions)
{
    // Position 0 is ignored; options keep their lowest bit.
    auto bin = ToRecord(StrToBinKeyConfig, 265, "7,2,5,1,1,0,3,0,1,1");
    EXPECT_EQ(ToHex(bin.data(), 3), "05 20 02");
    EXPECT_EQ(ToHex(bin.data() + 3, 35), ToHex(std::vector<unsigned char>(35, 0)));
    // Options 1, 3, 5, 6 at bits 0, 4, 7, 9, with bits 2, 3, 5 and 8 always set.
    EXPECT_EQ(bin[38] | (bin[39] << 8), 0x001 | 0x010 | 0x080 | 0x200 | 0x004 | 0x008 | 0x020 | 0x100);
    EXPECT_EQ(ToLine(BinToStrKeyConfig, bin), "5,2,5,1,1,0,1,0,1,1\r\n");

    bin = ToRecord(StrToBinKeyConfig, 265, "0,0,0,0,1,1,1,1,1,1");
    EXPECT_EQ(ToHex(bin.data(), 2), "05 22");
    EXPECT_EQ(ToHex(bin.data() + 38, 2), "FF 03");

    // A split value above 34 wraps the row length to 8 bits.
    bin = ToRecord(StrToBinKeyConfig, 265, "0,40");
    EXPECT_EQ(bin[1], static_cast<unsigned char>(34 - 40));
}

// The largest split value with a special key: one pass alone overfills the
// table, and nothing is written past it.
TEST(KeyboardRecord, LargestSplitStopsAtTheTableEnd)
{
    const auto bin = ToRecord(StrToBinKeyConfig, 265, "0,255,7,1");
    const auto keys = KeyTable(bin);
    ASSERT_EQ(keys.size(), 112u);
    EXPECT_EQ(keys[24], 1024 + 7);
    EXPECT_EQ(keys[25], 2048 + 255);
    EXPECT_EQ(keys[111], 2048 + 255 - 86);
    EXPECT_EQ(bin[264], 0);
    EXPECT_EQ(ToLine(BinToStrKeyConfig, bin), "5,255,7,1,0,0,0,0,0,0\r\n");
}

}  // namespace
}  // namespace scalelink::test
