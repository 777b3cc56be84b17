// The C++ wrapper against the simulated scale: a real exchange through
// scalelink.hpp, its errors, and the ownership of its line.
#include <scalelink/scalelink.hpp>

#include "simulator/simulator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scalelink::test {
namespace {

// Three PLU lines with keys 1, 2 and 7. The gap from 3 to 6 matters: the range 2 to 6 must match
// key 2 alone, on reading and on deleting. The tests here also count on exactly three records.
const std::vector<std::string> kPlus = {
    "1,2000001000017,101,12.50,0,0,1,10,20,0.250,1,0,1,Apples,Fuji apples,11.90,0,1,1,2,0,7,0,0",
    "2,2000002000014,101,8.80,0,0,1,11,21,0.000,0,1,0,Bananas,Imported,7.99,0,0,0,0,0,3,-5,-1",
    "7,6901234567892,205,3.20,2,12,0,0,0,1.000,2,0,0,Milk,Whole milk,2.95,1,3,4,5,7,30,0,12",
};

// What the library prints for a line: the line as the scale keeps it.
std::string Printed(std::string_view type, const std::string& line)
{
    // Goes through the binary record and back because the printed line may differ from the one
    // pushed. Expected values therefore come from the library's own conversion, and a comparison
    // with Pull checks the transfer rather than the format.
    std::string text = ToLine(type, ToRecord(type, line));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

class WrapperTest : public ::testing::Test {
protected:
    // Call this before opening a Scale. Port 0 lets the system pick a free port, overriding any
    // port in the config, so tests must ask sim->Port() for it. A failed ASSERT here only leaves
    // this helper; the test body would carry on.
    void Start(sim::Config config = {})
    {
        config.port = 0;
        sim = std::make_unique<sim::Simulator>(config);
        ASSERT_TRUE(sim->Start());
    }
    // Belongs to the fixture, so it outlives each Scale local to a test body.
    std::unique_ptr<sim::Simulator> sim;
};

TEST_F(WrapperTest, WritesReadsDeletesAndReports)
{
    Start({.scaleType = 5});
    Scale scale("127.0.0.1", sim->Port());
    EXPECT_EQ(scale.Probe(), 5);
    EXPECT_EQ(scale.ProbeStatus(), 102);

    EXPECT_EQ(scale.Push("PLU", kPlus), 3u);
    std::vector<std::string> expected;
    for (const std::string& line : kPlus) expected.push_back(Printed("PLU", line));
    EXPECT_EQ(scale.Pull("PLU", 0, 0xFFFFFFFF), expected);
    EXPECT_EQ(scale.Pull("plu", 2, 6), std::vector<std::string>{expected[1]});

    // Exactly keys 2 to 6: the record at 7 stays although a scale's ranged
    // delete would take it for the missing keys.
    EXPECT_EQ(scale.Delete("PLU", 2, 6), 1u);
    EXPECT_EQ(scale.Pull("PLU", 0, 100), (std::vector<std::string>{expected[0], expected[2]}));
    scale.DeleteAll("PLU");
    EXPECT_TRUE(scale.Pull("PLU", 0, 100).empty());
    // Looks into the simulator's own store under type code 207, PLU, so the check doesn't rest on
    // Pull alone.
    EXPECT_TRUE(sim->Records(207).empty());

    const std::vector<std::string> report = scale.Report("Day-Time Report");
    ASSERT_FALSE(report.empty());
    // rfind with position 0 is a prefix test: the line must start with 1, selector 0 and report
    // index 1.
    for (const std::string& line : report) EXPECT_EQ(line.rfind("1,0,1,", 0), 0u) << line;
}

// Small records travel many to a request; the packets of one request must
// still fit the library's 4096 bytes.
TEST_F(WrapperTest, PushesMoreRecordsThanOneRequestHolds)
{
    Start();
    Scale scale("127.0.0.1", sim->Port());
    std::vector<std::string> tares;
    for (int key = 1; key <= 400; ++key) tares.push_back(std::to_string(key) + "," + std::to_string(key * 5));
    EXPECT_EQ(scale.Push("Tare", tares), tares.size());
    // An equal count on the scale's side shows that splitting the push into several requests
    // neither lost nor repeated a key.
    EXPECT_EQ(sim->Records(215).size(), tares.size());
    EXPECT_EQ(scale.Pull("Tare", 0, 0xFFFF).size(), tares.size());
    EXPECT_THROW(scale.Pull("Tare", 0, 0x10000), BadInputError);  // beyond the 2-byte key
}

TEST_F(WrapperTest, ErrorsCarryTheResultCode)
{
    Start();
    Scale scale("127.0.0.1", sim->Port());
    scale.Probe();
    try {
        // The name is rejected while the text is converted, which is why the error names
        // StrToBinCmd.
        scale.Push("Fruit", kPlus);
        FAIL() << "an unknown type was accepted";
    } catch (const BadInputError& e) {
        EXPECT_EQ(e.Code(), SCALELINK_FAILED);
        EXPECT_EQ(e.Function(), "StrToBinCmd");
    }

    // The fault covers a single request, so it has to be set again before each failing command.
    sim->SetMisbehaviour({.fault = sim::Fault::kErrorMarker, .requests = 1});
    try {
        scale.Push("PLU", kPlus);
        FAIL() << "a refused write did not throw";
    } catch (const ScaleRefusedError& e) {
        EXPECT_EQ(e.Code(), SCALELINK_SCALE_ERROR);
    }
    EXPECT_TRUE(sim->Records(207).empty());

    sim->SetMisbehaviour({.fault = sim::Fault::kNoReply, .requests = 1});
    try {
        scale.Push("PLU", kPlus);
        FAIL() << "a write without reply did not throw";
    } catch (const NoReplyError& e) {
        EXPECT_EQ(e.Code(), SCALELINK_NO_REPLY);
    }
    // The line reconnects for the next command.
    EXPECT_EQ(scale.Push("PLU", kPlus), 3u);

    // The port is kept before the stop so that the new line aims at an address where nothing
    // listens any more.
    const uint16_t port = sim->Port();
    sim->Stop();
    try {
        Scale closed("127.0.0.1", port);
        FAIL() << "a line to a closed port opened";
    } catch (const ConnectionError& e) {
        EXPECT_EQ(e.Code(), 0);
        EXPECT_NE(std::string(e.what()).find("cannot connect"), std::string::npos);
    }
}

TEST_F(WrapperTest, HandlersStopAndThrowThroughTheCommand)
{
    Start();
    Scale scale("127.0.0.1", sim->Port());
    std::vector<std::string> tares;
    for (int key = 1; key <= 20; ++key) tares.push_back(std::to_string(key) + ",1");
    scale.Push("Tare", tares);

    int calls = 0;
    // Stop is called from inside the running command. The pull then ends as NoReplyError, and the
    // count of 3 shows that the handler isn't called again afterwards.
    scale.OnProgress([&](int exchanges) {
        ++calls;
        if (exchanges == 3) scale.Stop();
    });
    EXPECT_THROW(scale.Pull("Tare", 0, 0xFFFF), NoReplyError);
    EXPECT_EQ(calls, 3);

    // Replaces the counting handler. Its exception must reach the caller of Pull with its type
    // intact.
    scale.OnProgress([](int exchanges) {
        if (exchanges == 2) throw std::runtime_error("enough");
    });
    EXPECT_THROW(scale.Pull("Tare", 0, 0xFFFF), std::runtime_error);

    // Stopped and failed commands leave the line usable.
    scale.OnProgress(nullptr);
    EXPECT_EQ(scale.Pull("Tare", 0, 0xFFFF).size(), tares.size());
}

TEST_F(WrapperTest, MovedScaleOwnsTheLineOnce)
{
    Start();
    // Declared outside the block so that the handle can still be tried after all three Scale
    // objects are gone.
    int handle = 0;
    {
        Scale first("127.0.0.1", sim->Port());
        handle = first.Handle();
        Scale second(std::move(first));
        EXPECT_EQ(first.Handle(), 0);
        EXPECT_EQ(second.Handle(), handle);
        EXPECT_THROW(first.Probe(), Error);
        EXPECT_EQ(second.Push("PLU", kPlus), 3u);

        Scale third("127.0.0.1", sim->Port());
        // Saved before the assignment, since afterwards third reports the handle it took over from
        // second.
        const int replaced = third.Handle();
        third = std::move(second);  // kills the line third had
        EXPECT_EQ(third.Handle(), handle);
        unsigned char byte = 0;
        EXPECT_EQ(send_data(replaced, &byte, 1), -1);
        EXPECT_EQ(third.Pull("PLU", 0, 10).size(), 3u);
    }
    unsigned char byte = 0;
    EXPECT_EQ(send_data(handle, &byte, 1), -1);  // killed by the destructor
}

TEST(WrapperOffline, RecordsAndCommands)
{
    const std::vector<unsigned char> tare = ToRecord("Tare", "12,250");
    // Numbers are little-endian in an 8-byte record: 12 lands in byte 0 and 250 in byte 4.
    EXPECT_EQ(tare, (std::vector<unsigned char>{12, 0, 0, 0, 250, 0, 0, 0}));
    EXPECT_EQ(ToLine("tare", tare), "12,250\r\n");
    EXPECT_EQ(ToLine("Tare", ToRecord("Tare", "12;250", ";"), ";"), "12;250\r\n");
    // Seven bytes are one short of a Tare record, and a short record is refused rather than
    // printed in part.
    EXPECT_THROW(ToLine("Tare", std::span(tare).first(7)), BadInputError);

    const CMDHEADER header = Command("PLU", "WRITE");
    const int type = header.wType, operation = header.wCtrl & 0xF;  // packed fields, read by value
    EXPECT_EQ(type, 207);
    EXPECT_EQ(operation, 0);
    EXPECT_THROW(Command("PLU", "SHRED"), BadInputError);

    const unsigned char check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // The nine digits are the customary CRC check input; 0x31C3 is the result for polynomial
    // 0x1021 with a start value of 0. A start value of 0xFFFF would give 0x29B1.
    EXPECT_EQ(Crc16(check), 0x31C3);
}

}  // namespace
}  // namespace scalelink::test
