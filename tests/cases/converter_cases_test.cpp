// Replays tests/data/converter_cases.txt: the Linux and the Windows builds
// read the same file, so both must produce the same records and texts.
#include "platform/codepage.h"
#include "protocol/packet.h"
#include "protocol/record_types.h"
#include "records/byte_order.h"
#include "records/number_text.h"
#include "records/text_codec.h"
#include "records/token_list.h"
#include "support/hex.h"

#include <scalelink/scalelink.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace scalelink {
namespace {

using Bytes = std::vector<unsigned char>;

// One case line of the file after splitting. The text and the text back are already unescaped
// here, while the record stays hex and may still hold "XX*N" runs.
struct Case {
    // Counted from 1 over all lines of the file, comments and blank ones included, so that a
    // failure message points at the right line.
    int line = 0;
    // Either a plain name or "name:units", such as "utf8:4"; the test splits it at the colon.
    std::string type;
    std::string text;
    std::string record;  // hex, as written
    std::string back;
};

// A case type: forward turns the text into the record; back turns the
// record (and the text) into the text back. Either may be absent.
struct CaseType {
    // Null does not mean that the current page is kept: the test then selects UTF-8.
    const char* codePage;  // selected for the case, or null
    std::function<Bytes(const std::string& text, size_t units)> forward;
    // The record passed in is the one written in the file, not the result of forward, so an error
    // in one direction cannot hide an error in the other.
    std::function<std::string(const std::string& text, const Bytes& record, size_t units)> back;
};

Bytes Int32Bytes(int32_t v)
{
    // The cast keeps the two's complement bits, so -1 becomes four FF bytes.
    Bytes b(4);
    StoreU32(b.data(), static_cast<uint32_t>(v));
    return b;
}

std::string Scaled(const Bytes& record, uint32_t divisor, int places)
{
    // FormatScaled fills the buffer and returns the length before the string is constructed from
    // both. Callers keep divisor and places in step: 100 with 2, 10000 with 4.
    char out[kNumberTextMax];
    return std::string(out, FormatScaled(out, LoadI32(record.data()), divisor, places));
}

Bytes WideField(const std::string& text, size_t units)
{
    // The size comes from the case's units and not from the text: 4 units always give 8 bytes,
    // zero where nothing is written. The conversion depends on the code page selected before the
    // call.
    Bytes field(units * 2, 0);
    AnsiToWide(field.data(), units, text);
    return field;
}

std::string FromWideField(const Bytes& record)
{
    // Units follow from the record's size, so "gbk_back" cases need no number after the colon. An
    // odd last byte would be ignored: 5 bytes give 2 units.
    const size_t units = record.size() / 2;
    std::string out(WideCapacity(units, 0) + 1, '\0');
    // The buffer is one character larger than the capacity passed on, then cut to the length
    // actually written.
    out.resize(WideToAnsi(out.data(), out.size() - 1, record.data(), units));
    return out;
}

using StrToBinFn = int(SCALELINK_CALL*)(const char*, uint32_t, unsigned char*, uint32_t, const char*);
using BinToStrFn = int(SCALELINK_CALL*)(const unsigned char*, uint32_t, char*, uint32_t, const char*, int);

// An exported converter pair at ",": the record the text gives, and the line
// the record prints (absent for report requests, whose replies differ).
CaseType Exported(StrToBinFn toBin, BinToStrFn toText)
{
    CaseType type{nullptr,
                  [toBin](const std::string& t, size_t) {
                      Bytes b(4096);
                      const int n = toBin(t.data(), static_cast<uint32_t>(t.size()), b.data(), 4096, ",");
                      // A negative result becomes an empty record, so a case for a refused line
                      // leaves its record column empty.
                      b.resize(n < 0 ? 0 : static_cast<size_t>(n));
                      return b;
                  },
                  nullptr};
    // Without a text converter, back stays empty, and the test then demands that the case has no
    // text back.
    if (toText != nullptr) {
        type.back = [toText](const std::string&, const Bytes& r, size_t) {
            std::string out(8192, '\0');
            const int n = toText(r.data(), static_cast<uint32_t>(r.size()), out.data(), 8192, ",", 0);
            out.resize(n < 0 ? 0 : static_cast<size_t>(n));
            return out;
        };
    }
    return type;
}

// The wire bytes of a request: the type's packets of the records the text
// lines (at "\t") give, for "TYPE,OPERATION" in field 0 and scale type 0.
Bytes RequestPackets(const std::string& t)
{
    // The tab separates the lines so that commas stay free for the fields. "PLU,WRITE\t7,123" has
    // two fields: the command, and one line that gives a 424-byte record.
    CTokenList lines(std::string_view(t), std::string_view("\t"));
    CMDHEADER command{};
    const std::string head = lines.FieldCopy(0);
    if (StrToBinCmd(head.c_str(), static_cast<uint32_t>(head.size()), &command, sizeof command, ",") != 8) return {};
    EXPECT_TRUE(FillRecordTypeTable());
    const RECTYPEINFO* type = FindRecordType(command.wType);
    if (type == nullptr) return {};
    Bytes records;
    for (int i = 1; i < lines.Count(); ++i) {
        Bytes record(type->recordSize);
        const std::string line = lines.FieldCopy(i);
        // Each line must fill a whole record; a single line that does not makes the entire result
        // empty, and the case then fails unless it expects no bytes.
        if (type->strToBin(line.c_str(), static_cast<uint32_t>(line.size()), record.data(), type->recordSize, ",") !=
            static_cast<int>(type->recordSize))
            return {};
        // Records lie end to end without separators, so BuildPackets gets the total size and the
        // count, which is the field count less the command.
        records.insert(records.end(), record.begin(), record.end());
    }
    // Limits the size of a case: ten PLU records of 424 bytes are already 4240 bytes and would not
    // fit.
    Bytes out(4096);
    const int n = BuildPackets(*type, command, records.data(), static_cast<int>(records.size()), lines.Count() - 1,
                               out.data(), static_cast<int>(out.size()), 0);
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

// The probe packet asking for the scale type, with the date and time bytes
// of the text's six numbers (day, month, year - 2000, hour, minute, second).
Bytes ProbePacket(const std::string& t)
{
    CTokenList fields(std::string_view(t), std::string_view(","));
    unsigned char when[6];
    // Each number is stored as one plain binary byte, so a year field of 24 becomes 18 in hex.
    for (int i = 0; i < 6; ++i) when[i] = static_cast<unsigned char>(ParseInteger(fields.FieldCopy(i)));
    // BuildProbePacket is given no buffer size, so the vector must have all 23 bytes before the
    // call.
    Bytes out(23);
    EXPECT_EQ(BuildProbePacket(255, when, out.data()), 23);
    return out;
}

// Maps the name before the colon to its case type. The map is built on the first call and shared
// afterwards; a new case type needs an entry here, or its cases fail as unknown.
const std::map<std::string, CaseType>& Types()
{
    static const std::map<std::string, CaseType> types = {
        {"crc",
         {nullptr,
          [](const std::string& t, size_t) {
              const uint16_t crc = CalcCRC16(reinterpret_cast<const unsigned char*>(t.data()),
                                             static_cast<uint32_t>(t.size()));
              Bytes b(2);
              // Stored high byte first, so the file shows the checksum as it is read: 0x31C3 for
              // "123456789" is written 31 C3.
              StoreU16BE(b.data(), crc);
              return b;
          },
          nullptr}},
        {"integer",
         {nullptr, [](const std::string& t, size_t) { return Int32Bytes(ParseInteger(t)); },
          [](const std::string&, const Bytes& r, size_t) {
              char out[kNumberTextMax];
              return std::string(out, FormatSigned(out, LoadI32(r.data())));
          }}},
        {"hundredths",
         {nullptr, [](const std::string& t, size_t) { return Int32Bytes(ParseHundredths(t)); },
          [](const std::string&, const Bytes& r, size_t) { return Scaled(r, 100, 2); }}},
        {"scaled4",
         {nullptr, [](const std::string& t, size_t) { return Int32Bytes(ParseScaled(t, 10000)); },
          [](const std::string&, const Bytes& r, size_t) { return Scaled(r, 10000, 4); }}},
        {"fields",
         {nullptr,
          [](const std::string& t, size_t) {
              CTokenList list(std::string_view(t), std::string_view(","));
              Bytes b;
              for (int i = 0; i < list.Count(); ++i) {
                  // The two ends come from separate Field calls, so Field must return views of the
                  // same characters; copies would give iterators that do not belong together.
                  b.insert(b.end(), list.Field(i).begin(), list.Field(i).end());
                  // The zero marks where a field ends: "a,b" gives 61 00 62 00, whereas without it
                  // the result would equal that of "ab".
                  b.push_back(0);
              }
              return b;
          },
          nullptr}},
        {"utf8", {"UTF-8", WideField, [](const std::string&, const Bytes& r, size_t) { return FromWideField(r); }}},
        {"gbk", {"GBK", WideField, [](const std::string&, const Bytes& r, size_t) { return FromWideField(r); }}},
        {"gbk_back", {"GBK", nullptr, [](const std::string&, const Bytes& r, size_t) { return FromWideField(r); }}},
        {"gbk_prefix",
         {"GBK", [](const std::string& t, size_t) { return Bytes{static_cast<unsigned char>(CompletePrefix(t))}; },
          nullptr}},
        {"plu", Exported(StrToBinPlu, BinToStrPlu)},
        {"barcode", Exported(StrToBinEan, BinToStrEan)},
        {"taxrate", Exported(StrToBinVat, BinToStrVat)},
        {"extratext", Exported(StrToBinExt, BinToStrExt)},
        {"report283", Exported(StrToBinPluTotal_Report283, nullptr)},
        {"command",
         {nullptr,
          [](const std::string& t, size_t) {
              Bytes b(8);
              // The header is written straight into the byte vector, so the record column holds
              // its memory layout, 8 bytes without padding.
              const int n = StrToBinCmd(t.data(), static_cast<uint32_t>(t.size()), reinterpret_cast<CMDHEADER*>(b.data()),
                                        8, ",");
              b.resize(n < 0 ? 0 : static_cast<size_t>(n));
              return b;
          },
          [](const std::string&, const Bytes& r, size_t) {
              char out[64] = {};
              const int n = BinToStrCmd(r.data(), static_cast<uint32_t>(r.size()), out, sizeof out, ",");
              return std::string(out, n < 0 ? 0 : static_cast<size_t>(n));
          }}},
        {"packets", {nullptr, [](const std::string& t, size_t) { return RequestPackets(t); }, nullptr}},
        {"probe", {nullptr, [](const std::string& t, size_t) { return ProbePacket(t); }, nullptr}},
        {"replace",
         {nullptr, nullptr,
          [](const std::string& t, const Bytes&, size_t) {
              // The three arguments share the text column at commas, so none of them can contain a
              // comma. The record is not used.
              CTokenList list(std::string_view(t), std::string_view(","));
              return ReplaceString(list.FieldCopy(0), list.FieldCopy(1), list.FieldCopy(2));
          }}},
    };
    return types;
}

std::string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        if (c == 'r') out += '\r';
        else if (c == 'n') out += '\n';
        else if (c == 't') out += '\t';
        else if (c == 'x' && i + 2 < s.size()) {
            // Takes exactly two hex digits, so "\x41" gives "A". With fewer than two characters
            // left, this branch is not reached and the "x" is copied as a plain character;
            // characters that are not hex make stoi throw.
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else out += c;  // \\ and \|
    }
    return out;
}

// "XX*N" in the record column stands for N bytes XX.
std::string ExpandRuns(const std::string& hex)
{
    // "AA 00*3" becomes "AA 00 00 00". A count of 0 adds nothing.
    std::string out;
    size_t i = 0;
    while (i < hex.size()) {
        size_t end = hex.find(' ', i);
        if (end == std::string::npos) end = hex.size();
        const std::string token = hex.substr(i, end - i);
        const size_t star = token.find('*');
        if (star == std::string::npos) {
            out += token + " ";
        } else {
            const int count = std::stoi(token.substr(star + 1));
            for (int k = 0; k < count; ++k) out += token.substr(0, star) + " ";
        }
        // Steps over the blank that ended the token; the loop after it allows several blanks
        // between tokens.
        i = end + 1;
        while (i < hex.size() && hex[i] == ' ') ++i;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

std::string Trim(const std::string& s)
{
    // Removes spaces only, not tabs. The check for a blank string is needed because substr at npos
    // would throw.
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// Columns split at "|" not preceded by a backslash, escapes kept.
std::vector<std::string> Columns(const std::string& line)
{
    // Starts with one empty column, so there is a last column to append to even before the first
    // bar.
    std::vector<std::string> cols(1);
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            // The backslash and the character after it are taken as a pair. So "a\|b|c" splits
            // into "a\|b" and "c", while in "a\\|b" the second backslash is used up and the bar
            // does split.
            cols.back() += line.substr(i, 2);
            ++i;
        } else if (line[i] == '|') {
            cols.emplace_back();
        } else {
            cols.back() += line[i];
        }
    }
    return cols;
}

std::vector<Case> ReadCases()
{
    // Opened as binary so that line ends arrive alike on both systems; the loop drops the "\r"
    // itself.
    std::ifstream in(SCALELINK_SOURCE_DIR "/tests/data/converter_cases.txt", std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot open the case file";
    std::vector<Case> cases;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The blank test comes first because the second test reads character 0 of the trimmed
        // line. Indented comments are skipped too.
        if (Trim(line).empty() || Trim(line)[0] == '#') continue;
        auto cols = Columns(line);
        // Columns left out at the end become empty strings, and any beyond the fourth are dropped.
        cols.resize(4);
        // Trimming comes before unescaping, so a space written as "\x20" at the edge of a text
        // survives.
        cases.push_back({n, Trim(cols[0]), Unescape(Trim(cols[1])), Trim(cols[2]), Unescape(Trim(cols[3]))});
    }
    return cases;
}

// Leaves UTF-8 selected for later tests even when an assertion or an exception ends the test
// early. It does not restore the page that was selected before.
class CodePageGuard {
public:
    ~CodePageGuard() { platform::SelectCodePage("UTF-8"); }
};

TEST(ConverterCases, SameBytesOnEveryBuild)
{
    const auto cases = ReadCases();
    // Keeps a missing or cut-off case file from passing with little or nothing compared.
    ASSERT_GT(cases.size(), 30u);
    CodePageGuard guard;
    std::map<std::string, int> skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE("converter_cases.txt:" + std::to_string(c.line) + ": " + c.type);
        const size_t colon = c.type.find(':');
        // Without a colon, substr up to npos takes the whole type and units is 0; "utf8:4" gives
        // the name "utf8" and 4 units.
        const std::string name = c.type.substr(0, colon);
        const size_t units = colon == std::string::npos ? 0 : std::stoul(c.type.substr(colon + 1));
        auto it = Types().find(name);
        if (it == Types().end()) {
            ADD_FAILURE() << "unknown case type";
            continue;
        }
        const CaseType& type = it->second;
        const char* page = type.codePage ? type.codePage : "UTF-8";
        // The page is selected again for each case, so no case depends on the one before it.
        if (!platform::SelectCodePage(page)) {
            ++skipped[page];
            continue;
        }
        const Bytes record = test::FromHex(ExpandRuns(c.record));
        // Both sides pass through ToHex, so spacing and letter case in the file do not matter and
        // a mismatch prints as readable hex.
        if (type.forward) EXPECT_EQ(test::ToHex(type.forward(c.text, units)), test::ToHex(record));
        else EXPECT_TRUE(c.record.empty() || type.back) << "a record with nothing to check it";
        if (type.back) EXPECT_EQ(type.back(c.text, record, units), c.back);
        else EXPECT_TRUE(c.back.empty()) << "a text back that this type does not produce";
    }
    // Linux without a GBK converter skips those cases; Windows always has 936.
    for (const auto& [page, count] : skipped) {
#ifdef _WIN32
        ADD_FAILURE() << "code page " << page << " not available";
#endif
        std::printf("skipped %d cases: code page %s not available\n", count, page.c_str());
    }
}

}  // namespace
}  // namespace scalelink
