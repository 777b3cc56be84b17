// push, sync and load reading the forms a shop's files come in: CSV from a
// spreadsheet (any column order, RFC 4180 quoting, ";" and decimal commas),
// JSON Lines, and UTF-16 text; and refusing a bad row of any of them by file
// and line before anything is sent.
#include "simulator/simulator.h"
#include "tool_process.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace scalelink::test;
namespace sim = scalelink::sim;

// Runs the command-line tool as a separate program against a simulated scale and judges it by exit
// code, error text and the records the scale then holds. The tests that expect success push plain
// text first and keep the scale's records as the reference, then empty the tables and demand equal
// records from the other forms and commands. The tests that expect a refusal compare the message
// and then the scale's request count, which must not have moved. Bad content must give exit code
// 1, and options that clash give 2.
constexpr uint16_t kPlu = 207;

// UTF-8 text (of the Basic Multilingual Plane) as UTF-16 with its byte-order
// mark.
std::string Utf16(const std::string& utf8, bool little)
{
    // Neither mark holds a zero byte, so assigning from a plain literal keeps both of its bytes.
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        uint32_t u = c;
        size_t n = 1;
        // The lead byte alone picks the length, and the bytes after it are read unchecked, so the
        // input must hold whole sequences of at most three bytes. Example: the euro sign is E2 82
        // AC, giving 2 << 12 | 02 << 6 | 2C = 20AC.
        if (c >= 0xE0) {
            u = (c & 0x0Fu) << 12 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6 |
                (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
            n = 3;
        } else if (c >= 0xC0) {
            // Two bytes carry 5 + 6 bits: è is C3 A8, giving 3 << 6 | 28 = E8.
            u = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            n = 2;
        }
        i += n;
        // The braces below build a string of exactly two chars, so a zero half is kept: "A"
        // becomes 41 00 in little endian and 00 41 in big endian.
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += little ? std::string{lo, hi} : std::string{hi, lo};
    }
    return out;
}

// Takes args by value, so the caller's list stays as it was and one set of options can serve
// several commands. The extra options go last, after the command and its operands.
std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The same three PLUs as a spreadsheet saves them in a European locale
// (UTF-8 with its mark, ";" between values, decimal commas, "\r\n", columns
// in its own order, a text holding ";" and quotes) and as JSON Lines. Every
// command that takes them stores the same records as push does from text.
TEST(InputFormats, ASpreadsheetsCsvAndJsonLinesStoreWhatTheTextLinesStore)
{
    const std::string text = TempPath("plu.txt"), csv = TempPath("plu.csv"), json = TempPath("plu.json"),
                      state = TempPath("state.db");
    // Values go by position here: the name is the fourteenth, and the fields after it are left
    // off. Quotes have no special meaning in this form, so the third name is a single quote
    // character.
    WriteFile(text,
              "1,4006381333931,0,12.50,0,0,0,0,0,0.000,0,0,0,Käse; \"alt\"\n"
              "2,0,0,0.99,0,0,0,0,0,0.000,0,0,0,Brot\n"
              "3,0,0,-3.05,0,0,0,0,0,0.000,0,0,0,\"\n");
    // Only four columns are named, so the rest must come out as the zeros written in the text
    // lines. Brot's empty item_code must equal 0, the blank line must not count as a record, and
    // """" is one quote character. The header also differs from the field names in letter case.
    // The \xBF escape ends because N is no hex digit; a first column starting with A to F would be
    // swallowed into it.
    WriteFile(csv,
              "\xEF\xBB\xBFName1;Unit_Price;plu_number;item_code\r\n"
              "\"Käse; \"\"alt\"\"\";12,50;1;4006381333931\r\n"
              "Brot;0,99;2;\r\n"
              "\r\n"
              "\"\"\"\";-3,05;3;0\r\n");
    // item_code comes as a string, as null and not at all; the last two must store the same 0 as
    // the text lines.
    WriteFile(json,
              "{\"unit_price\": 12.50, \"plu_number\": 1, \"item_code\": \"4006381333931\", \"name1\": \"K\\u00e4se; "
              "\\\"alt\\\"\"}\n"
              "{\"plu_number\": 2, \"name1\": \"Brot\", \"unit_price\": 0.99, \"item_code\": null}\n"
              "{\"plu_number\": 3, \"name1\": \"\\\"\", \"unit_price\": -3.05}\n");
    sim::Simulator scale;
    ASSERT_TRUE(scale.Start());
    const std::string line = LineOf(scale.Port());
    const ToolResult fromText = RunTool({"push", "PLU", text, "--line", line});
    ASSERT_EQ(fromText.rc, 0) << fromText.err;
    const auto stored = scale.Records(kPlu);
    // Guards the reference: if the first push stored nothing, the comparisons below could pass on
    // empty tables.
    ASSERT_EQ(stored.size(), 3u);
    const std::vector<std::string> spreadsheet = {"--format", "csv", "--delimiter", ";", "--decimal-comma"};
    const std::vector<std::string> lines = {"--format", "json"};
    // Each sync has a state file of its own, so nothing kept by the first can affect what the
    // second sends. The CSV load names no type and must still store PLU records, while the JSON
    // load gives the type in lower case.
    const std::vector<std::vector<std::string>> runs = {
        With({"push", "PLU", csv, "--line", line}, spreadsheet),
        With({"push", "PLU", json, "--line", line}, lines),
        With({"sync", "PLU", csv, "--line", line, "--state", state}, spreadsheet),
        With({"sync", "PLU", json, "--line", line, "--state", state + "2"}, lines),
        With({"load", csv, "--line", line}, spreadsheet),
        With({"load", json, "--type", "plu", "--line", line}, lines),
    };
    for (const auto& args : runs) {
        SCOPED_TRACE(args[0] + " " + args.back());
        // Without this the records of the run before would satisfy the comparison even if this run
        // sent nothing.
        scale.ClearTables();
        const ToolResult r = RunTool(args);
        ASSERT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(scale.Records(kPlu), stored);
    }
    for (const std::string& p : {text, csv, json})
        std::remove(p.c_str());
    // The companion files may not exist; std::remove then just fails, and its result is ignored.
    for (const std::string& p : {state, state + "2"})
        for (const char* end : {"", "-wal", "-shm"}) std::remove((p + end).c_str());
}

// A spreadsheet's "Unicode text" is UTF-16 with a byte-order mark: read in
// either byte order, as text lines, tab-separated CSV and a batch file that
// the library's loader reads; a file that is not UTF-16 after its mark is
// refused by name, saying UTF-16, and nothing is sent.
TEST(InputFormats, Utf16FilesAreReadOrRefusedSayingUtf16)
{
    // The texts mix one-, two- and three-byte UTF-8 characters, so each branch of Utf16 is used.
    const std::string lines = "1,0,0,2.50,0,0,0,0,0,0.000,0,0,0,Crème brûlée €\r\n2,0,0,1.00,0,0,0,0,0,0.000,0,0,0,Ähre\r\n";
    const std::string tsv = "plu_number\tname1\tunit_price\r\n1\tCrème brûlée €\t2.50\r\n2\tÄhre\t1.00\r\n";
    const std::string batch = "[KQ_STAND_FIRE,PLU,WRITE,0,0,0,0]\r\n" + lines;
    const std::string file = TempPath("unicode.txt");
    sim::Simulator scale;
    ASSERT_TRUE(scale.Start());
    const std::string line = LineOf(scale.Port());
    WriteFile(file, lines);
    // The reference comes from the same lines in UTF-8, so the cases below differ from it in
    // encoding or form, not in content.
    ASSERT_EQ(RunTool({"push", "PLU", file, "--line", line}).rc, 0);
    const auto stored = scale.Records(kPlu);
    ASSERT_EQ(stored.size(), 2u);
    struct Case {
        std::string content;
        std::vector<std::string> args;
    };
    // The cases are built anew for each byte order because their content depends on it. They share
    // one file name, so each is written just before its run.
    for (const bool little : {true, false}) {
        const std::vector<Case> cases = {
            {Utf16(lines, little), {"push", "PLU", file, "--line", line}},
            {Utf16(tsv, little), {"push", "PLU", file, "--format", "csv", "--delimiter", "\t", "--line", line}},
            {Utf16(batch, little), {"load", file, "--line", line}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.args[0] + (little ? " little endian" : " big endian"));
            scale.ClearTables();
            WriteFile(file, c.content);
            const ToolResult r = RunTool(c.args);
            ASSERT_EQ(r.rc, 0) << r.err;
            EXPECT_EQ(scale.Records(kPlu), stored);
        }
    }
    scale.ClearTables();
    // The runs above have already sent requests, so the refusals are measured against this count
    // and not against zero.
    const int before = scale.RequestCount();
    // One byte too many: UTF-16 comes in units of two bytes, so the last unit is cut in half.
    const std::string odd = Utf16(lines, true) + "x";
    // 00 DC is the little-endian unit DC00, the second half of a surrogate pair with no first half
    // before it. The length 6 must be given, since the literal starts with a zero byte and would
    // otherwise make an empty string.
    const std::string loneSurrogate = Utf16("1,0,0,2.50,0,0,0,0,0,0.000,0,0,0,A", true) + std::string("\x00\xDC\r\x00\n\x00", 6);
    for (const std::string& bad : {odd, loneSurrogate}) {
        WriteFile(file, bad);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"push", "PLU", file, "--line", line},
              std::vector<std::string>{"load", file, "--line", line}}) {
            const ToolResult r = RunTool(args);
            EXPECT_EQ(r.rc, 1) << args[0];
            // Position 0 means the error begins with this text; whatever follows it is left open.
            EXPECT_EQ(r.err.find("scalelink " + args[0] + ": " + file + ": not valid UTF-16"), 0u) << r.err;
        }
    }
    EXPECT_EQ(scale.RequestCount(), before);
    std::remove(file.c_str());
}

// A bad row anywhere in a CSV or JSON file fails the whole file, named by
// file and line, before anything is sent, in push, sync and load alike.
TEST(InputFormats, ABadRowIsRefusedByFileAndLineAndNothingIsSent)
{
    struct Case {
        std::string format, content, message;  // message after "FILE:"
    };
    const std::string header = "plu_number,unit_price,name1\n";
    const std::vector<Case> cases = {
        {"csv", "plu_number,price,name1\n1,2.00,A\n",
         "1: the header row names \"price\", which is not a field of a PLU record; the first row names the fields, "
         "of: plu_number, item_code, number1, unit_price, setting3, number4, setting1, number3, number2, "
         "scaled_value, mode, switch1, switch2, name1, name2, price2, setting4, setting2, code1, code2, code3, "
         "short_number, signed_number, signed_setting"},
        {"csv", "name1,plu_number,Name1\n", "1: the header row names \"Name1\" twice"},
        {"csv", "name1,unit_price\nA,1.00\n", "1: the header row does not name the key field \"plu_number\""},
        {"csv", header + "1,2.00,A\n2,3.00\n", "3: 2 values where the header row names 3 fields (is the delimiter \",\"?)"},
        {"csv", header + "1,2.00,A\n2,3.00,\"B\n", "3: a quoted value that starts on this line has no closing quote"},
        {"csv", header + "1,2.00,A\n2,3.00,B \"x\"\n",
         "3: a quote inside a value that does not start with one (RFC 4180 quotes the whole value and doubles the "
         "quotes in it)"},
        {"csv", header + "1,2.00,A\n\"2\"x,3.00,B\n",
         "3: a quoted value is followed by \"x\" rather than the delimiter or the end of the record"},
        {"csv", header + "1,2.00,A\n2,\"3,001\",B\n", "3: field unit_price: \"3,001\" is not a number"},
        {"csv", header + "1,2.00,\"A\nB\"\n",
         "2: field name1: holds a line break, which no record holds (a text that breaks lines writes <br>)"},
        {"json", "{\"plu_number\":1,\"unit_price\":2.0,\"name1\":\"A\"}\n{\"plu_number\":2,\n",
         "2: not valid JSON (at character 17)"},
        {"json", "{\"plu_number\":1,\"unit_price\":2.0,\"name1\":\"A\"}\n[1,2]\n", "2: not a JSON object of field values"},
        {"json", "{\"plu_number\":1,\"unit_price\":2.0,\"name1\":\"A\"}\n{\"plu_number\":2,\"prize\":1}\n",
         "2: \"prize\" is not a field of a PLU record; its fields: plu_number, item_code, number1, unit_price, "
         "setting3, number4, setting1, number3, number2, scaled_value, mode, switch1, switch2, name1, name2, "
         "price2, setting4, setting2, code1, code2, code3, short_number, signed_number, signed_setting"},
        {"json", "{\"plu_number\":1,\"unit_price\":1e3,\"name1\":\"A\"}\n",
         "1: the number 1e3 has an exponent; write it with its decimal places"},
        {"json", "{\"plu_number\":1,\"unit_price\":2.0,\"name1\":{\"a\":1}}\n",
         "1: the value of \"name1\" is an object; a field holds a string or a number"},
        {"json", "{\"plu_number\":1,\"PLU_number\":2}\n", "1: \"PLU_number\" is given twice"},
        {"json", "\n{\"plu_number\":1,\"unit_price\":99999999.99,\"name1\":\"A\"}\n",
         "2: field unit_price: \"99999999.99\" is above 21474836.47"},
    };
    sim::Simulator scale;
    ASSERT_TRUE(scale.Start());
    const std::string line = LineOf(scale.Port());
    const std::string file = TempPath("rows"), state = TempPath("state.db");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        WriteFile(file, c.content);
        // The state file is shared by all the sync runs, which is harmless as long as each one is
        // refused.
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"push", "PLU", file}, std::vector<std::string>{"sync", "PLU", file, "--state", state},
              std::vector<std::string>{"load", file}}) {
            const ToolResult r = RunTool(With(command, {"--format", c.format, "--line", line}));
            EXPECT_EQ(r.rc, 1) << command[0];
            // The whole error output is compared, so a second message or a summary after the
            // refusal would fail the test too.
            EXPECT_EQ(r.err, "scalelink " + command[0] + ": " + file + ":" + c.message + "\n");
        }
    }
    // A decimal point where the decimal comma is asked for is a bad row too.
    WriteFile(file, "plu_number;unit_price;name1\n1;2,50;A\n2;2.50;B\n");
    // Run apart from the table because the loop passes only the format and the line, while this
    // row needs the delimiter and decimal comma options as well.
    const ToolResult r = RunTool({"push", "PLU", file, "--format", "csv", "--delimiter", ";", "--decimal-comma",
                                  "--line", line});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, "scalelink push: " + file +
                         ":3: field unit_price: \"2.50\" holds a point, but with --decimal-comma decimals are "
                         "written 12,50\n");
    // No run in this test may succeed, so the count can be held to zero. Many of the files have
    // good rows before the bad one, and a tool that sent rows as it read them would show up here.
    EXPECT_EQ(scale.RequestCount(), 0);
    for (const std::string& p : {file, state, state + "-wal", state + "-shm"}) std::remove(p.c_str());
}

// Options that do not go together are usage errors, before any file is read.
TEST(InputFormats, FormatOptionsThatDoNotGoTogetherAreUsageErrors)
{
    // Each message is a fragment that must occur somewhere in the error output, so the text around
    // it may change freely.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"push", "PLU", "-", "--format", "xml"}, "--format is text, csv or json"},
        {{"push", "PLU", "-", "--decimal-comma"}, "--decimal-comma is for --format csv"},
        {{"push", "PLU", "-", "--format", "csv", "--decimal-comma"},
         "--decimal-comma needs another delimiter than the comma (--delimiter ';')"},
        {{"sync", "PLU", "-", "--format", "csv", "--delimiter", ";;"},
         "the delimiter of --format csv is one character other than a quote or a line break"},
        {{"push", "PLU", "-", "--format", "json", "--delimiter", ";"},
         "--delimiter is for --format text and csv; JSON Lines have none"},
        {{"load", "-", "--type", "PLU"}, "--type is for --format csv or json; a batch file names its type in its header"},
        {{"load", "-", "--format", "csv", "--mode", "0"}, "--mode is for a batch file, not --format csv or json"},
    };
    for (const auto& [args, message] : cases) {
        // No simulator is started in this test. The line is still given, so that leaving it out
        // cannot be what the tool complains about.
        const ToolResult r = RunTool(With(args, {"--line", "n:127.0.0.1:9"}));
        // 2 sets a usage error apart from the 1 that a bad file gives in the tests above.
        EXPECT_EQ(r.rc, 2) << args[0];
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    }
}

}  // namespace
