// Runs the built scalelink program as a process on the PLU sample.
#include "support/hex.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Drives the built command-line program through a shell and checks its exit code, stdout and
// stderr. RunTool puts the input in a temporary file, redirects all three streams and hands back
// what came out as a Result. The fixture loads the PLU sample anew for each of its tests, as raw
// text and as lines, while the locale test builds its own input. Output of one run often becomes
// the input of the next, so files are handled in binary mode.
struct Result {
    int rc = -1;
    std::string out, err;
};

std::string ReadFile(const std::string& path)
{
    // A file that cannot be opened yields an empty string without an error; SetUp notices a
    // missing sample by its line count.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& data)
{
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the shell opens it.
    std::ofstream(path, std::ios::binary) << data;
}

// Runs "scalelink ARGS" with input on stdin in a UTF-8 locale, or in locale.
Result RunTool(const std::string& args, const std::string& input, const std::string& locale = "C.UTF-8")
{
    static int serial = 0;
    // The process id separates test processes running side by side, the serial number separates
    // calls within one process.
    const std::string base =
        testing::TempDir() + "scalelink_convert_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
    WriteFile(base + ".in", input);
    // The locale applies to this one command only. args enters the shell text unquoted, so callers
    // must quote what the shell would interpret, such as a tab or '|'.
    const std::string command = "LC_ALL=" + locale + " '" SCALELINK_BINARY_DIR "/tools/scalelink' " + args + " < '" +
                                base + ".in' > '" + base + ".out' 2> '" + base + ".err'";
    Result r;
    const int status = std::system(command.c_str());
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFile(base + ".out");
    r.err = ReadFile(base + ".err");
    for (const char* ext : {".in", ".out", ".err"}) std::remove((base + ext).c_str());
    return r;
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream s(text);
    for (std::string line; std::getline(s, line);) {
        // "\r\n" and "\n" endings give the same line, and blank lines are dropped, so callers can
        // count records by counting lines.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// The line with its fields 7 and 8 exchanged.
std::string SwapSevenAndEight(const std::string& line)
{
    std::vector<std::string> f;
    size_t start = 0;
    // For "a,b,c" the loop stores "a" and "b" and leaves start at "c", which is added after it.
    // Empty fields are kept, so 23 commas give 24 fields.
    for (size_t p; (p = line.find(',', start)) != std::string::npos; start = p + 1) f.push_back(line.substr(start, p - start));
    f.push_back(line.substr(start));
    EXPECT_EQ(f.size(), 24u) << line;
    // The EXPECT above records a failure but does not return, so a short line still gets here and
    // must not be indexed. Indices count from 0.
    if (f.size() > 8) std::swap(f[7], f[8]);
    std::string out;
    for (size_t i = 0; i < f.size(); ++i) out += (i ? "," : "") + f[i];
    return out;
}

class ConvertTool : public testing::Test {
protected:
    void SetUp() override
    {
        sample_ = ReadFile(SCALELINK_SOURCE_DIR "/samples/plu.txt");
        lines_ = SplitLines(sample_);
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs on an
        // empty sample.
        ASSERT_GE(lines_.size(), 5u);
    }
    std::string sample_;
    std::vector<std::string> lines_;
};

TEST_F(ConvertTool, SampleRoundTripsBothWays)
{
    const Result bin = RunTool("convert PLU --to-bin", sample_);
    ASSERT_EQ(bin.rc, 0) << bin.err;
    EXPECT_EQ(bin.err, "");
    // Records are written back to back, 424 bytes each with no separator.
    ASSERT_EQ(bin.out.size(), lines_.size() * 424);

    const Result text = RunTool("convert PLU --to-text", bin.out);
    ASSERT_EQ(text.rc, 0) << text.err;
    const std::vector<std::string> once = SplitLines(text.out);
    ASSERT_EQ(once.size(), lines_.size());
    for (size_t i = 0; i < once.size(); ++i) EXPECT_EQ(once[i], SwapSevenAndEight(lines_[i]));
    // Every printed line ends in "\r\n".
    EXPECT_EQ(text.out.size(), [&] { size_t n = 0; for (auto& l : once) n += l.size() + 2; return n; }());

    // A second round trip exchanges positions 7 and 8 back.
    const Result bin2 = RunTool("convert plu --to-bin", text.out);
    ASSERT_EQ(bin2.rc, 0) << bin2.err;
    const Result text2 = RunTool("convert PLU --to-text", bin2.out);
    ASSERT_EQ(text2.rc, 0) << text2.err;
    EXPECT_EQ(SplitLines(text2.out), lines_);
}

TEST_F(ConvertTool, HexLinesAndDelimiter)
{
    const Result raw = RunTool("convert PLU --to-bin", sample_);
    const Result hex = RunTool("convert PLU --to-bin --hex", sample_);
    ASSERT_EQ(hex.rc, 0) << hex.err;
    const std::vector<std::string> hexLines = SplitLines(hex.out);
    ASSERT_EQ(hexLines.size(), lines_.size());
    std::string joined;
    for (const std::string& h : hexLines) {
        const auto bytes = scalelink::test::FromHex(h);
        ASSERT_EQ(bytes.size(), 424u);
        joined.append(bytes.begin(), bytes.end());
    }
    EXPECT_EQ(joined, raw.out);

    const Result fromHex = RunTool("convert PLU --to-text --hex", hex.out);
    const Result fromRaw = RunTool("convert PLU --to-text", raw.out);
    ASSERT_EQ(fromHex.rc, 0) << fromHex.err;
    EXPECT_EQ(fromHex.out, fromRaw.out);

    // The same records from tab-delimited lines, printed back with tabs.
    std::string tabbed = sample_;
    for (char& c : tabbed)
        if (c == ',') c = '\t';
    // The C++ literal already holds a real tab; the single quotes stop the shell from taking it as
    // a gap between arguments.
    const Result tabBin = RunTool("convert PLU --to-bin --delimiter '\t'", tabbed);
    ASSERT_EQ(tabBin.rc, 0) << tabBin.err;
    EXPECT_EQ(tabBin.out, raw.out);
    const Result tabText = RunTool("convert PLU --to-text --delimiter '\t'", raw.out);
    std::string expected = fromRaw.out;
    for (char& c : expected)
        if (c == ',') c = '\t';
    EXPECT_EQ(tabText.out, expected);
}

TEST_F(ConvertTool, FailuresExitNonZeroWithOneLineOnStderr)
{
    const Result raw = RunTool("convert PLU --to-bin", sample_);
    struct Case {
        std::string args, input, inError;
        int rc;
    };
    const Case cases[] = {
        {"convert XYZ --to-bin", sample_, "unknown record type \"XYZ\"", 2},
        {"convert PLU", sample_, "--to-bin or --to-text", 2},
        {"convert --to-bin", sample_, "no record type", 2},
        {"convert PLU --to-bin --to-text", sample_, "exclude each other", 2},
        {"convert PLU --to-bin --delimiter", sample_, "--delimiter needs a value", 2},
        {"convert PLU --to-bin --bogus", sample_, "unknown option \"--bogus\"", 2},
        {"frobnicate", "", "unknown subcommand \"frobnicate\"", 2},
        {"convert PLU --to-text", raw.out.substr(0, 500), "ends inside a record: 76 bytes left after 1", 1},
        {"convert PLU --to-text --hex", "00 11 zz\n", "line 1: not a line of hex digit pairs", 1},
        {"convert PLU --to-text --hex", "\n0011\n", "line 2: 2 bytes, a PLU record has 424", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = RunTool(c.args, c.input);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_NE(r.err.find(c.inError), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // Stdout stays empty even for the truncated input, whose first record is complete.
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(ConvertTool, HelpGoesToStdout)
{
    const Result program = RunTool("--help", "");
    EXPECT_EQ(program.rc, 0);
    EXPECT_NE(program.out.find("convert"), std::string::npos);
    const Result convert = RunTool("convert --help", "");
    EXPECT_EQ(convert.rc, 0);
    EXPECT_NE(convert.out.find("usage: scalelink convert TYPE --to-bin|--to-text"), std::string::npos);
    EXPECT_NE(convert.out.find("\"PLU\""), std::string::npos);
    EXPECT_EQ(convert.err, "");
}

// Under a GBK locale the library's code page is GBK (taken from the locale's
// name where the locale is not installed): the trail byte 7C of 亅 (81 7C)
// is no delimiter.
TEST(ConvertToolLocale, DoubleByteCharacterWithTheDelimiterAsTrailByte)
{
    const Result bin = RunTool("convert Group --to-bin --delimiter '|'", "1|\x81\x7C|5\n", "zh_CN.GBK");
    ASSERT_EQ(bin.rc, 0) << bin.err;
    ASSERT_EQ(bin.out.size(), 52u);
    // The character is U+4E85, stored as a little-endian UTF-16 unit: 85 4E, followed by zeros.
    // Had the line been split at byte 7C, the character would be cut in half and the 5 would land
    // in a later field.
    EXPECT_EQ(scalelink::test::ToHex(reinterpret_cast<const unsigned char*>(bin.out.data()) + 4, 4), "85 4E 00 00");
    EXPECT_EQ(scalelink::test::ToHex(reinterpret_cast<const unsigned char*>(bin.out.data()) + 48, 4), "05 00 00 00");
    const Result text = RunTool("convert Group --to-text --delimiter '|'", bin.out, "zh_CN.GBK");
    ASSERT_EQ(text.rc, 0) << text.err;
    EXPECT_EQ(text.out, "1|\x81\x7C|5\r\n");
}

}  // namespace
