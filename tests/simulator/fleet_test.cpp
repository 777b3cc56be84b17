// Many simulated scales in one process, and the reply delay of a shop network.
#include "line/network.h"
#include "platform/clock.h"
#include "simulator/fleet.h"
#include "support/scale_fixture.h"
#include "support/wire.h"

#include <scalelink/scalelink.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace scalelink {
namespace {

using test::Command;

// PLU 1 named after the scale, with a price of its own.
std::string PluOne(int scale)
{
    return "1,2000001,0," + std::to_string(scale + 1) + ".25,0,0,0,0,0,0,0,0,0,SCALE" + std::to_string(scale) +
           ",LONG TEXT,0,0,0,0,0,0,0,0,0";
}

int Stream(int line, const char* command, const std::string& text, std::vector<char>& out)
{
    const CMDHEADER header = Command(command);
    std::vector<unsigned char> bin(4096);
    return ProcStrStream(&header, text.c_str(), static_cast<int>(text.size()), bin.data(),
                         static_cast<int>(bin.size()), out.data(), static_cast<int>(out.size()), line, 0, "\t", ",");
}

TEST(SimulatorFleet, EveryScaleOnItsOwnPortKeepsItsOwnRecords)
{
    constexpr int kScales = 200;
    sim::SimulatorFleet fleet(sim::Config{.scaleType = 3}, kScales);
    ASSERT_TRUE(fleet.Start());
    ASSERT_EQ(fleet.Size(), kScales);
    for (int i = 0; i < kScales; ++i) ASSERT_EQ(fleet.Port(i), fleet.Port(0) + i);

    // Every line stays open while the others are written and read.
    std::vector<int> lines;
    for (int i = 0; i < kScales; ++i) {
        const std::string description = "n:127.0.0.1:" + std::to_string(fleet.Port(i));
        lines.push_back(setup_line(description.c_str(), nullptr, nullptr, 0, 0));
        ASSERT_NE(lines.back(), 0) << description;
    }
    std::vector<char> out(4096);
    for (int i = 0; i < kScales; ++i) {
        ASSERT_EQ(Check_Scale_type(lines[i]), 102);  // fills the record type table too
        ASSERT_EQ(Stream(lines[i], "PLU,WRITE", PluOne(i), out), 0) << "scale " << i;
    }
    // The same key on every scale: each answers the record written to it.
    for (int i = 0; i < kScales; ++i) {
        SCOPED_TRACE("scale " + std::to_string(i));
        const int n = Stream(lines[i], "PLU,READ", "1", out);
        ASSERT_GT(n, 0);
        const std::string printed(out.data(), static_cast<size_t>(n));
        EXPECT_NE(printed.find(",SCALE" + std::to_string(i) + ","), std::string::npos) << printed;
        EXPECT_EQ(fleet.Scale(i).Records(207).size(), 1u);
        EXPECT_EQ(fleet.Scale(i).ConnectionCount(), 1);
    }
    EXPECT_EQ(fleet.ConnectionCount(), kScales);
    // Sales data differ between scales too (seeded one apart).
    EXPECT_NE(fleet.Scale(0).Sales().Record(283, 1, 1), fleet.Scale(1).Sales().Record(283, 1, 1));

    for (int line : lines) kill_line(line);
    fleet.Stop();
    // Stopped: nothing listens on the fleet's ports any more.
    CNetwork closed("127.0.0.1", fleet.Port(kScales / 2), nullptr, nullptr, [](const char*, int) { return true; });
    EXPECT_FALSE(closed.Connect());
}

TEST(SimulatorFleet, GivenPortsAreTakenAsTheyStandOrNotAtAll)
{
    sim::SimulatorFleet first(sim::Config{}, 3);
    ASSERT_TRUE(first.Start());
    // A fleet from a port just below the first one's overlaps it: it binds
    // nothing, and the first fleet goes on serving.
    sim::SimulatorFleet overlapping(sim::Config{.port = static_cast<uint16_t>(first.Port(0) - 1)}, 3);
    EXPECT_FALSE(overlapping.Start());
    sim::SimulatorFleet past(sim::Config{.port = 65534}, 3);
    EXPECT_FALSE(past.Start());

    CNetwork line("127.0.0.1", first.Port(2), nullptr, nullptr, [](const char*, int) { return true; });
    ASSERT_TRUE(line.Connect());
    const test::Bytes probe = test::ProbePacket(0);
    ASSERT_EQ(line.Send(probe.data(), static_cast<int>(probe.size())), static_cast<int>(probe.size()));
    unsigned char reply[64];
    EXPECT_GT(line.Receive(reply, sizeof reply), 0);
    EXPECT_EQ(first.Scale(2).RequestCount(), 1);
    EXPECT_EQ(first.Scale(1).RequestCount(), 0);
}

// The time of one probe exchange on a raw connection, in milliseconds.
int64_t TimedProbe(CNetwork& line)
{
    const test::Bytes probe = test::ProbePacket(0);
    const int64_t start = platform::MonotonicMs();
    EXPECT_EQ(line.Send(probe.data(), static_cast<int>(probe.size())), static_cast<int>(probe.size()));
    test::Bytes reply;
    unsigned char chunk[64];
    // Whole once the status byte and wLength + 9 packet bytes are in.
    while (reply.size() < 4 || reply.size() < static_cast<size_t>(reply[2] | reply[3] << 8) + 10) {
        const int got = line.Receive(chunk, sizeof chunk);
        if (got <= 0) break;
        reply.insert(reply.end(), chunk, chunk + got);
    }
    EXPECT_TRUE(test::ParseReply(reply).wellFormed);
    return platform::MonotonicMs() - start;
}

TEST(SimulatorDelay, EveryReplyWaitsTheDelay)
{
    sim::Simulator scale(sim::Config{.replyDelayMs = 50});
    ASSERT_TRUE(scale.Start());
    CNetwork line("127.0.0.1", scale.Port(), nullptr, nullptr, [](const char*, int) { return true; });
    ASSERT_TRUE(line.Connect());
    for (int i = 0; i < 3; ++i) {
        const int64_t ms = TimedProbe(line);
        EXPECT_GE(ms, 50);
        EXPECT_LT(ms, 1000);
    }
}

TEST(SimulatorDelay, JitterSpreadsTheDelayAroundItsMiddle)
{
    // Seeded: the same draws on every run, some below the middle and some above.
    sim::Simulator scale(sim::Config{.replyDelayMs = 60, .replyJitterMs = 30, .delaySeed = 7});
    ASSERT_TRUE(scale.Start());
    CNetwork line("127.0.0.1", scale.Port(), nullptr, nullptr, [](const char*, int) { return true; });
    ASSERT_TRUE(line.Connect());
    std::vector<int64_t> times;
    for (int i = 0; i < 12; ++i) times.push_back(TimedProbe(line));
    const auto [shortest, longest] = std::minmax_element(times.begin(), times.end());
    EXPECT_GE(*shortest, 30);
    EXPECT_LT(*shortest, 60);
    EXPECT_GT(*longest, 60);
    EXPECT_LT(*longest, 1000);
}

}  // namespace
}  // namespace scalelink
