// Shared helpers for the master-data converter tests and benchmarks: the
// converter signatures, one typical line per record type, and calls that
// return the record or the printed line.
#pragma once

#include <scalelink/scalelink.h>

#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace scalelink::test {

using StrToBinFn = int(SCALELINK_CALL*)(const char*, uint32_t, unsigned char*, uint32_t, const char*);
using BinToStrFn = int(SCALELINK_CALL*)(const unsigned char*, uint32_t, char*, uint32_t, const char*, int);

struct MasterType {
    const char* name;
    int typeCode;
    size_t size;
    StrToBinFn toBin;
    BinToStrFn toText;
    const char* line;     // a typical line, comma-delimited
    const char* printed;  // what the record of that line prints, line end included
};

// Test names show the type's name rather than the bytes of the entry.
inline void PrintTo(const MasterType& t, std::ostream* os)
{
    *os << t.name;
}

// One typical line per master-data type handled in src/records/ (the PLU has
// its own tests). Where the printed line differs from the line, the record's
// own rules make it so.
inline const std::vector<MasterType>& MasterTypes()
{
    static const std::vector<MasterType> types = {
        {"Barcode", 214, 43, StrToBinEan, BinToStrEan, "12,EAN13,2000000000000,1,2,3,-4,5,6",
         "12,EAN13,2000000000000,1,2,3,-4,5,6\r\n"},
        {"LabelFormat", 208, 20, StrToBinLblFmt, BinToStrLblFmt, "3,1,-2,3,4,5,6,7,8,9,10,4,0,1",
         "3,1,-2,3,4,5,6,7,8,10,9,4,0,1\r\n"},  // positions 9 and 10 come back exchanged
        {"DateText", 219, 64, StrToBinDte, BinToStrDte, "4,Best before", "4,Best before\r\n"},
        {"PresetKey", 216, 12, StrToBinPsk, BinToStrPsk, "5,-1234", "5,-1234\r\n"},
        {"Tare", 215, 8, StrToBinTare, BinToStrTare, "6,150", "6,150\r\n"},
        {"Group", 210, 52, StrToBinGroup, BinToStrGroup, "7,Dairy,42", "7,Dairy,42\r\n"},
        {"Vendor", 204, 42, StrToBinVendor, BinToStrVendor, "8,Farm Co", "8,Farm Co\r\n"},
        {"TaxRate", 218, 4, StrToBinVat, BinToStrVat, "9,7.5", "9,7.50\n"},
        {"Discount", 221, 88, StrToBinDiscount, BinToStrDiscount, "10,Spring,Sale,-0.05", "10,Spring,Sale,-0.05\r\n"},
        {"SpecialOffer", 224, 24, StrToBinSpecOff, BinToStrSpecOff, "11,2,300,12.34", "11,2,300,12.34\r\n"},
        {"General", 243, 32, StrToBinGnl, BinToStrGnl, "1,2,0,0,0,0,7,0,0,0,0,12,13,14",
         "1,2,0,0,0,0,7,0,12,13,14,1,1,1\r\n"},
        {"ExtraText", 209, 404, StrToBinExt, BinToStrExt, "13,<p font=1>FRESH<br>TODAY<p font=2>SPECIAL",
         "13,<p font=1>FRESH<br>TODAY<p font=1>SPECIAL<p font=1><p font=1>\r\n"},
        {"Advertisement", 220, 124, StrToBinAdv, BinToStrAdv, "14,BIG<br>SALE", "14,BIG<br>SALE\r\n"},
        {"RunMessage", 213, 200, StrToBinMsg, BinToStrMsg, "1,WELCOME", "1,WELCOME\r\n"},
        {"StoreName", 212, 408, StrToBinStore, BinToStrStore, "3,MAIN STREET<br>BRANCH,1,0",
         "3,MAIN STREET<br>BRANCH,1,0\r\n"},
        {"HeadFoot", 211, 406, StrToBinHeadFoot, BinToStrHeadFoot, "1,11,2,THANK YOU", "1,1,2,THANK YOU\r\n"},
        {"KeyboardConfig", 233, 265, StrToBinKeyConfig, BinToStrKeyConfig, "5,2,5,1,1,0,1,0,1,1",
         "5,2,5,1,1,0,1,0,1,1\r\n"},
    };
    return types;
}

// Converts line to a record of size bytes; fails the test when the result is
// not the size.
inline std::vector<unsigned char> ToRecord(StrToBinFn fn, size_t size, const std::string& line,
                                           const char* delimiter = ",")
{
    std::vector<unsigned char> bin(size, 0xCC);
    const int n =
        fn(line.data(), static_cast<uint32_t>(line.size()), bin.data(), static_cast<uint32_t>(size), delimiter);
    EXPECT_EQ(n, static_cast<int>(size)) << line;
    return bin;
}

// Prints a record; an empty string with a test failure when it does not print.
inline std::string ToLine(BinToStrFn fn, const std::vector<unsigned char>& bin, const char* delimiter = ",")
{
    std::vector<char> text(4096, 'x');
    const int n = fn(bin.data(), static_cast<uint32_t>(bin.size()), text.data(), static_cast<uint32_t>(text.size()),
                     delimiter, 0);
    EXPECT_GE(n, 0);
    if (n < 0) return {};
    EXPECT_EQ(text[static_cast<size_t>(n)], '\0');
    return std::string(text.data(), static_cast<size_t>(n));
}

// n copies of s.
inline std::string Repeat(const std::string& s, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// A three-byte UTF-8 character (U+4E2D) and its UTF-16LE unit.
inline const std::string kWideChar = "\xE4\xB8\xAD";
constexpr uint16_t kWideUnit = 0x4E2D;

// The UTF-16LE units of a record field, up to units or the first zero unit.
inline std::u16string Units(const std::vector<unsigned char>& bin, size_t offset, size_t units)
{
    std::u16string out;
    for (size_t i = 0; i < units; ++i) {
        const char16_t u = static_cast<char16_t>(bin[offset + 2 * i] | (bin[offset + 2 * i + 1] << 8));
        if (u == 0) break;
        out += u;
    }
    return out;
}

// Makes charset the ANSI code page for one scope and restores the one before.
class ScopedCodePage {
public:
    explicit ScopedCodePage(const char* charset) : saved_(platform::AnsiCodePage().name)
    {
        selected_ = platform::SelectCodePage(charset);
    }
    ~ScopedCodePage() { platform::SelectCodePage(saved_.c_str()); }
    bool Selected() const { return selected_; }

private:
    std::string saved_;
    bool selected_ = false;
};

}  // namespace scalelink::test
