// scalelink backup and restore: a scale restored from a backup holds the
// same records of every type, and its own backup has the same files; a
// backup whose files do not match its manifest is refused before anything
// is sent.
#include "head_office_support.h"
#include "input/type_names.h"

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

// A scale holding records of every master type: the sample batch files.
void Fill(const sim::Simulator& scale)
{
    DIR* d = opendir(SCALELINK_SOURCE_DIR "/samples");
    ASSERT_NE(d, nullptr);
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() < 12 || name.substr(name.size() - 12) != "_section.txt" || name.find("report") == 0) continue;
        const ToolResult r = RunTool({"load", SCALELINK_SOURCE_DIR "/samples/" + name, "--line", LineOf(scale), "-q"});
        ASSERT_EQ(r.rc, 0) << name << r.err;
    }
    closedir(d);
}

TEST(Backup, RestoreOntoAnEmptiedScaleGivesTheSameRecordsAndFiles)
{
    sim::Simulator original, replacement;
    ASSERT_TRUE(original.Start() && replacement.Start());
    Fill(original);
    for (uint16_t type : kMasterTypes) ASSERT_FALSE(original.Records(type).empty()) << type;
    const std::string fleet = FleetFileFor({&original, &replacement}), dir = TempPath("backup");

    ToolResult r = RunTool({"backup", dir, "--fleet", fleet, "--only", "scale-1"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const std::string first = dir + "/scale-1";
    std::set<std::string> files = Names(first);
    EXPECT_EQ(files.size(), kMasterTypes.size() + 1) << r.err;
    const nlohmann::json manifest = nlohmann::json::parse(ReadFile(first + "/manifest.json"));
    EXPECT_EQ(manifest["files"].size(), kMasterTypes.size());
    EXPECT_EQ(manifest["scale"], "scale-1");
    for (const auto& f : manifest["files"])
        EXPECT_EQ(Lines(ReadFile(first + "/" + f["file"].get<std::string>())).size(), f["records"].get<size_t>());

    // The replacement holds records of its own, which go.
    WriteFile(dir + "/junk.txt", PluFile(900, 910));
    ASSERT_EQ(RunTool({"push", "PLU", dir + "/junk.txt", "--line", LineOf(replacement)}).rc, 0);
    // DIR alone names scale-2's own backup, which there is none of.
    r = RunTool({"restore", dir, "--fleet", fleet, "--only", "scale-2"});
    EXPECT_EQ(r.rc, 1) << r.err;
    EXPECT_NE(r.err.find("no backup in \"" + dir + "/scale-2\""), std::string::npos) << r.err;
    r = RunTool({"restore", first, "--fleet", fleet, "--only", "scale-2"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // Every type comes back alike: the backup's files hold the form push reads.
    for (uint16_t type : kMasterTypes) EXPECT_EQ(original.Records(type), replacement.Records(type)) << type;

    r = RunTool({"backup", dir, "--fleet", fleet, "--only", "scale-2"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(Names(dir + "/scale-2"), files);
    for (const std::string& name : files) {
        if (name != "manifest.json") {
            EXPECT_EQ(ReadFile(first + "/" + name), ReadFile(dir + "/scale-2/" + name)) << name;
        }
    }
    std::system(("rm -rf '" + dir + "' '" + fleet + "'").c_str());
}

TEST(Backup, RestoreRefusesABackupThatDoesNotMatchItsManifest)
{
    sim::Simulator scale, target;
    ASSERT_TRUE(scale.Start() && target.Start());
    const std::string file = TempPath("plu.txt"), dir = TempPath("backup");
    WriteFile(file, PluFile(1, 20));
    ASSERT_EQ(RunTool({"push", "PLU", file, "--line", LineOf(scale)}).rc, 0);
    ASSERT_EQ(RunTool({"backup", dir, "--line", LineOf(scale)}).rc, 0);
    const std::string backup = dir + "/127.0.0.1_" + std::to_string(scale.Port());
    const std::string good = ReadFile(backup + "/plu.txt");
    ASSERT_EQ(Lines(good).size(), 20u);

    const std::vector<std::pair<std::string, std::string>> tampered = {
        {PluFile(1, 20, 7), "does not match the manifest"},
        {good.substr(0, good.rfind('\n', good.size() - 2) + 1), "does not match the manifest"},
        {"", "cannot read"},
    };
    for (const auto& [text, expected] : tampered) {
        if (text.empty())
            std::remove((backup + "/plu.txt").c_str());
        else
            WriteFile(backup + "/plu.txt", text);
        const ToolResult r = RunTool({"restore", backup, "--line", LineOf(target)});
        EXPECT_EQ(r.rc, 1) << r.err;
        EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
        EXPECT_EQ(target.RequestCount(), 0);
    }
    WriteFile(backup + "/plu.txt", good);
    // One scale only.
    EXPECT_EQ(RunTool({"restore", backup, "--line", LineOf(target) + "," + LineOf(scale)}).rc, 2);
    const ToolResult r = RunTool({"restore", backup, "--line", LineOf(target)});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(Keys(target, kPluType), Keys(scale, kPluType));
    std::system(("rm -rf '" + dir + "' '" + file + "'").c_str());
}

}  // namespace
