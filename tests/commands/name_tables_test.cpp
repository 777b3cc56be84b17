/*
 * Pins down the lookups that translate type and operation names to codes, codes back to names, and
 * names or codes to report properties. Names must match in full, with only ASCII case ignored, and
 * a failed lookup gives -1, a null pointer or 0 depending on the function. Two names share code
 * 283, so a lookup by code can return just one of them, while a lookup by name keeps them apart.
 */
#include "protocol/name_tables.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace scalelink;

TEST(NameTables, TypeCodeByNameMatchesWholeNameIgnoringAsciiCase)
{
    struct Case {
        const char* name;
        int code;
    } cases[] = {
        {"PLU", 207},           {"plu", 207},
        {"pLu LaBeL", 208},     {"Default Label", 243},
        {"Special Offer Price", 224}, {"BRAM", 802},
        {"Non-PLU Report", 283}, {"plu total report", 283},
        {"Plu Sale Report", 282}, {"CHECKOUT REPORT", 288},
        {"Year-Time Report", 295},
        // Not trimmed, not a prefix, no missing blank restored.
        {"PLU ", -1},           {" PLU", -1},
        {"PL", -1},             {"PLUS", -1},
        {"Checkout  Report", -1}, {"CheckOut_Report", -1},
        {"", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(TypeCodeByName(c.name), c.code) << '"' << c.name << '"';
}

TEST(NameTables, NonAsciiBytesCompareExactly)
{
    // Only A-Z fold; a byte such as 0xC4 is not the "same letter" as 0xE4.
    EXPECT_EQ(TypeCodeByName("PLU\xC4"), -1);
    // 0xC5 is the letter E with its high bit set, so a comparison that dropped that bit would
    // wrongly find WRITE.
    EXPECT_EQ(OperationCodeByName("WRIT\xC5"), -1);
    // The explicit length 4 keeps the zero byte in the string; a comparison that stopped at it
    // would find PLU.
    EXPECT_EQ(TypeCodeByName(std::string("PLU\0", 4)), -1);
}

TEST(NameTables, OperationCodeByName)
{
    const char* names[] = {"WRITE", "DELETE", "READ", "READ GE", "READ LE", "READ G", "READ L", "READ ALL",
                           "DELETE ALL"};
    // The position in the array is the expected code, so the order of names must stay as it is.
    for (int code = 0; code < 9; ++code) EXPECT_EQ(OperationCodeByName(names[code]), code) << names[code];
    EXPECT_EQ(OperationCodeByName("read ge"), 3);
    EXPECT_EQ(OperationCodeByName("Delete All"), 8);
    EXPECT_EQ(OperationCodeByName("READ  GE"), -1);
    EXPECT_EQ(OperationCodeByName("READGE"), -1);
    EXPECT_EQ(OperationCodeByName("WRITE "), -1);
    EXPECT_EQ(OperationCodeByName(""), -1);
}

TEST(NameTables, ReportColumnsByName)
{
    // PLU Total Report and Non-PLU Report have the same type code and differ here in their first
    // index, 1 against 2. An unknown name gives the same zeros as a type that is not a report.
    struct Case {
        const char* name;
        int flag, count, first, single;
    } cases[] = {
        {"PLU", 0, 0, 0, 0},
        {"Special Offer Price", 0, 0, 0, 0},
        {"PLU Total Report", 1, 1, 1, 0},
        {"non-plu report", 1, 1, 2, 0},
        {"Discount Report", 1, 5, 1, 0},
        {"Plu Sale Report", 1, 1, 1, 1},
        {"Cancel Report", 1, 4, 1, 0},
        {"CheckOut Report", 1, 1, 1, 0},
        {"Month-Time Report", 1, 1, 1, 1},
        {"No Such Report", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReportFlagByName(c.name), c.flag);
        EXPECT_EQ(ReportIndexCountByName(c.name), c.count);
        EXPECT_EQ(FirstReportIndexByName(c.name), c.first);
        EXPECT_EQ(SingleStepByName(c.name), c.single);
    }
}

TEST(NameTables, LookupsByCodeTakeTheFirstEntry)
{
    // Code 283 also belongs to Non-PLU Report; the entry that comes first in the table wins.
    EXPECT_STREQ(TypeNameByCode(283), "PLU Total Report");
    EXPECT_STREQ(TypeNameByCode(207), "PLU");
    EXPECT_STREQ(TypeNameByCode(243), "Default Label");
    EXPECT_EQ(TypeNameByCode(238), nullptr);  // the probe's type has no name
    EXPECT_EQ(TypeNameByCode(0), nullptr);

    EXPECT_EQ(ReportFlagByCode(207), 0);
    EXPECT_EQ(ReportFlagByCode(802), 0);
    EXPECT_EQ(ReportFlagByCode(283), 1);
    EXPECT_EQ(ReportFlagByCode(295), 1);
    // An unlisted code gives 0, even when it lies between report codes such as 288 and 295.
    EXPECT_EQ(ReportFlagByCode(289), 0);
    EXPECT_EQ(ReportFlagByCode(-1), 0);
}

}  // namespace
