// What users of a well-kept Unix tool expect: --version, help, short options,
// dry runs, messages that name what they are about, names in any form.
#include "simulator/simulator.h"
#include "tool_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace {

using namespace scalelink::test;
namespace sim = scalelink::sim;

// Checks the command-line manners of the scalelink program by running it and comparing exit
// status, standard output and standard error. Tests that need a scale use the WithScale fixture,
// whose simulator also tells whether anything reached it. Data is expected on standard output or
// in the -o file and messages on standard error, with status 0 for success, 1 for failure and 2
// for wrong usage. Most expected messages are matched as substrings, so text around them may
// change but their wording may not.
const std::vector<std::string> kSubcommands = {"ping",   "probe",  "push",     "pull", "delete", "sim",
                                               "convert", "demo", "report", "load", "load-bin"};

TEST(Conventions, VersionHelpAndExitStatuses)
{
    const ToolResult version = RunTool({"--version"});
    EXPECT_EQ(version.rc, 0);
    // Matches two lines, such as "scalelink 1.2.3" and "library: scalelink 1.2.3 (...)". The two
    // numbers are matched separately and need not be equal.
    EXPECT_TRUE(std::regex_search(version.out, std::regex("^scalelink \\d+\\.\\d+\\.\\d+\nlibrary: scalelink "
                                                          "\\d+\\.\\d+\\.\\d+ \\(.+\\)\n$")))
        << version.out;

    // A subcommand is checked here only if kSubcommands names it, so a new one has to be added
    // there.
    for (const std::string& sub : kSubcommands) {
        SCOPED_TRACE(sub);
        const ToolResult help = RunTool({"help", sub});
        EXPECT_EQ(help.rc, 0);
        // Both ways of asking must print the same text, not merely similar help.
        EXPECT_EQ(help.out, RunTool({sub, "-h"}).out);
        // Every subcommand documents the exit statuses (sim has its own help).
        if (sub != "sim") {
            EXPECT_NE(help.out.find("Exit status: 0 success, 1 failure"), std::string::npos) << help.out;
        }
    }
    EXPECT_NE(RunTool({"--help"}).out.find("130 interrupted"), std::string::npos);
    const ToolResult unknown = RunTool({"help", "frobnicate"});
    EXPECT_EQ(unknown.rc, 2);
    EXPECT_NE(unknown.err.find("unknown subcommand \"frobnicate\""), std::string::npos);

    // The type list fits the width asked for.
    const ToolResult narrow = RunTool({"push", "--help"}, {.env = {{"COLUMNS", "50"}}});
    // The help as a whole may be up to 80 wide even on a terminal of 50 columns; the list of types
    // alone must keep to 50.
    for (const std::string& l : Lines(narrow.out)) EXPECT_LE(l.size(), 80u) << l;
    // Cuts out the text from "type code:" to the next blank line. If the heading is gone, list is
    // npos and substr throws, which fails the test.
    const size_t list = narrow.out.find("type code:");
    const std::string types = narrow.out.substr(list, narrow.out.find("\n\n", list) - list);
    for (const std::string& l : Lines(types)) EXPECT_LE(l.size(), 50u) << l;
    // Found only if the quoted name stays on one line: wrapping must not break at the space inside
    // a name.
    EXPECT_NE(types.find("\"Special Offer Price\""), std::string::npos);
}

// Each test gets a new simulator, so its records and its request and connection counts start
// afresh. A failed start is fatal in SetUp, and the test body is then not run.
class WithScale : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scale.Start()); }
    std::string Line() const { return LineOf(scale.Port()); }
    sim::Simulator scale;
};

TEST_F(WithScale, ShortOptionsQuietVerboseAndCountedNouns)
{
    const std::string file = TempPath("tare.txt"), out = TempPath("tares.txt");
    WriteFile(file, "7,250\n");
    const ToolResult one = RunTool({"push", "tare", file, "-l", Line()});
    EXPECT_EQ(one.rc, 0) << one.err;
    // The noun follows the count: one "record" here, while six are "records" in the dry run below.
    EXPECT_NE(one.err.find(": 1 Tare record written in 2 exchanges"), std::string::npos) << one.err;

    // In the cluster -ql the l comes last because it takes the next argument as its value.
    const ToolResult quiet = RunTool({"push", "tare", file, "-ql", Line()});
    EXPECT_EQ(quiet.rc, 0);
    EXPECT_EQ(quiet.err, "");

    const ToolResult pulled = RunTool({"pull", "tare", "-o", out, "-v", "-l", Line()});
    EXPECT_EQ(pulled.rc, 0) << pulled.err;
    // The record comes back in the same form it was pushed in, so a pulled file equals the pushed
    // one.
    EXPECT_EQ(ReadFile(out), "7,250\n");
    EXPECT_NE(pulled.err.find("1 Tare record read to " + out), std::string::npos) << pulled.err;

    // First and last key are both included: 7 to 7 deletes one record.
    const ToolResult deleted = RunTool({"delete", "tare", "7", "7", "-l", Line()});
    EXPECT_NE(deleted.err.find(": 1 Tare record deleted"), std::string::npos) << deleted.err;
    // Quiet and verbose contradict each other, so asking for both is a usage error rather than one
    // winning.
    EXPECT_EQ(RunTool({"pull", "tare", "-q", "-v", "-l", Line()}).rc, 2);
    std::remove(file.c_str());
    std::remove(out.c_str());
}

TEST_F(WithScale, DryRunsCheckAndSendNothing)
{
    const std::string plus = SCALELINK_SOURCE_DIR "/samples/plu.txt";
    const std::string bad = TempPath("bad.txt");
    WriteFile(bad, "1,5\nTare No,Weight\n");
    struct Case {
        std::vector<std::string> args;
        int rc;
        std::string inError;
    };
    // inError is looked for on standard error in the successful cases too, since a dry run reports
    // there what it would do.
    const Case cases[] = {
        {{"push", "PLU", plus, "--dry-run"}, 0, "dry run: 6 PLU records checked in " + plus +
                                                    "; would write them to 1 scale in 1 exchange each; nothing sent"},
        {{"push", "Tare", bad, "--dry-run"}, 1, bad + ":2: the key \"Tare No\" is not a Tare key"},
        {{"delete", "PLU", "1", "9", "--dry-run"}, 0, "would delete the PLU records with keys 1 to 9"},
        {{"delete", "PLU", "--all", "--dry-run"}, 0, "would delete every PLU record on 1 scale"},
        {{"load", SCALELINK_SOURCE_DIR "/samples/plu_delete_all.txt", "--dry-run"}, 0,
         "would delete every PLU record, then write"},
        {{"load", SCALELINK_SOURCE_DIR "/samples/tare_section.txt", "--dry-run"}, 0,
         "would write 3 Tare records in 1 exchange"},
        {{"load-bin", SCALELINK_SOURCE_DIR "/samples/plu_tare.pkt", "--dry-run"}, 0,
         "would send 14 records in 5 packets to 1 scale"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args = c.args;
        // Every case is given a working scale, so that a dry run which did connect would succeed
        // and show up in the counts below.
        args.insert(args.end(), {"--line", Line()});
        const ToolResult r = RunTool(args);
        EXPECT_EQ(r.rc, c.rc) << r.err;
        EXPECT_NE(r.err.find(c.inError), std::string::npos) << r.err;
    }
    // Checked once after all cases, as the counts add up over them. The connection count also
    // catches a connection opened without a request, so not even a probe is allowed.
    EXPECT_EQ(scale.RequestCount(), 0);
    EXPECT_EQ(scale.ConnectionCount(), 0);
    std::remove(bad.c_str());
}

TEST_F(WithScale, MessagesNameTheVariableTheFileAndTheScale)
{
    // No -l is given, so the line comes from the environment, and the message has to end with the
    // variable's name.
    const ToolResult env = RunTool({"probe"}, {.env = {{"SCALELINK_LINE", "n:127.0.0.1"}}});
    EXPECT_EQ(env.rc, 2);
    EXPECT_NE(env.err.find("malformed line description \"n:127.0.0.1\": expected n:ADDRESS:PORT (in SCALELINK_LINE)"),
              std::string::npos)
        << env.err;
    const ToolResult fromEnv = RunTool({"probe"}, {.env = {{"SCALELINK_LINE", Line()}}});
    EXPECT_EQ(fromEnv.rc, 0) << fromEnv.err;

    const std::string lines = TempPath("lines.txt");
    WriteFile(lines, "# scales\n" + Line() + "\nn:127.0.0.1:99999\n");
    const ToolResult inFile = RunTool({"probe", "-l", "@" + lines});
    EXPECT_EQ(inFile.rc, 2);
    EXPECT_NE(inFile.err.find("the port is a number from 1 to 65534 (" + lines + ":3)"), std::string::npos)
        << inFile.err;
    const ToolResult missing = RunTool({"probe", "-l", "@" + lines + ".gone"});
    EXPECT_NE(missing.err.find(".gone\": No such file or directory"), std::string::npos) << missing.err;
    std::remove(lines.c_str());

    // A scale that refuses writes: the error says which scale.
    scale.MisbehaveAfterProbe({sim::Fault::kErrorMarker, 0, 0, -1});
    const ToolResult refused = RunTool({"push", "PLU", SCALELINK_SOURCE_DIR "/samples/plu.txt", "-l", Line()});
    EXPECT_EQ(refused.rc, 1);
    // rfind with position 0 returns 0 only if the text begins with the message, so nothing may be
    // printed before it. The sample's six records go in one write, hence "1 to 6".
    EXPECT_EQ(refused.err.rfind("scalelink push: 127.0.0.1:" + std::to_string(scale.Port()) +
                                    ": writing records 1 to 6: the scale answered with an error",
                                0),
              0u)
        << refused.err;
}

TEST_F(WithScale, TypesAndReportsByAnyNameOrCode)
{
    const std::string file = TempPath("tare.txt");
    WriteFile(file, "1,5\n");
    for (const char* name : {"tare", "TARE", "215"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(RunTool({"push", name, file, "-ql", Line()}).rc, 0);
    }
    // Case does not matter, and a hyphen, an underscore or a space may separate the words; 208 is
    // the same type by its code.
    for (const char* name : {"extra-text", "Extra_Text", "EXTRA text", "208"})
        EXPECT_EQ(RunTool({"pull", name, "-ql", Line()}).rc, 0) << name;
    std::remove(file.c_str());

    const ToolResult named = RunTool({"report", "Day-Time Report", "--format", "csv", "-l", Line()});
    ASSERT_EQ(named.rc, 0) << named.err;
    // Without this, the comparisons below would also pass if every form of the name printed
    // nothing.
    EXPECT_FALSE(named.out.empty());
    for (const char* name : {"day-time-report", "DAY_TIME report", "293"}) {
        SCOPED_TRACE(name);
        const ToolResult r = RunTool({"report", name, "--format", "csv", "-l", Line()});
        EXPECT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(r.out, named.out);
    }
    // Leading digits do not make a code: the whole word has to be a number or a known name.
    const ToolResult unknown = RunTool({"report", "294x", "-l", Line()});
    EXPECT_EQ(unknown.rc, 2);
}

TEST_F(WithScale, TextLinesEndInNewlineUnlessAsked)
{
    const std::string file = TempPath("tare.txt");
    // One line ends in CR LF and the other in LF. Push takes both, and pull below writes the same
    // ending for all lines, whatever the file had.
    WriteFile(file, "1,5\r\n2,7\n");
    ASSERT_EQ(RunTool({"push", "Tare", file, "-ql", Line()}).rc, 0);
    EXPECT_EQ(RunTool({"pull", "Tare", "-l", Line()}).out, "1,5\n2,7\n");
    EXPECT_EQ(RunTool({"pull", "Tare", "--crlf", "-l", Line()}).out, "1,5\r\n2,7\r\n");
    const ToolResult csv = RunTool({"report", "Time Report", "--format", "csv", "-l", Line()});
    ASSERT_EQ(csv.rc, 0) << csv.err;
    EXPECT_EQ(csv.out.find('\r'), std::string::npos);
    const ToolResult crlf = RunTool({"report", "Time Report", "--format", "csv", "--crlf", "-l", Line()});
    // Compares totals: one carriage return for each newline, so neither a bare newline nor a
    // doubled carriage return goes unnoticed on its own.
    EXPECT_EQ(std::count(crlf.out.begin(), crlf.out.end(), '\r'), std::count(crlf.out.begin(), crlf.out.end(), '\n'));
    std::remove(file.c_str());
}

}  // namespace
