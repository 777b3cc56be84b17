// The program against what every front end must agree on: the bad-line
// table's messages, and a pull that pushes back to identical records for
// each master type.
#include "support/front_end_cases.h"
#include "simulator/simulator.h"
#include "tool_process.h"

#include <scalelink/scalelink.h>

#include <gtest/gtest.h>

namespace {

using namespace scalelink::test;
namespace sim = scalelink::sim;

TEST(FrontEnds, BadLinesAreRefusedWithTheTablesMessagesAndNothingSent)
{
    sim::Simulator scale;
    ASSERT_TRUE(scale.Start());
    const std::string file = TempPath("bad.txt"), state = TempPath("state.db");
    for (const BadLine& bad : BadLines()) {
        SCOPED_TRACE(bad.type + ": " + bad.line);
        // A good line first: the refusal names the second line.
        const scalelink_type* type = scalelink_type_find(bad.type.c_str());
        ASSERT_NE(type, nullptr);
        WriteFile(file, SampleLine(type->code, 1) + "\n" + bad.line + "\n");
        // sync checks as push does.
        for (const std::string command : {"push", "sync"}) {
            std::vector<std::string> args = {command, bad.type, file, "--line", LineOf(scale.Port())};
            if (command == "sync") args.insert(args.end(), {"--state", state});
            const ToolResult r = RunTool(args);
            EXPECT_EQ(r.rc, 1) << command;
            EXPECT_EQ(r.err, "scalelink " + command + ": " + file + ":2: " + bad.message + "\n");
        }
    }
    for (const std::string& p : {file, state, state + "-wal", state + "-shm"}) std::remove(p.c_str());
    EXPECT_EQ(scale.RequestCount(), 0);
}

// In each of pull's forms: text lines, CSV and JSON Lines.
TEST(FrontEnds, APullPushedBackStoresIdenticalRecordsForEachMasterType)
{
    const std::string file = TempPath("pulled.txt");
    for (const std::string format : {"text", "csv", "json"}) {
        for (int i = 0; i < scalelink_type_count(); ++i) {
            const scalelink_type& type = *scalelink_type_at(i);
            if (type.kind != SCALELINK_KIND_MASTER) continue;
            SCOPED_TRACE(format + " " + type.name);
            sim::Simulator scale;
            ASSERT_TRUE(scale.Start());
            const std::string line = LineOf(scale.Port());
            WriteFile(file, SampleLine(type.code, 1) + "\n" + SampleLine(type.code, 2) + "\n");
            const ToolResult pushed = RunTool({"push", type.name, file, "--line", line});
            ASSERT_EQ(pushed.rc, 0) << pushed.err;
            const auto stored = scale.Records(static_cast<uint16_t>(type.code));
            ASSERT_FALSE(stored.empty());  // two, unless the type holds one record

            const ToolResult pulled = RunTool({"pull", type.name, "--line", line, "--format", format});
            ASSERT_EQ(pulled.rc, 0) << pulled.err;
            scale.ClearTables();
            WriteFile(file, pulled.out);
            const ToolResult back = RunTool({"push", type.name, file, "--line", line, "--format", format});
            ASSERT_EQ(back.rc, 0) << back.err;
            EXPECT_EQ(scale.Records(static_cast<uint16_t>(type.code)), stored);
            // And what is pulled now is what was pulled before.
            EXPECT_EQ(RunTool({"pull", type.name, "--line", line, "--format", format}).out, pulled.out);
        }
    }
    std::remove(file.c_str());
}

}  // namespace
