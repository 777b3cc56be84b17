// The program's text form against simulated scales: every master-data type
// pulled and pushed back stores the same records, and a second pull prints
// the same bytes; lines with a value the record cannot hold are refused
// whole, before anything is sent.
#include "protocol/catalogue.h"
#include "simulator/simulator.h"
#include "python_readers.h"
#include "tool_process.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace scalelink;
using namespace scalelink::test;
using catalogue::FieldInfo;
using catalogue::FieldKind;
using catalogue::TypeInfo;

// A text of exactly units UTF-16 units: two-byte, three-byte and four-byte
// UTF-8 characters (a surrogate pair) among ASCII.
std::string TextOfUnits(size_t units, bool breaks)
{
    std::string text;
    size_t n = 0;
    // The opening "a<br>" counts as two units, the letter and the break, and is left out when
    // units is below 2.
    if (breaks && units >= 2) text += "a<br>", n += 2;
    const char* pieces[] = {"é", "苹", "x", "😀"};
    const size_t sizes[] = {1, 1, 1, 2};
    for (size_t i = 0; n < units; ++i) {
        const size_t k = i % 4;
        // A four-byte character needs two units; when one is left it is skipped and the next
        // round's é fills the gap, so the length comes out exact. For 4 units the result is é苹x
        // and then é.
        if (n + sizes[k] > units) continue;
        text += pieces[k];
        n += sizes[k];
    }
    return text;
}

// A value of f at the low or the high end of what the check accepts.
std::string Value(const FieldInfo& f, bool high, int64_t largestKey)
{
    switch (f.kind) {
    case FieldKind::Text:
        if (!high) return "";
        // The two runs of text hold maxChars - 3 units together, the rest being left for the
        // markup. The subtraction is unsigned, so maxChars must be at least 103 here.
        if (f.fill == catalogue::Fill::Hook) return "<p font=2>" + TextOfUnits(100, false) + "<p font=1>" +
                                                    TextOfUnits(static_cast<size_t>(f.maxChars) - 103, true);
        if (f.fill == catalogue::Fill::Bytes) return std::string(static_cast<size_t>(f.maxChars), 'B');
        return TextOfUnits(static_cast<size_t>(f.maxChars), f.fill == catalogue::Fill::TextBreaks);
    case FieldKind::Code:
        return high ? std::string(static_cast<size_t>(f.maxChars), '9') : "0";
    case FieldKind::Other:
        return high ? std::string(f.names.back()) : std::string(f.names.front());
    default:
        break;
    }
    int64_t v = high ? f.max : f.min;
    // The first column of a type with a key is that key. It is held between 1 and the largest
    // number the key field can carry, so that the low and the high line address two different
    // records.
    if (f.textIn == 0 && largestKey >= 0) v = high ? std::min<int64_t>(v, largestKey) : std::max<int64_t>(v, 1);
    if (f.print == catalogue::Print::Equals && high) v = f.value;
    if (f.kind != FieldKind::Decimal) return std::to_string(v);
    const int places = f.places < f.decimals ? f.places : f.decimals;
    std::string digits = std::to_string(v < 0 ? -v : v);
    // Zeros are put in front until one digit stands before the point: with 2 decimals 5 becomes
    // 005 and then 0.05. The digits are those of the absolute value, so the sign cannot get among
    // the zeros.
    digits.insert(0, digits.size() <= static_cast<size_t>(f.decimals) ? f.decimals + 1 - digits.size() : 0, '0');
    std::string text = (v < 0 ? "-" : "") + digits.substr(0, digits.size() - f.decimals);
    // Stored decimals beyond places are cut off, not rounded: 12345 with 3 decimals and 2 places
    // gives 12.34.
    if (places > 0) text += "." + digits.substr(digits.size() - f.decimals, places);
    return text;
}

// Builds one input line of a type in two passes: first the columns the library prints but does not
// read, then the columns it reads, at the low or high end of their range. Columns that neither
// pass reaches stay empty, so later ones keep their position.
std::string Line(const TypeInfo& t, bool high)
{
    int columns = 0;
    for (const FieldInfo& f : t.fields) columns = std::max(columns, f.textIn + 1);
    // Where nothing is read, what the library prints there.
    std::vector<std::string> values(static_cast<size_t>(columns));
    // The line is as wide as the last column read, so printed columns beyond it must be passed
    // over or the index would leave the vector.
    for (const FieldInfo& f : t.fields)
        if (f.textIn < 0 && f.textOut >= 0 && f.textOut < columns)
            values[static_cast<size_t>(f.textOut)] =
                f.print == catalogue::Print::Literal ? std::string(f.literal) : std::to_string(f.value);
    // One byte gives 255, two give 65535; from four bytes on the limit is INT32_MAX. -1 means
    // there is no key, and Value then leaves the first column unclamped.
    const int64_t largestKey = t.keyWidth == 0 ? -1 : t.keyWidth >= 4 ? INT32_MAX : (int64_t{1} << (8 * t.keyWidth)) - 1;
    for (const FieldInfo& f : t.fields)
        if (f.textIn >= 0) values[static_cast<size_t>(f.textIn)] = Value(f, high, largestKey);
    std::string line;
    for (size_t i = 0; i < values.size(); ++i) line += (i ? "," : "") + values[i];
    return line + "\n";
}

class TextForm : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scale.Start()); }
    ToolResult Run(std::vector<std::string> args)
    {
        args.push_back("--line");
        args.push_back(LineOf(scale.Port()));
        return RunTool(args);
    }
    sim::Simulator scale{sim::Config{}};
};

// For each master-data type: push built lines, keep the stored records, pull, empty the scale,
// push the pulled text, compare the records, and pull again.
TEST_F(TextForm, EveryMasterTypePulledAndPushedBackStoresTheSameRecords)
{
    const std::string file = TempPath("form.txt");
    int types = 0;
    for (const TypeInfo& t : catalogue::Types()) {
        if (t.kind != catalogue::TypeKind::MasterData) continue;
        SCOPED_TRACE(std::string(t.name));
        ++types;
        const std::string name(t.name);
        // Types without a key, or with a key of fixed value, hold one record.
        bool oneRecord = t.keyWidth == 0;
        // With a constant key the low and the high line would land on the same record, so such a
        // type is tested with the high line alone.
        for (const FieldInfo& f : t.fields) oneRecord = oneRecord || (f.offset == 0 && f.fill == catalogue::Fill::Constant);
        const std::string lines = oneRecord ? Line(t, true) : Line(t, false) + Line(t, true);
        WriteFile(file, lines);
        const ToolResult push = Run({"push", name, file});
        ASSERT_EQ(push.rc, 0) << push.err << lines;
        const auto stored = scale.Records(static_cast<uint16_t>(t.code));
        ASSERT_EQ(stored.size(), oneRecord ? 1u : 2u);

        const ToolResult a = Run({"pull", name});
        ASSERT_EQ(a.rc, 0) << a.err;
        // Without this the records of the first push would still be there, and a second push that
        // stored nothing would pass. stored is a copy and is not affected.
        scale.ClearTables();
        WriteFile(file, a.out);
        ASSERT_EQ(Run({"push", name, file}).rc, 0) << a.out;
        EXPECT_EQ(scale.Records(static_cast<uint16_t>(t.code)), stored) << "pushed:\n" << lines << "pulled:\n" << a.out;
        const ToolResult b = Run({"pull", name});
        ASSERT_EQ(b.rc, 0) << b.err;
        EXPECT_EQ(b.out, a.out);
        scale.ClearTables();
    }
    // Guards against a catalogue without master-data types, where the loop would check nothing.
    EXPECT_GT(types, 0);
    std::remove(file.c_str());
}

TEST_F(TextForm, ThePluSamplePullsAsItWasPushed)
{
    const std::string sample = SCALELINK_SOURCE_DIR "/samples/plu.txt";
    ASSERT_EQ(Run({"push", "PLU", sample}).rc, 0);
    const ToolResult pull = Run({"pull", "PLU"});
    ASSERT_EQ(pull.rc, 0) << pull.err;
    EXPECT_EQ(Lines(pull.out), Lines(ReadFile(sample)));
}

// A record whose text holds the delimiter would not push back as it was.
TEST_F(TextForm, APullThatWouldNotPushBackFails)
{
    const std::string file = TempPath("comma.txt");
    WriteFile(file, "1,Fish;fresh\n");
    ASSERT_EQ(Run({"push", "Vendor", file}).rc, 0);
    // Pushed with the comma as delimiter, the semicolon is plain text; pulled with it as
    // delimiter, the record would read as three fields.
    const ToolResult pull = Run({"pull", "Vendor", "--delimiter", ";"});
    EXPECT_EQ(pull.rc, 1);
    EXPECT_NE(pull.err.find("holds the delimiter \";\""), std::string::npos) << pull.err;
    EXPECT_EQ(Run({"pull", "Vendor"}).out, "1,Fish;fresh\n");
    std::remove(file.c_str());
}

TEST_F(TextForm, ValuesTheRecordCannotHoldAreRefusedWhole)
{
    struct Case {
        const char* type;
        std::string text, error;  // error follows "FILE:"
    };
    const std::string plu = ReadFile(SCALELINK_SOURCE_DIR "/samples/plu.txt");
    const Case cases[] = {
        {"Tare", "5,10\n1,99999999999\n", "2: field tare_value: \"99999999999\" is above 2147483647"},
        {"Tare", "2,abc\n", "1: field tare_value: \"abc\" is not a number"},
        {"Tare", "3,12.7\n", "1: field tare_value: \"12.7\" is not a whole number"},
        {"Tare", "3,-\n", "1: field tare_value: \"-\" is not a number"},
        {"Tare", plu, "1: 24 fields, but a Tare line has at most 2"},
        {"PLU", "1,0,1,99999999.99\n", "1: field unit_price: \"99999999.99\" is above 21474836.47"},
        {"PLU", "1,0,1,1.005\n", "1: field unit_price: \"1.005\" is more than 2 decimals"},
        {"PLU", "1,0,1,1,0,0,0,0,0,0.1234\n", "1: field scaled_value: \"0.1234\" is more than 3 decimals"},
        {"PLU", "1,12ab\n", "1: field item_code: \"12ab\" is not digits"},
        {"PLU", "1,0,1,1,0,0,0,0,0,0,4\n", "1: field mode: \"4\" is above 3"},
        {"PLU", "1,0,1,1,0,0,0,0,0,0,0,2\n", "1: field switch1: \"2\" is above 1"},
        {"PLU", "1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,3\n", "1: field code1: \"3\" is a code the scale does not give back"},
        {"PLU", "1,0,0,0,0,0,0,0,0,0,0,0,0," + std::string(29, 'x') + "\n",
         "1: field name1: \"" + std::string(29, 'x') + "\" is longer than 28 characters"},
        {"PLU", "1,0,0,0,0,0,0,0,0,0,0,0,0,\xff\n", "1: bytes that are not UTF-8"},
        {"PLU Label", "1,0,0,0,0,0,0,0,0,0,0,5\n", "1: field code1: \"5\" is above 4"},
        {"Head and Foot", "1,1,0,x\n", "1: field flag: \"1\" is neither 0 nor 11"},
        {"Barcode", "1,EAN 9\n", "1: field barcode_type: \"EAN 9\" is not one of the names"},
        {"Vendor", "1," + TextOfUnits(21, false) + "\n", "1: field vendor_name: "},
    };
    const std::string file = TempPath("bad.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        WriteFile(file, c.text);
        const ToolResult r = Run({"push", c.type, file});
        EXPECT_EQ(r.rc, 1);
        EXPECT_NE(r.err.find(file + ":" + c.error), std::string::npos) << r.err;
    }
    EXPECT_EQ(scale.RequestCount(), 0);

    // --lenient leaves the conversion to the library: the tare saturates.
    WriteFile(file, "1,99999999999\n");
    ASSERT_EQ(Run({"push", "Tare", file, "--lenient"}).rc, 0);
    EXPECT_EQ(Run({"pull", "Tare"}).out, "1,2147483647\n");

    // A byte-order mark before the first line is skipped.
    WriteFile(file, "\xEF\xBB\xBF" "7,250\n");
    // Left in place, the mark would stand before the 7 and the key would not be a number.
    const ToolResult bom = Run({"push", "Tare", file});
    EXPECT_EQ(bom.rc, 0) << bom.err;
    EXPECT_EQ(Run({"pull", "Tare", "7", "7"}).out, "7,250\n");
    std::remove(file.c_str());
}

}  // namespace

namespace {

TEST_F(TextForm, PullFormatsReadBackWithCsvAndJsonReaders)
{
    const std::string file = TempPath("vendors.txt");
    // The semicolon, the quotes and the Chinese name are there to make the output quote and
    // escape. Python's readers judge the result independently of the program's own parser.
    WriteFile(file, "1,Fish; \"fresh\"\n2,苹果\n");
    ASSERT_EQ(Run({"push", "Vendor", file}).rc, 0);

    const ToolResult csv = Run({"pull", "Vendor", "--format", "csv", "--delimiter", "|"});
    ASSERT_EQ(csv.rc, 0) << csv.err;
    WriteFile(file, csv.out);
    EXPECT_EQ(ReadWithPython("csv", file),
              nlohmann::json::parse(R"([["vendor_number","vendor_name"],["1","Fish; \"fresh\""],["2","苹果"]])"));

    const ToolResult json = Run({"pull", "Vendor", "--format", "json"});
    ASSERT_EQ(json.rc, 0) << json.err;
    WriteFile(file, json.out);
    const nlohmann::json objects = ReadWithPython("json", file);
    EXPECT_EQ(objects, nlohmann::json::parse(
                           R"([{"vendor_number":1,"vendor_name":"Fish; \"fresh\""},{"vendor_number":2,"vendor_name":"苹果"}])"));

    // Numbers stay numbers, decimals included; codes stay text.
    ASSERT_EQ(Run({"push", "PLU", SCALELINK_SOURCE_DIR "/samples/plu.txt"}).rc, 0);
    const ToolResult plu = Run({"pull", "PLU", "--format", "json"});
    WriteFile(file, plu.out);
    const nlohmann::json plus = ReadWithPython("json", file);
    ASSERT_EQ(plus.size(), 6u);
    // JSON numbers and strings do not compare equal, so these lines check the type as well as the
    // value: a price as a number, a code of 13 digits as text.
    EXPECT_EQ(plus[0]["unit_price"], 12.5);
    EXPECT_EQ(plus[0]["item_code"], "2000001000017");
    EXPECT_EQ(plus[4]["signed_setting"], -128);
    EXPECT_EQ(plus[0].size(), 24u);
    EXPECT_EQ(Run({"pull", "PLU", "--format", "xml"}).rc, 2);
    std::remove(file.c_str());
}

}  // namespace
