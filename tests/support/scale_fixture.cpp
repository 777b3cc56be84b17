/*
 * Gives each test a running simulator with a line open to it, and turns command and PLU text into
 * binary through the library. The simulator starts first, since the line description needs its
 * port. TearDown goes the other way: the line is closed while its peer still runs.
 */
#include "support/scale_fixture.h"

#include <cstring>

namespace scalelink::test {

void ScaleTest::SetUp()
{
    CallbackLog::Clear();
}

void ScaleTest::TearDown()
{
    if (handle != 0) kill_line(handle);
    handle = 0;
    if (scale) scale->Stop();
    scale.reset();
    CallbackLog::Clear();
}

void ScaleTest::StartScale(sim::Config config)
{
    config.port = 0;
    scale = std::make_unique<sim::Simulator>(config);
    ASSERT_TRUE(scale->Start());
    handle = setup_line(Description().c_str(), CallbackLog::Progress, CallbackLog::Record, 0, 0);
    ASSERT_NE(handle, 0) << "could not open a line to the simulator";
}

void ScaleTest::StartProbedScale(sim::Config config)
{
    StartScale(config);
    // A fatal assertion in StartScale returns from that function alone, so without this check the
    // probe would run on a line that never opened.
    if (HasFatalFailure()) return;
    ASSERT_EQ(Check_Scale_type(handle), 102);
    scale->ClearReceived();
    CallbackLog::Clear();
}

void ProbedScaleTest::SetUp()
{
    ScaleTest::SetUp();
    StartProbedScale();
}

std::string ScaleTest::Description() const
{
    return "n:127.0.0.1:" + std::to_string(scale->Port());
}

CMDHEADER Command(const char* text)
{
    CMDHEADER header{};
    EXPECT_EQ(StrToBinCmd(text, static_cast<uint32_t>(std::strlen(text)), &header, sizeof header, ","), 8) << text;
    return header;
}

std::vector<unsigned char> PluRecordFrom(const std::string& line)
{
    std::vector<unsigned char> record(424);
    EXPECT_EQ(StrToBinPlu(line.c_str(), static_cast<uint32_t>(line.size()), record.data(), 424, ","), 424) << line;
    return record;
}

}  // namespace scalelink::test
