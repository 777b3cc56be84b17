// scalelink backup and restore: a scale restored from a backup holds the
// same records of every type, and its own backup has the same files; a
// backup whose files do not match its manifest is refused before anything
// is sent.
#include "head_office_support.h"
#include "input/type_names.h"
#include "state/sha256.h"

#include <unistd.h>

#include <csignal>

#include <dirent.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

namespace {

using namespace scalelink::test;
namespace sim = scalelink::sim;

// The master-data types the simulator keeps (its memory left out).
const std::vector<uint16_t> kMasterTypes = {204, 207, 208, 209, 210, 211, 212, 213, 214, 215,
                                            216, 218, 219, 220, 221, 224, 233, 243};

// Entries that begin with a dot are left out, and a directory that cannot be opened gives an empty
// set. The set is sorted, which Newest relies on.
std::set<std::string> Names(const std::string& dir)
{
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// The newest generation of a scale's backups.
std::string Newest(const std::string& scaleDir)
{
    std::set<std::string> names = Names(scaleDir);
    // The last name in sorted order counts as the newest, so generation names must sort by age.
    // Without a generation the result is a path ending in "/none", because rbegin of an empty set
    // must not be dereferenced.
    return names.empty() ? scaleDir + "/none" : scaleDir + "/" + *names.rbegin();
}

// A scale holding records of every master type: the sample batch files.
void Fill(const sim::Simulator& scale)
{
    // A failed ASSERT here returns from Fill only and the calling test runs on, so the caller
    // checks for itself that each type has records.
    DIR* d = opendir(SCALELINK_SOURCE_DIR "/samples");
    ASSERT_NE(d, nullptr);
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        // The suffix "_section.txt" is 12 characters long; the size test comes first because
        // substr throws when its start lies past the end of the name.
        if (name.size() < 12 || name.substr(name.size() - 12) != "_section.txt" || name.find("report") == 0) continue;
        const ToolResult r = RunTool({"load", SCALELINK_SOURCE_DIR "/samples/" + name, "--line", LineOf(scale), "-q"});
        ASSERT_EQ(r.rc, 0) << name << r.err;
    }
    closedir(d);
}

// Carries records from one scale to another through a backup, then backs up the second scale and
// compares both the records and the files. Two fleet entries share one backup directory, each with
// a subdirectory named after its scale.
TEST(Backup, RestoreOntoAnEmptiedScaleGivesTheSameRecordsAndFiles)
{
    sim::Simulator original, replacement;
    ASSERT_TRUE(original.Start() && replacement.Start());
    Fill(original);
    // An empty type would make the later comparison pass without showing anything, so each one
    // must hold records first.
    for (uint16_t type : kMasterTypes) ASSERT_FALSE(original.Records(type).empty()) << type;
    const std::string fleet = FleetFileFor({&original, &replacement}), dir = TempPath("backup");

    ToolResult r = RunTool({"backup", dir, "--fleet", fleet, "--only", "scale-1"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const std::string first = Newest(dir + "/scale-1");
    std::set<std::string> files = Names(first);
    // One file for each of the 18 types plus the manifest gives 19.
    EXPECT_EQ(files.size(), kMasterTypes.size() + 1) << r.err;
    const nlohmann::json manifest = nlohmann::json::parse(ReadFile(first + "/manifest.json"));
    EXPECT_EQ(manifest["files"].size(), kMasterTypes.size());
    EXPECT_EQ(manifest["scale"], "scale-1");
    for (const auto& f : manifest["files"])
        EXPECT_EQ(Lines(ReadFile(first + "/" + f["file"].get<std::string>())).size(), f["records"].get<size_t>());

    // The replacement holds records of its own, which go.
    WriteFile(dir + "/junk.txt", PluFile(900, 910));
    // These PLUs are not in the backup. If restore only added or overwrote records, they would
    // remain and the comparison of type records would fail.
    ASSERT_EQ(RunTool({"push", "PLU", dir + "/junk.txt", "--line", LineOf(replacement)}).rc, 0);
    // DIR alone names scale-2's own backup, which there is none of.
    r = RunTool({"restore", dir, "--fleet", fleet, "--only", "scale-2"});
    EXPECT_EQ(r.rc, 1) << r.err;
    EXPECT_NE(r.err.find("no backup in \"" + dir + "/scale-2\""), std::string::npos) << r.err;
    // Naming the generation directory itself lets scale-2 take the backup made from scale-1.
    r = RunTool({"restore", first, "--fleet", fleet, "--only", "scale-2"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // Every type comes back alike: the backup's files hold the form push reads.
    for (uint16_t type : kMasterTypes) EXPECT_EQ(original.Records(type), replacement.Records(type)) << type;

    r = RunTool({"backup", dir, "--fleet", fleet, "--only", "scale-2"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const std::string second = Newest(dir + "/scale-2");
    EXPECT_EQ(Names(second), files);
    for (const std::string& name : files) {
        // The manifest is left out of the byte comparison because it names the scale it was taken
        // from.
        if (name != "manifest.json") {
            EXPECT_EQ(ReadFile(first + "/" + name), ReadFile(second + "/" + name)) << name;
        }
    }
    std::system(("rm -rf '" + dir + "' '" + fleet + "'").c_str());
}

// Damages the one data file of a backup in three ways and expects each restore to fail before the
// target gets a request. Putting the original bytes back must then make the same backup
// restorable, which shows that the damage alone caused the refusals.
TEST(Backup, RestoreRefusesABackupThatDoesNotMatchItsManifest)
{
    sim::Simulator scale, target;
    ASSERT_TRUE(scale.Start() && target.Start());
    const std::string file = TempPath("plu.txt"), dir = TempPath("backup");
    WriteFile(file, PluFile(1, 20));
    ASSERT_EQ(RunTool({"push", "PLU", file, "--line", LineOf(scale)}).rc, 0);
    ASSERT_EQ(RunTool({"backup", dir, "--line", LineOf(scale)}).rc, 0);
    const std::string backup = Newest(dir + "/127.0.0.1_" + std::to_string(scale.Port()));
    const std::string good = ReadFile(backup + "/plu.csv");
    ASSERT_EQ(Lines(good).size(), 20u);

    const std::vector<std::pair<std::string, std::string>> tampered = {
        {PluFile(1, 20, 7), "does not match the manifest"},
        {good.substr(0, good.rfind('\n', good.size() - 2) + 1), "does not match the manifest"},
        {"", "cannot read"},
    };
    for (const auto& [text, expected] : tampered) {
        if (text.empty())
            std::remove((backup + "/plu.csv").c_str());
        else
            WriteFile(backup + "/plu.csv", text);
        const ToolResult r = RunTool({"restore", backup, "--line", LineOf(target)});
        EXPECT_EQ(r.rc, 1) << r.err;
        EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
        // Nothing has contacted the target before this loop, so its count must still be zero after
        // each refusal.
        EXPECT_EQ(target.RequestCount(), 0);
    }
    WriteFile(backup + "/plu.csv", good);
    // One scale only.
    EXPECT_EQ(RunTool({"restore", backup, "--line", LineOf(target) + "," + LineOf(scale)}).rc, 2);
    const ToolResult r = RunTool({"restore", backup, "--line", LineOf(target)});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(Keys(target, kPluType), Keys(scale, kPluType));
    std::system(("rm -rf '" + dir + "' '" + file + "'").c_str());
}

}  // namespace

namespace {

// A PLU line with the name given, its fields at ";".
std::string Named(int key, const std::string& name)
{
    return std::to_string(key) + ";0;101;2.50;0;0;1;20;10;0.250;1;0;1;" + name + ";Generated;11.90;0;1;1;2;0;7;0;0\n";
}

// Two running scales with a backup directory and a scratch file, both removed at the end. The
// constructor uses EXPECT because ASSERT returns from its function, which a constructor does not
// allow.
struct TwoScales {
    sim::Simulator from, to;
    std::string dir = TempPath("backup"), file = TempPath("plu.txt");
    TwoScales() { EXPECT_TRUE(from.Start() && to.Start()); }
    ~TwoScales() { std::system(("rm -rf '" + dir + "' '" + file + "'").c_str()); }
    // A scale given by --line has no fleet name, so its backups lie in a directory named from its
    // address and port.
    std::string ScaleDir() const { return dir + "/127.0.0.1_" + std::to_string(from.Port()); }
    ToolResult Push(const sim::Simulator& s, const std::string& type, const std::string& text,
                    const std::string& delimiter = ",")
    {
        WriteFile(file, text);
        return RunTool({"push", type, file, "--line", LineOf(s), "--delimiter", delimiter});
    }
};

// Uses names with a comma, quotes, a pipe and a tab, which clash with common delimiters, and
// follows them through each output form and on to a second scale.
TEST(Backup, AnyTextTheScaleHoldsGoesThroughPullCsvJsonAndABackup)
{
    TwoScales c;
    // The fields are split at ";" since none of the three names contains one.
    const std::string text = Named(1, "Käse, alt") + Named(2, "Say \"hi\"") + Named(3, "a,b|c\tt");
    ASSERT_EQ(c.Push(c.from, "PLU", text, ";").rc, 0);
    ToolResult r = RunTool({"pull", "PLU", "--line", LineOf(c.from), "--format", "csv"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find(",\"Käse, alt\","), std::string::npos) << r.out;
    // CSV doubles a quote inside a quoted field, so Say "hi" is expected with two quotes on each
    // side of hi.
    EXPECT_NE(r.out.find(",\"Say \"\"hi\"\"\","), std::string::npos) << r.out;
    r = RunTool({"pull", "PLU", "--line", LineOf(c.from), "--format", "json"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(Lines(r.out)[0])["name1"], "Käse, alt");
    // Text needs a delimiter the data lacks.
    EXPECT_EQ(RunTool({"pull", "PLU", "--line", LineOf(c.from)}).rc, 1);

    r = RunTool({"backup", c.dir, "--line", LineOf(c.from)});
    ASSERT_EQ(r.rc, 0) << r.err;
    r = RunTool({"restore", c.ScaleDir(), "--line", LineOf(c.to), "--only-types", "PLU"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(c.to.Records(kPluType), c.from.Records(kPluType));
}

// Changes a scale after its backup, then restores in three steps: a dry run, PLU alone, and the
// whole backup. The order matters, since each step checks what the one before it left alone.
TEST(Backup, RestoreMakesEveryTypeOfTheBackupEqualOrOnlyTheTypesNamed)
{
    TwoScales c;
    ASSERT_EQ(c.Push(c.from, "PLU", PluFile(1, 10)).rc, 0);
    ASSERT_EQ(RunTool({"backup", c.dir, "--line", LineOf(c.from)}).rc, 0);
    // Every type has its file, empty ones included.
    const auto manifest = nlohmann::json::parse(ReadFile(Newest(c.ScaleDir()) + "/manifest.json"));
    EXPECT_EQ(manifest["files"].size(), kMasterTypes.size());
    // Kept as raw records, so that the later checks compare contents and not just keys or counts.
    const auto before = c.from.Records(kPluType);

    // Pushed by mistake: tares, and PLUs past the backup's.
    ASSERT_EQ(c.Push(c.from, "Tare", "1,5\n2,7\n").rc, 0);
    // PLUs 5 to 20 over the existing 1 to 10 leave 1 to 20, hence the 20 deletions and 10 writes
    // that the dry run reports.
    ASSERT_EQ(c.Push(c.from, "PLU", PluFile(5, 20, 7)).rc, 0);
    ToolResult r = RunTool({"restore", c.ScaleDir(), "--line", LineOf(c.from), "--only-types", "PLU", "--dry-run"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("PLU: would delete 20, write 10; nothing changed"), std::string::npos) << r.err;
    EXPECT_EQ(c.from.Records(kPluType).size(), 20u);
    r = RunTool({"restore", c.ScaleDir(), "--line", LineOf(c.from), "--only-types", "PLU"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(c.from.Records(kPluType), before);
    // Type 215 holds the two tares pushed above. They must outlast a restore limited to PLU.
    EXPECT_EQ(c.from.Records(215).size(), 2u) << "only PLU restored";
    r = RunTool({"restore", c.ScaleDir(), "--line", LineOf(c.from)});
    ASSERT_EQ(r.rc, 0) << r.err;
    // The backup's tare file is empty, and restoring an empty file clears the type: both tares go.
    EXPECT_TRUE(c.from.Records(215).empty());
    EXPECT_EQ(c.from.Records(kPluType), before);
}

// Makes three backups with --keep 2, interrupts a fourth, and checks that the two kept generations
// are unchanged in name and can each be restored.
TEST(Backup, GenerationsAreKeptAndAnInterruptedBackupLeavesThemIntact)
{
    TwoScales c;
    ASSERT_EQ(c.Push(c.from, "PLU", PluFile(1, 5)).rc, 0);
    for (int i = 0; i < 3; ++i) {
        const ToolResult r = RunTool({"backup", c.dir, "--line", LineOf(c.from), "--keep", "2"});
        ASSERT_EQ(r.rc, 0) << r.err;
    }
    const std::set<std::string> kept = Names(c.ScaleDir());
    ASSERT_EQ(kept.size(), 2u);
    // The newer scale content, a backup stopped midway: nothing of it stays.
    ASSERT_EQ(c.Push(c.from, "PLU", PluFile(1, 400)).rc, 0);
    // The delay keeps the backup running long enough for the signal to reach it midway.
    c.from.SetMisbehaviour({sim::Fault::kDelay, 5, 0, -1});
    {
        ToolRun run({"backup", c.dir, "--line", LineOf(c.from), "--keep", "2"});
        // The wait proves that the tool is already exchanging packets with the scale; a signal
        // sent earlier could arrive before the backup had begun.
        ASSERT_TRUE(WaitForRequests(c.from, c.from.RequestCount() + 30));
        run.Signal(SIGINT);
        // 130 is the usual exit code for an end by SIGINT: 128 plus signal number 2.
        EXPECT_EQ(run.Wait().rc, 130);
    }
    c.from.SetMisbehaviour({});
    EXPECT_EQ(Names(c.ScaleDir()), kept);
    // The newest complete one restores; --generation names another.
    ToolResult r = RunTool({"restore", c.ScaleDir(), "--line", LineOf(c.to)});
    ASSERT_EQ(r.rc, 0) << r.err;
    // Five records show that the source was a completed generation, as the interrupted backup was
    // reading 400.
    EXPECT_EQ(c.to.Records(kPluType).size(), 5u);
    EXPECT_NE(r.err.find(*kept.rbegin()), std::string::npos) << r.err;
    // Two generations are kept, so the first name in the set is the older one.
    r = RunTool({"restore", c.ScaleDir(), "--line", LineOf(c.to), "--generation", *kept.begin()});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find(*kept.begin()), std::string::npos) << r.err;
}

// Puts a link first in place of the scale's backup directory, where both backup and restore must
// refuse it, and then in place of a data file inside a real backup.
TEST(Backup, NoSymbolicLinkInsideTheDirectoryIsFollowed)
{
    TwoScales c;
    ASSERT_EQ(c.Push(c.from, "PLU", PluFile(1, 5)).rc, 0);
    const std::string outside = TempPath("outside");
    ASSERT_EQ(std::system(("mkdir -p '" + c.dir + "' '" + outside + "'").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), c.ScaleDir().c_str()), 0);
    ToolResult r = RunTool({"backup", c.dir, "--line", LineOf(c.from)});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("\"" + c.ScaleDir() + "\" is a symbolic link"), std::string::npos) << r.err;
    // The link's target stays empty, so the refused backup wrote nothing through it.
    EXPECT_TRUE(Names(outside).empty());
    // DIR/NAME of the scale restored onto: the link.
    const int before = c.from.RequestCount();
    // This scale has already answered the push, so its request count is compared with the value
    // taken just before and not with zero.
    r = RunTool({"restore", c.dir, "--line", LineOf(c.from)});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find(c.ScaleDir() + "\" is a symbolic link"), std::string::npos) << r.err;
    EXPECT_EQ(c.from.RequestCount(), before);

    // A data file that is a link to a file outside, with the same bytes.
    std::remove(c.ScaleDir().c_str());
    ASSERT_EQ(RunTool({"backup", c.dir, "--line", LineOf(c.from)}).rc, 0);
    const std::string plu = Newest(c.ScaleDir()) + "/plu.csv";
    // The copy has the same bytes as the original, so its hash still fits the manifest and only
    // the link can be the reason for the refusal.
    WriteFile(outside + "/plu.csv", ReadFile(plu));
    std::remove(plu.c_str());
    ASSERT_EQ(symlink((outside + "/plu.csv").c_str(), plu.c_str()), 0);
    r = RunTool({"restore", c.ScaleDir(), "--line", LineOf(c.to)});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("cannot read \"" + plu + "\": a symbolic link"), std::string::npos) << r.err;
    EXPECT_EQ(c.to.RequestCount(), 0);
    std::system(("rm -rf '" + outside + "'").c_str());
}

// Adds a second PLU file to a good backup, together with a manifest entry for it, and expects the
// restore to stop before the target is contacted.
TEST(Backup, AManifestListingTwoFilesOfOneTypeIsRefused)
{
    TwoScales c;
    ASSERT_EQ(c.Push(c.from, "PLU", PluFile(1, 5)).rc, 0);
    ASSERT_EQ(RunTool({"backup", c.dir, "--line", LineOf(c.from)}).rc, 0);
    const std::string generation = Newest(c.ScaleDir());
    nlohmann::json manifest = nlohmann::json::parse(ReadFile(generation + "/manifest.json"));
    nlohmann::json second;
    // The existing PLU entry serves as a template, so the new one has every key of a real entry.
    for (const auto& f : manifest["files"])
        if (f["type_code"] == kPluType) second = f;
    WriteFile(generation + "/plu2.csv", PluFile(9, 9));
    second["file"] = "plu2.csv";
    second["records"] = 1;
    // Name, count and hash all describe the new file, which leaves the repeated type as the thing
    // to refuse.
    second["sha256"] = scalelink::tool::Hex(scalelink::tool::Sha256(PluFile(9, 9)));
    manifest["files"].push_back(second);
    WriteFile(generation + "/manifest.json", manifest.dump());
    const ToolResult r = RunTool({"restore", c.ScaleDir(), "--line", LineOf(c.to)});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("lists two files of the type PLU (plu2.csv)"), std::string::npos) << r.err;
    EXPECT_EQ(c.to.RequestCount(), 0);
}

}  // namespace
