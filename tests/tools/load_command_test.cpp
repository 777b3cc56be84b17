// scalelink load and load-bin against a simulated scale.
#include "head_office_support.h"
#include "simulator/simulator.h"
#include "tool_process.h"

#include <scalelink/scalelink.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace scalelink::test;
namespace sim = scalelink::sim;

// Runs the program's load and load-bin commands as processes against an in-process simulated
// scale, then compares exit code, output and error text with what the scale holds afterwards. load
// takes text files, whose first line or --mode decides how they are read; load-bin takes files of
// ready-made packets. The refusal tests also look at the scale's request count, since a bad file
// has to be rejected before anything goes out. Expected records come from the library's own text
// conversion, so the comparisons are byte for byte.
constexpr uint16_t kPlu = 207, kTare = 215;
const std::string kSamples = SCALELINK_SOURCE_DIR "/samples/";

// Builds the expected 8-byte tare record from text such as "1,250" (key, then weight) with the
// library's converter, which returns the record size on success. A failed conversion is reported
// with EXPECT, because ASSERT cannot be used in a function that returns a value; the test then
// goes on with the buffer as it stands.
sim::Bytes Tare(const std::string& text)
{
    sim::Bytes record(8);
    EXPECT_EQ(StrToBinTare(text.c_str(), static_cast<uint32_t>(text.size()), record.data(), 8, ","), 8) << text;
    return record;
}

// The steps share one scale and build on each other: the reading section near the end expects
// exactly the two tares the section before it wrote, so reordering the steps breaks it.
TEST(LoadCommand, TextBatchFilesWriteAndRead)
{
    sim::Simulator scale;
    ASSERT_TRUE(scale.Start());
    const std::string line = LineOf(scale);

    const ToolResult plus = RunTool({"load", kSamples + "plu.txt", "--line", line});
    ASSERT_EQ(plus.rc, 0) << plus.err;
    EXPECT_EQ(plus.out, "");
    EXPECT_NE(plus.err.find("6 PLU records written"), std::string::npos) << plus.err;
    EXPECT_EQ(scale.Records(kPlu).size(), 6u);

    // A first line "D:A" is taken as file mode 3 without --mode: every PLU
    // goes, then the file's own.
    const ToolResult replaced = RunTool({"load", kSamples + "plu_delete_all.txt", "--line", line});
    ASSERT_EQ(replaced.rc, 0) << replaced.err;
    // The "D:A" line is not a record, hence the minus one. Equal counts show the earlier PLUs did
    // not linger beside the new ones under keys the file lacks.
    const size_t fileLines = Lines(ReadFile(kSamples + "plu_delete_all.txt")).size() - 1;
    EXPECT_EQ(scale.Records(kPlu).size(), fileLines);

    // A section header is taken as file mode 4 without --mode.
    const std::string file = TempPath("tares.txt");
    WriteFile(file, "[KQ_STAND_FIRE,Tare,WRITE,0,0,0,0]\n1,250\n2,500\n");
    const ToolResult tares = RunTool({"load", file, "--line", line});
    ASSERT_EQ(tares.rc, 0) << tares.err;
    EXPECT_NE(tares.err.find("2 Tare records written"), std::string::npos) << tares.err;
    EXPECT_EQ(Keys(scale, kTare), (std::vector<uint32_t>{1, 2}));

    // A reading section prints the records it gets, and only those.
    WriteFile(file, "[KQ_STAND_FIRE,Tare,READ ALL,0,0,0,0]\n");
    // --crlf gives the printed lines a carriage return and line feed, which the exact comparison
    // below relies on.
    const ToolResult read = RunTool({"load", file, "--mode", "4", "--crlf", "--line", line});
    ASSERT_EQ(read.rc, 0) << read.err;
    EXPECT_EQ(read.out, "1,250\r\n2,500\r\n");

    // A report section prints its report lines.
    const ToolResult report = RunTool({"load", kSamples + "report_section.txt", "--line", line});
    ASSERT_EQ(report.rc, 0) << report.err;
    EXPECT_EQ(Lines(report.out).size(), 7u) << report.out;
    EXPECT_NE(report.err.find("7 report lines"), std::string::npos) << report.err;
    std::remove(file.c_str());
}

TEST(LoadCommand, RangedSectionsEndOnTheLastRecordAsSuccess)
{
    // Each case on a scale holding tares 1 and 2. A ranged read or delete
    // ends on the scale's "no further record" reply, which is its normal end;
    // a reply that fails its checks is a failure.
    struct Case {
        // section holds the type, operation and range of the header; the loop adds the brackets
        // and the remaining fields. An empty mode means that --mode is left out, so the header
        // itself must be recognised. left lists the tare keys expected on the scale afterwards.
        std::string section, mode;
        sim::Fault fault;
        int rc;
        std::string out, inError;
        std::vector<uint32_t> left;
    };
    // With tares 1 and 2 stored, READ GE from 1 to 100 prints both and runs out before 100, still
    // with exit code 0. A range that matches nothing, such as 5 to 9, is also a success with a
    // count of 0. The last two cases fail with exit code 1 and must leave both tares in place.
    const Case cases[] = {
        {"Tare,READ GE,1,100", "", sim::Fault::kNone, 0, "1,250\r\n2,500\r\n", "2 Tare records read", {1, 2}},
        {"Tare,READ GE,1,100", "4", sim::Fault::kNone, 0, "1,250\r\n2,500\r\n", "2 Tare records read", {1, 2}},
        {"Tare,READ GE,5,100", "", sim::Fault::kNone, 0, "", "0 Tare records read", {1, 2}},
        {"Tare,READ,2,2", "", sim::Fault::kNone, 0, "2,500\r\n", "1 Tare record read", {1, 2}},
        {"Tare,READ,7,7", "", sim::Fault::kNone, 0, "", "0 Tare records read", {1, 2}},
        {"Tare,DELETE,1,1", "", sim::Fault::kNone, 0, "", "1 Tare record deleted", {2}},
        {"Tare,DELETE,1,100", "4", sim::Fault::kNone, 0, "", "2 Tare records deleted", {}},
        {"Tare,DELETE,5,9", "", sim::Fault::kNone, 0, "", "0 Tare records deleted", {1, 2}},
        {"Tare,DELETE ALL,0,0", "", sim::Fault::kNone, 0, "", "every Tare record deleted", {}},
        {"Tare,READ GE,1,100", "", sim::Fault::kBadCrc, 1, "", "the exchange failed", {1, 2}},
        {"Tare,WRITE,0,0", "", sim::Fault::kErrorMarker, 1, "", "the scale answered with an error", {1, 2}},
    };
    const std::string file = TempPath("section.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section + " mode \"" + c.mode + "\"");
        sim::Simulator scale;
        ASSERT_TRUE(scale.Start());
        scale.PutRecord(kTare, Tare("1,250"));
        scale.PutRecord(kTare, Tare("2,500"));
        // The probe is answered as usual; the fault applies to what follows.
        scale.MisbehaveAfterProbe({c.fault, 0, 0, -1});
        // The line "3,90" follows each header, though only a WRITE has a use for it. Key 3 is in
        // no expected list: reads and deletes must not store it, and the WRITE case is answered
        // with an error.
        WriteFile(file, "[KQ_STAND_FIRE," + c.section + ",0,0,0]\n3,90\n");
        std::vector<std::string> args{"load", file, "--crlf", "--line", LineOf(scale)};
        if (!c.mode.empty()) args.insert(args.end(), {"--mode", c.mode});
        const ToolResult r = RunTool(args);
        EXPECT_EQ(r.rc, c.rc) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_NE(r.err.find(c.inError), std::string::npos) << r.err;
        // One line feed means one message: neither a progress line nor a second error may join it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The records can still be read once the scale has stopped, and nothing can change them
        // any more.
        scale.Stop();
        EXPECT_EQ(Keys(scale, kTare), c.left);
    }
    std::remove(file.c_str());
}

// All cases run against the same scale, so the single request count after the loop covers them
// together: zero means that not even a probe was sent.
TEST(LoadCommand, FilesThatDoNotFitTheirModeAreRefusedBeforeSending)
{
    sim::Simulator scale;
    ASSERT_TRUE(scale.Start());
    const std::string line = LineOf(scale);
    const std::string file = TempPath("bad.txt");
    struct Case {
        std::string text;
        std::vector<std::string> options;
        int rc;
        std::string inError;
    };
    // Line numbers in the messages count from 1 and include blank lines, so the header after an
    // empty first line is reported as ":2:". Faults in the file give exit code 1; an invalid
    // --mode is a usage error and gives 2.
    const Case cases[] = {
        {"[KQ_STAND_FIRE,PLU,WRITE,0,0,0,0]\n1,200001\n", {"--mode", "0"}, 1, ":1: a section header, which file mode 0"},
        {"1,200001\n", {"--mode", "4"}, 1, ":1: not a section header"},
        {"\n[KQ_STAND_FIRE,Bogus,READ,1,1,0,0]\n", {}, 1, ":2: unknown record type \"Bogus\" in the section header"},
        {"[KQ_STAND_FIRE,Tare,FETCH,1,1,0,0]\n", {}, 1, "unknown operation \"FETCH\""},
        {"[KQ_STAND_FIRE,Tare,READ LE,1,1,0,0]\n", {}, 1, "a READ LE section sends nothing"},
        {"[KQ_STAND_FIRE,Time Report,WRITE,1,1,0,0]\n", {}, 1, "a report section reads"},
        {"[KQ_STAND_FIRE,Tare,WRITE,0,0,0,0]\n1,5\nTare No,Weight\n", {}, 1, ":3: the key \"Tare No\" is not a Tare key"},
        {"1,200001\n", {"--mode", "2"}, 2, "--mode is 0, 1, 3 or 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteFile(file, c.text);
        std::vector<std::string> args{"load", file, "--line", line};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolResult r = RunTool(args);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_NE(r.err.find(c.inError), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(scale.RequestCount(), 0);
    std::remove(file.c_str());

    // The expected text stops after "/nonexistent." so that it fits both the .txt and the .bin
    // name.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"load", "/nonexistent.txt", "--line", line},
                                                 std::vector<std::string>{"load-bin", "/nonexistent.bin", "--line", line}}) {
        const ToolResult r = RunTool(args);
        EXPECT_EQ(r.rc, 1);
        EXPECT_NE(r.err.find("cannot read \"/nonexistent."), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// The records of a WRITE are checked field by field as push checks its
// lines, in every file mode and in records a tab separates: one bad field
// fails the whole file before anything is sent. --lenient leaves the fields
// to the library's conversion.
TEST(LoadCommand, WrittenRecordsWithFieldsTheyCannotHoldAreRefusedWhole)
{
    sim::Simulator scale;
    ASSERT_TRUE(scale.Start());
    const std::string line = LineOf(scale);
    const std::string file = TempPath("fields.txt");
    struct Case {
        std::string text;
        std::string inError;
    };
    const Case cases[] = {
        {"[KQ_STAND_FIRE,Tare,WRITE,0,0,0,0]\n1,5\n2,abc\n", ":3: field tare_value: \"abc\" is not a number"},
        {"[KQ_STAND_FIRE,Tare,WRITE,0,0,0,0]\n1,5\t2,99999999999\n",
         ":2: field tare_value: \"99999999999\" is above 2147483647"},
        {"1,0,1,1.50,0,0,0,0,0,0,0,0,0,Apple\n2,0,1,99999999.99,0,0,0,0,0,0,0,0,0,Pear\n", ":2: field unit_price: \"99999999.99\" is above 21474836.47"},
        {"D:A\n1,0,1,1.005\n", ":2: field unit_price: \"1.005\" is more than 2 decimals"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteFile(file, c.text);
        // The empty string stands for a run without the option. A dry run has to give the same
        // refusal as a real one.
        for (const char* dry : {"", "--dry-run"}) {
            std::vector<std::string> args{"load", file, "--line", line};
            if (*dry) args.push_back(dry);
            const ToolResult r = RunTool(args);
            EXPECT_EQ(r.rc, 1);
            // The whole error text is compared, which also proves that nothing else was printed.
            EXPECT_EQ(r.err, "scalelink load: " + file + c.inError + "\n");
        }
    }
    EXPECT_EQ(scale.RequestCount(), 0);

    // This is the file the loop saw refused over "abc"; --lenient is the only difference.
    WriteFile(file, cases[0].text);
    const ToolResult lenient = RunTool({"load", file, "--lenient", "--line", line});
    ASSERT_EQ(lenient.rc, 0) << lenient.err;
    EXPECT_NE(lenient.err.find("2 Tare records written"), std::string::npos) << lenient.err;
    const auto tares = scale.Records(kTare);
    // The size is asserted first because at(2) below would throw if the record were missing.
    ASSERT_EQ(tares.size(), 2u);
    EXPECT_EQ(tares.at(2), Tare("2,0"));  // the library reads "abc" as 0
    std::remove(file.c_str());
}

// The error output is set up as a terminal here because the test looks for the progress bar as
// well as the final summary. The 14 records are 11 PLUs and 3 tares.
TEST(LoadBinCommand, PacketSampleLandsOnTheScaleWithProgress)
{
    sim::Simulator scale;
    ASSERT_TRUE(scale.Start());
    const ToolResult r = RunTool({"load-bin", kSamples + "plu_tare.pkt", "--line", LineOf(scale)},
                                 ToolOptions{.input = "", .errOnTerminal = true});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("[########################] 14/14 records"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("14 records in 5 packets sent"), std::string::npos) << r.err;

    // The scale holds exactly the records of the text samples the file was
    // made from.
    const auto plus = Lines(ReadFile(kSamples + "plu_plain.txt"));
    ASSERT_EQ(scale.Records(kPlu).size(), plus.size());
    for (const std::string& text : plus) {
        sim::Bytes record(424);
        ASSERT_EQ(StrToBinPlu(text.c_str(), static_cast<uint32_t>(text.size()), record.data(), 424, ","), 424);
        // The PLU key is the first four bytes, lowest first: bytes 1, 2, 0, 0 give 1 + 2 * 256 =
        // 513. The last byte is cast before the shift, since a value of 128 or more shifted by 24
        // does not fit a signed int.
        const uint32_t key = record[0] | record[1] << 8 | record[2] << 16 | static_cast<uint32_t>(record[3]) << 24;
        EXPECT_EQ(scale.Records(kPlu).at(key), record) << text;
    }
    auto tares = Lines(ReadFile(kSamples + "tare_section.txt"));
    // The first line is the section header, not a record, and would fail the conversion.
    tares.erase(tares.begin());
    ASSERT_EQ(scale.Records(kTare).size(), tares.size());
    for (const std::string& text : tares) {
        const sim::Bytes record = Tare(text);
        // A tare key takes two bytes, lowest first, where a PLU key takes four.
        EXPECT_EQ(scale.Records(kTare).at(record[0] | record[1] << 8), record) << text;
    }
}

// Covers two kinds of failure: packets the scale refuses, after which sending continues, and files
// whose structure is broken, of which nothing may be sent.
TEST(LoadBinCommand, RefusedPacketsAndBrokenFiles)
{
    sim::Simulator scale;
    // Tare packets are refused; the PLU packets around them still land.
    scale.SetTypeHandler(kTare, [](const sim::Packet& p) {
        // The answer repeats the request's control word with the error marker added and carries no
        // records.
        return sim::Answer{static_cast<uint16_t>(p.ctrl | sim::kErrorMarker), p.size, 0, {}};
    });
    ASSERT_TRUE(scale.Start());
    const std::string line = LineOf(scale);
    const ToolResult refused = RunTool({"load-bin", kSamples + "plu_tare.pkt", "--line", line});
    EXPECT_EQ(refused.rc, 1);
    // Byte 3400 is where the second packet starts: an 8-byte header and 8 PLU records of 424 bytes
    // come before it, 8 + 3392 = 3400.
    EXPECT_NE(refused.err.find("3 packets of 5 refused; the first: packet 2 (Tare WRITE, 1 record, byte 3400)"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(scale.Records(kPlu).size(), 11u);

    // Broken files are refused before anything is sent.
    const std::string sample = ReadFile(kSamples + "plu_tare.pkt");
    // Only the 8-byte command header is copied and changed. Its type code sits in bytes 1 and 2,
    // lowest first, so 0xE7 and 0x03 make 0x03E7, which is 999.
    std::string unknownType = sample.substr(0, 8);
    unknownType[1] = static_cast<char>(0xE7);  // type code 999
    unknownType[2] = 0x03;
    struct Case {
        std::string bytes, inError;
    };
    // The cuts follow the layout of the first packet. 108 bytes end inside the first record, which
    // starts at byte 8. 3396 bytes are 4 short of the eighth record, which starts at 8 + 7 * 424 =
    // 2976. 3404 bytes end halfway through the second header.
    const Case cases[] = {
        {sample.substr(0, 108), "the file ends inside a PLU WRITE record at byte 8"},
        {sample.substr(0, 3396), "the file ends inside a PLU WRITE record at byte 2976"},
        {sample.substr(0, 3404), "the file ends inside a command header at byte 3400"},
        {unknownType + sample.substr(8), "the header at byte 0 names the record type code 999"},
    };
    const std::string file = TempPath("broken.pkt");
    // The refused run above has already reached this scale, so the count is compared with its
    // value here instead of with zero.
    const int requests = scale.RequestCount();
    for (const Case& c : cases) {
        WriteFile(file, c.bytes);
        const ToolResult r = RunTool({"load-bin", file, "--line", line});
        EXPECT_EQ(r.rc, 1);
        EXPECT_NE(r.err.find(c.inError), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(scale.RequestCount(), requests);
    std::remove(file.c_str());
}

}  // namespace
