// Runs push, pull, delete, ping and probe as processes against simulated
// scales on loopback.
#include "head_office_support.h"
#include "simulator/simulator.h"
#include "tool_process.h"

#include <scalelink/scalelink.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using scalelink::sim::Simulator;
using namespace scalelink::test;
namespace sim = scalelink::sim;

constexpr uint16_t kPlu = 207;
const std::string kSample = SCALELINK_SOURCE_DIR "/samples/plu.txt";

// The text lines of the scale's PLU records in key order, as the library
// prints them.
std::string PluText(const Simulator& scale)
{
    std::string text;
    char line[4096];
    for (const auto& [key, record] : scale.Records(kPlu)) {
        const int n = BinToStrPlu(record.data(), static_cast<uint32_t>(record.size()), line, sizeof line, ",", 0);
        EXPECT_GT(n, 0);
        // A failed conversion is reported above but does not stop the loop; without the max, a
        // negative result would turn into a huge length here.
        text.append(line, static_cast<size_t>(std::max(n, 0)));
    }
    return text;
}

// A PLU record with only its key set.
sim::Bytes PluWithKey(uint32_t key)
{
    sim::Bytes record(424, 0);
    // The key takes the first four bytes, lowest byte first: 50 becomes 32 00 00 00 in
    // hexadecimal, and 258 becomes 02 01 00 00.
    for (int i = 0; i < 4; ++i) record[i] = static_cast<unsigned char>(key >> (8 * i));
    return record;
}

// GoogleTest builds the fixture anew for each test, so each one starts with its own scale and no
// records from the test before.
class ScaleCommands : public testing::Test {
protected:
    // If the scale does not start, this fatal failure keeps the test body from running at all.
    void SetUp() override { ASSERT_TRUE(scale.Start()); }
    std::string Line() const { return LineOf(scale.Port()); }
    // Adds the fixture's scale as the last option. Tests that need another line, or none, call
    // RunTool directly.
    ToolResult Run(std::vector<std::string> args, const ToolOptions& options = {})
    {
        args.push_back("--line");
        args.push_back(Line());
        return RunTool(args, options);
    }
    // The probe test expects this scale type in its output, and the traced control word in the tax
    // rate test depends on it as well.
    Simulator scale{sim::Config{.scaleType = 3}};
};

TEST_F(ScaleCommands, PushPullAndDeleteTheSample)
{
    const ToolResult push = Run({"push", "plu", kSample});
    ASSERT_EQ(push.rc, 0) << push.err;
    EXPECT_EQ(push.out, "");
    EXPECT_NE(push.err.find("6 PLU records written"), std::string::npos) << push.err;
    EXPECT_EQ(Keys(scale, kPlu), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));

    // Standard output holds exactly the records in the form push read them:
    // no trace, no messages (with --crlf, in the library's own line ends).
    const ToolResult all = Run({"pull", "PLU", "--crlf"});
    ASSERT_EQ(all.rc, 0) << all.err;
    // The sample is split into lines and joined again with CR LF, so the comparison does not
    // depend on the line ends the file itself has.
    std::string sampleCrlf;
    for (const std::string& line : Lines(ReadFile(kSample))) sampleCrlf += line + "\r\n";
    EXPECT_EQ(all.out, sampleCrlf);
    // The library's own text form exchanges PLU fields 7 and 8.
    EXPECT_NE(all.out, PluText(scale));
    EXPECT_EQ(all.err.find("lpPackHeader"), std::string::npos);
    EXPECT_EQ(Lines(all.out).size(), 6u);

    // Pulled lines push back unchanged.
    const std::string copy = TempPath("pulled.txt");
    WriteFile(copy, all.out);
    // Emptying the scale first makes sure that what is pulled afterwards can only have come from
    // the copy.
    ASSERT_EQ(Run({"delete", "PLU", "--all"}).rc, 0);
    EXPECT_TRUE(scale.Records(kPlu).empty());
    ASSERT_EQ(Run({"push", "PLU", copy}).rc, 0);
    const ToolResult again = Run({"pull", "PLU"});
    ASSERT_EQ(again.rc, 0) << again.err;
    // Compared line by line and not as a whole, because this pull runs without --crlf.
    EXPECT_EQ(Lines(again.out), Lines(ReadFile(kSample)));
    std::remove(copy.c_str());

    // Both ends belong to the range: 2 to 4 gives the three records 2, 3 and 4.
    const ToolResult range = Run({"pull", "PLU", "2", "4"});
    ASSERT_EQ(range.rc, 0) << range.err;
    const auto lines = Lines(range.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, 2), "2,");
    EXPECT_EQ(lines[2].substr(0, 2), "4,");

    const ToolResult del = Run({"delete", "PLU", "2", "3"});
    ASSERT_EQ(del.rc, 0) << del.err;
    EXPECT_NE(del.err.find("2 PLU records deleted"), std::string::npos) << del.err;
    EXPECT_EQ(Keys(scale, kPlu), (std::vector<uint32_t>{1, 4, 5, 6}));
}

TEST_F(ScaleCommands, DeleteTakesNothingPastItsRange)
{
    // The scale's ranged delete removes the next record at or after a missing
    // key, wherever it is; the program must not let it reach key 50.
    for (uint32_t key : {1u, 3u, 50u}) scale.PutRecord(kPlu, PluWithKey(key));
    // Of the range 2 to 4 only key 3 exists. Asking the scale blindly for each number would go
    // wrong at 4, where the next record it finds is 50.
    const ToolResult del = Run({"delete", "PLU", "2", "4"});
    ASSERT_EQ(del.rc, 0) << del.err;
    EXPECT_EQ(Keys(scale, kPlu), (std::vector<uint32_t>{1, 50}));

    // A range without records is not an error: the status is 0 and the count says that nothing was
    // deleted.
    const ToolResult none = Run({"delete", "PLU", "5", "9"});
    ASSERT_EQ(none.rc, 0) << none.err;
    EXPECT_NE(none.err.find("0 PLU records deleted"), std::string::npos) << none.err;
    EXPECT_EQ(Keys(scale, kPlu), (std::vector<uint32_t>{1, 50}));
}

TEST_F(ScaleCommands, OtherTypesByNameInAnyCaseAndTraceOnRequest)
{
    const std::string file = TempPath("tax.txt");
    // A blank line and two kinds of line end in one file: the blank line is skipped, and the CR
    // does not become part of the value.
    WriteFile(file, "1,7.5\n\n2,19\r\n");
    const ToolResult push = Run({"push", "TAX-rate", file, "--trace"});
    ASSERT_EQ(push.rc, 0) << push.err;
    EXPECT_NE(push.err.find("lpPackHeader->wCtrl: "), std::string::npos);
    // One line per packet (two tax rates, scale type 3, WRITE), each ending in a line feed.
    size_t traced = 0;
    for (const std::string& line : Lines(push.err))
        if (line.starts_with("lpPackHeader")) {
            // The whole line is compared, so a trace that ran into other output on the same line
            // would fail.
            EXPECT_EQ(line, "lpPackHeader->wCtrl: 48");
            ++traced;
        }
    EXPECT_EQ(traced, 2u) << push.err;
    EXPECT_EQ(Keys(scale, 218), (std::vector<uint32_t>{1, 2}));
    std::remove(file.c_str());

    const ToolResult pull = Run({"pull", "Tax Rate"});
    ASSERT_EQ(pull.rc, 0) << pull.err;
    // Rates come back with two decimals, so 7.5 returns as 7.50 and, unlike the PLU sample, the
    // text is not the same as what was pushed.
    EXPECT_EQ(pull.out, "1,7.50\n2,19.00\n");

    // Key ranges are checked against the type's key width (one byte here).
    const ToolResult wide = Run({"pull", "tax rate", "0", "256"});
    EXPECT_EQ(wide.rc, 2);
    EXPECT_NE(wide.err.find("numbers from 0 to 255"), std::string::npos) << wide.err;
}

TEST_F(ScaleCommands, PingAndProbe)
{
    // Both commands take the line description as a plain argument, not after --line, so the
    // fixture's Run cannot be used.
    const ToolResult probe = RunTool({"probe", Line()});
    ASSERT_EQ(probe.rc, 0) << probe.err;
    EXPECT_EQ(probe.out, "127.0.0.1:" + std::to_string(scale.Port()) + "  scale type 3  (reply status 102)\n");

    const ToolResult ping = RunTool({"ping", Line()});
    ASSERT_EQ(ping.rc, 0) << ping.err;
    EXPECT_NE(ping.out.find("TCP port " + std::to_string(scale.Port()) + " open"), std::string::npos) << ping.out;
}

TEST_F(ScaleCommands, BadInputGivesOneErrorLineAndNonZeroStatus)
{
    // A port that nothing listens on: a scale that has stopped.
    Simulator gone;
    // Starting the simulator and stopping it again gives a real port number that nothing answers
    // on any more.
    ASSERT_TRUE(gone.Start());
    const std::string deadLine = LineOf(gone.Port());
    gone.Stop();
    const std::string unreadable = TempPath("missing.txt");

    struct Case {
        std::vector<std::string> args;
        int rc;
        std::string inError;
    };
    // Status 2 stands for a command that is wrong as written, such as an unknown type, a bad line
    // description or a missing option. Status 1 stands for a correct command that failed while
    // running, on an unreadable file or a refused connection.
    const Case cases[] = {
        {{"push", "XYZ", kSample, "--line", Line()}, 2, "unknown record type \"XYZ\""},
        {{"pull", "Plu Sale Report", "--line", Line()}, 2, "unknown record type"},
        {{"push", "PLU", unreadable, "--line", Line()}, 1, "cannot read \"" + unreadable + "\""},
        {{"push", "PLU", "/", "--line", Line()}, 1, "Is a directory"},
        {{"pull", "PLU", "--line", "n:127.0.0.1"}, 2, "malformed line description \"n:127.0.0.1\""},
        {{"pull", "PLU", "--line", "serial:COM1:96"}, 2, "malformed line description"},
        {{"probe", "n:127.0.0.300:5"}, 2, "is not an IPv4 address"},
        {{"probe", "n:127.0.0.1:0"}, 2, "the port is a number from 1 to 65534"},
        {{"probe", "n:127.0.0.1:65535"}, 2, "the port is a number from 1 to 65534"},
        {{"pull", "PLU", "--line", "@" + unreadable}, 2, "cannot read the line file"},
        {{"pull", "PLU"}, 2, "no line given"},
        {{"pull", "PLU", "--line", deadLine}, 1, "cannot connect to 127.0.0.1:"},
        {{"push", "PLU", kSample, "--line", deadLine}, 1, "Connection refused"},
        {{"ping", deadLine}, 1, "Connection refused"},
        {{"delete", "PLU", "--line", Line()}, 2, "give FROM TO, or --all"},
        {{"delete", "PLU", "1", "2", "--all", "--line", Line()}, 2, "not both"},
        {{"pull", "PLU", "5", "--line", Line()}, 2, "give both FROM and TO"},
        {{"pull", "PLU", "9", "5", "--line", Line()}, 2, "FROM is above TO"},
        {{"push", "PLU", kSample, "--bogus", "--line", Line()}, 2, "unknown option \"--bogus\""},
        {{"pull", "PLU", "--line", Line() + "," + deadLine}, 2, "several scales need --output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const ToolResult r = RunTool(c.args);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_NE(r.err.find(c.inError), std::string::npos) << r.err;
        // One line feed means one message and no usage text after it; together with the empty
        // output below, a script reading standard output gets nothing but records.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // The scale was empty at the start, so this shows that none of the failing pushes wrote a
    // record.
    EXPECT_TRUE(scale.Records(kPlu).empty());
}

TEST_F(ScaleCommands, ScaleFailuresAreReported)
{
    // A heading line, or a key past the type's key width, stops the push
    // before anything is sent.
    struct Bad {
        const char* type;
        std::string text, inError;
    };
    const std::string file = TempPath("bad.txt");
    const Bad bad[] = {
        {"PLU", "PLU No,Barcode\n1,2000001000017\n", ":1: the key \"PLU No\" is not a PLU key"},
        {"Group", "1,Fish,0\n\n256,Meat,0\n", ":3: the key \"256\" is not a Group key (0 to 255)"},
        {"Tare", "-1,5\n", ":1: the key \"-1\" is not a Tare key (0 to 65535)"},
    };
    for (const Bad& b : bad) {
        WriteFile(file, b.text);
        const ToolResult r = Run({"push", b.type, file});
        EXPECT_EQ(r.rc, 1);
        EXPECT_NE(r.err.find(file + b.inError), std::string::npos) << r.err;
    }
    EXPECT_EQ(scale.RequestCount(), 0);
    std::remove(file.c_str());

    // The fault begins only after the probe, so the program still recognises the scale and the
    // failure falls on the exchange of records.
    scale.MisbehaveAfterProbe({sim::Fault::kErrorMarker, 0, 0, -1});
    const ToolResult refused = Run({"push", "PLU", kSample});
    EXPECT_EQ(refused.rc, 1);
    EXPECT_NE(refused.err.find("the scale answered with an error"), std::string::npos) << refused.err;

    // Clears the error marker before the next fault is set, so that the pull fails on the checksum
    // alone.
    scale.SetMisbehaviour({});
    scale.MisbehaveAfterProbe({sim::Fault::kBadCrc, 0, 0, -1});
    const ToolResult corrupt = Run({"pull", "PLU"});
    EXPECT_EQ(corrupt.rc, 1);
    EXPECT_NE(corrupt.err.find("reading after 0 records: the exchange failed"), std::string::npos) << corrupt.err;
}

TEST_F(ScaleCommands, ProgressRowsOnlyOnATerminal)
{
    std::string many;
    for (int key = 1; key <= 60; ++key) many += std::to_string(key) + ",5\n";
    const std::string file = TempPath("tares.txt");
    WriteFile(file, many);

    // Standard error is not a terminal here, so neither an escape character nor the '[' of a
    // progress bar may appear in it.
    const ToolResult plain = Run({"push", "Tare", file});
    ASSERT_EQ(plain.rc, 0) << plain.err;
    EXPECT_EQ(plain.err.find('\x1b'), std::string::npos) << plain.err;
    EXPECT_EQ(plain.err.find('['), std::string::npos) << plain.err;

    // Empties the scale, so the pull that follows runs on a terminal with nothing to read and
    // still has to succeed.
    ASSERT_EQ(Run({"delete", "tare", "--all"}).rc, 0);
    const ToolResult onTerminal = Run({"pull", "Tare"}, ToolOptions{.input = "", .errOnTerminal = true});
    ASSERT_EQ(onTerminal.rc, 0) << onTerminal.err;
    const ToolResult filled = Run({"push", "Tare", file}, ToolOptions{.input = "", .errOnTerminal = true});
    ASSERT_EQ(filled.rc, 0) << filled.err;
    EXPECT_NE(filled.err.find("[########################] 60/60 records"), std::string::npos) << filled.err;
    EXPECT_EQ(Keys(scale, 215).size(), 60u);

    const ToolResult pulled = Run({"pull", "Tare"}, ToolOptions{.input = "", .errOnTerminal = true});
    ASSERT_EQ(pulled.rc, 0) << pulled.err;
    // The progress goes to standard error even on a terminal, so standard output holds the 60
    // records and nothing else.
    EXPECT_EQ(Lines(pulled.out).size(), 60u);
    EXPECT_NE(pulled.err.find("60 records"), std::string::npos) << pulled.err;
    EXPECT_NE(pulled.err.find("done"), std::string::npos) << pulled.err;
    std::remove(file.c_str());
}

}  // namespace
