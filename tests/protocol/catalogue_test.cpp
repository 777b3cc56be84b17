// The catalogue of record types: its lookups, and that the layouts it
// publishes say the truth about the converters: a field's positions, range,
// decimals and capacity are exactly what the StrToBin and BinToStr of its
// type do with it.
#include "protocol/catalogue.h"

#include "protocol/name_tables.h"
#include "records/number_text.h"
#include "records/token_list.h"
#include "records/report_prefix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scalelink {
namespace {

using catalogue::FieldInfo;
using catalogue::TypeInfo;
using catalogue::TypeKind;
using records::Fill;
using records::Print;

TEST(Catalogue, FindTypeByName)
{
    struct Case {
        const char* name;
        int code;  // 0: none
    } const cases[] = {
        {"PLU", 207},          {"plu", 207},           {"Extra Text", 209},      {"extra-text", 209},
        {"EXTRA_TEXT", 209},   {"Day-Time Report", 293}, {"day time report", 293}, {"Non-PLU Report", 283},
        {"non_plu_report", 283}, {"283", 283},         {"802", 802},             {"0207", 207},
        {"238", 0},            {"", 0},                {"PLU ", 0},              {"Extra  Text", 0},
        {"-207", 0},           {"99999999999", 0},     {"Sales Report", 0},
    };
    for (const Case& c : cases) {
        const TypeInfo* t = catalogue::FindTypeByName(c.name);
        EXPECT_EQ(t != nullptr ? t->code : 0, c.code) << '"' << c.name << '"';
    }
}

// The vocabulary of the command text is the catalogue's: every name finds
// its type by the library's exact rule, and the kinds agree with the report
// flag.
TEST(Catalogue, NamesAgreeWithTheVocabulary)
{
    size_t aliases = 0;
    for (const TypeInfo& t : catalogue::Types()) aliases += t.alias.empty() ? 0 : 1;
    ASSERT_EQ(catalogue::Names().size(), catalogue::Types().size() + aliases);
    for (const catalogue::TypeName& n : catalogue::Names()) {
        SCOPED_TRACE(std::string(n.name));
        EXPECT_EQ(TypeCodeByName(n.name), n.type->code);
        EXPECT_EQ(ReportFlagByName(n.name), n.type->kind == TypeKind::Report ? 1 : 0);
        EXPECT_EQ(FirstReportIndexByName(n.name), n.report.firstIndex);
        EXPECT_EQ(catalogue::FindTypeByName(n.name), n.type);
    }
    // The memory block is the one type of its kind: ProcStrStream_BRAM serves it alone.
    for (const TypeInfo& t : catalogue::Types())
        EXPECT_EQ(t.kind == TypeKind::Memory, t.code == 802) << t.code;
}

// ---- Layouts against the converters ------------------------------------------

// Fields whose text goes into the record and comes back printed unchanged by
// a plain rule: their range and capacity can be checked from outside.
bool RoundTrips(const FieldInfo& f)
{
    if (f.textIn < 0 || f.textOut < 0) return false;
    switch (f.fill) {
    case Fill::Integer:
        return f.print == Print::Integer;
    case Fill::Hundredths:
    case Fill::Scaled:
        return f.print == Print::Scaled && f.places == f.decimals;
    case Fill::Text:
    case Fill::TextBreaks:
    case Fill::Bytes:
    case Fill::Digits:
        return true;
    default:
        return false;
    }
}

std::string Decimal(int64_t units, int decimals)
{
    char buf[kNumberTextMax];
    uint32_t divisor = 1;
    for (int i = 0; i < decimals; ++i) divisor *= 10;
    return std::string(buf, FormatScaled(buf, units, divisor, decimals));
}

// The text of a value as written in a line: units of 10^-decimals for a
// decimal, characters for a text or code.
std::string TextOf(const FieldInfo& f, int64_t value)
{
    switch (f.kind) {
    case catalogue::FieldKind::Decimal:
        return Decimal(value, f.decimals);
    case catalogue::FieldKind::Text:
        return std::string(static_cast<size_t>(value), 'T');
    case catalogue::FieldKind::Code:
        return value == 0 ? "0" : std::string(static_cast<size_t>(value), '9');
    default:
        return std::to_string(value);
    }
}

// The field's printed text after the line holding text at its position went
// through StrToBin and BinToStr.
std::string RoundTrip(const TypeInfo& t, const FieldInfo& f, const std::string& text)
{
    std::vector<std::string> in(32, "0");
    in[static_cast<size_t>(f.textIn)] = text;
    std::string line;
    for (size_t i = 0; i < in.size(); ++i) line += (i ? "," : "") + in[i];
    std::vector<unsigned char> record(t.recordSize[0]);
    EXPECT_EQ(t.exchange.strToBin(line.data(), static_cast<uint32_t>(line.size()), record.data(),
                                  static_cast<uint32_t>(record.size()), ","),
              static_cast<int>(record.size()));
    std::vector<char> printed(4096);
    const int n = t.exchange.binToStr(record.data(), static_cast<uint32_t>(record.size()), printed.data(),
                                      static_cast<uint32_t>(printed.size()), ",", 0);
    EXPECT_GT(n, 0);
    std::string out(printed.data(), n > 0 ? static_cast<size_t>(n) : 0);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    const CTokenList fields(out, ",");
    return std::string(fields.Field(f.textOut));
}

// Every value at the ends of a field's range comes back at its printed
// position; the values just outside do not, so the range is the record's.
TEST(CatalogueLayouts, RangesAndCapacitiesHoldExactly)
{
    int checked = 0;
    for (const TypeInfo& t : catalogue::Types()) {
        if (t.kind != TypeKind::MasterData) continue;
        for (const FieldInfo& f : t.fields) {
            if (!RoundTrips(f)) continue;
            SCOPED_TRACE(std::string(t.name) + " " + std::string(f.name));
            ++checked;
            const bool counted = f.kind == catalogue::FieldKind::Text || f.kind == catalogue::FieldKind::Code;
            const int64_t low = counted ? (f.kind == catalogue::FieldKind::Code ? 0 : 1) : f.min;
            const int64_t high = counted ? f.maxChars : f.max;
            for (int64_t v : {low, high}) EXPECT_EQ(RoundTrip(t, f, TextOf(f, v)), TextOf(f, v));
            EXPECT_NE(RoundTrip(t, f, TextOf(f, high + 1)), TextOf(f, high + 1));
            if (!counted) {
                EXPECT_NE(RoundTrip(t, f, TextOf(f, low - 1)), TextOf(f, low - 1));
            }
        }
    }
    EXPECT_GE(checked, 60);
}

// A field's text position is where the converter reads it: a marker value at
// textIn shows at textOut and nowhere else among the printed fields.
TEST(CatalogueLayouts, PositionsInAndOut)
{
    for (const TypeInfo& t : catalogue::Types()) {
        if (t.kind != TypeKind::MasterData) continue;
        for (const FieldInfo& f : t.fields) {
            if (!RoundTrips(f) || f.kind != catalogue::FieldKind::Integer || f.max < 99) continue;
            SCOPED_TRACE(std::string(t.name) + " " + std::string(f.name));
            std::vector<std::string> in(32, "0");
            in[static_cast<size_t>(f.textIn)] = "97";
            std::string line;
            for (size_t i = 0; i < in.size(); ++i) line += (i ? "," : "") + in[i];
            std::vector<unsigned char> record(t.recordSize[0]);
            t.exchange.strToBin(line.data(), static_cast<uint32_t>(line.size()), record.data(),
                                static_cast<uint32_t>(record.size()), ",");
            std::vector<char> printed(4096);
            const int n = t.exchange.binToStr(record.data(), static_cast<uint32_t>(record.size()), printed.data(),
                                              static_cast<uint32_t>(printed.size()), ",", 0);
            ASSERT_GT(n, 0);
            const CTokenList fields(std::string_view(printed.data(), static_cast<size_t>(n)), ",");
            for (int i = 0; i < fields.Count(); ++i)
                EXPECT_EQ(fields.Field(i).substr(0, 2) == "97", i == f.textOut) << "printed field " << i;
        }
    }
}

// Report lines: each column the catalogue names holds what the reply holds
// at the field's offset. A reply of zeros with one marker field set shows
// the marker in that column of the first line.
TEST(CatalogueLayouts, ReportColumns)
{
    constexpr int kPrefixHandle = 4242;
    SetReportPrefix(kPrefixHandle, "1,5,1");
    for (const TypeInfo& t : catalogue::Types()) {
        if (t.kind != TypeKind::Report) continue;
        for (const FieldInfo& f : t.fields) {
            if (f.perLine || f.layoutAOnly || (f.print != Print::Integer && f.print != Print::Scaled)) continue;
            SCOPED_TRACE(std::to_string(t.code) + " " + std::string(f.name));
            std::vector<unsigned char> reply(t.recordSize[0]);
            // Item names for the cancel and discount lines and an amount in
            // every hour, so that every type prints a line.
            reply[12] = 'Y';
            reply[64] = 'X';
            if (t.code == 286 || t.code == 287)
                for (size_t hour = 0; hour < 24; ++hour) reply[52 + hour * 28 + 24] = 1;
            reply[f.offset] = 42;
            std::vector<char> text(65536);
            const int n = t.exchange.binToStr(reply.data(), 0, text.data(), static_cast<uint32_t>(text.size()), ",",
                                              kPrefixHandle);
            ASSERT_GT(n, 0);
            const std::string_view first(text.data(), std::string_view(text.data(), static_cast<size_t>(n)).find('\r'));
            const CTokenList columns(first, ",");
            const std::string expected = f.print == Print::Scaled ? Decimal(42, f.places) : "42";
            EXPECT_EQ(columns.Field(f.textOut), expected) << first;
        }
    }
}

}  // namespace
}  // namespace scalelink
