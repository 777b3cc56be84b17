// A simulated scale on an ephemeral loopback port and a line opened to it.
#pragma once

#include "simulator/simulator.h"
#include "support/callback_log.h"

#include <scalelink/scalelink.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace scalelink::test {

// The header of a named command, e.g. Command("PLU,WRITE").
CMDHEADER Command(const char* text);

// The 424-byte PLU record of a PLU text line.
std::vector<unsigned char> PluRecordFrom(const std::string& line);

class ScaleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the simulator with config (port forced to 0) and opens line
    // `handle` to it with the logging callbacks.
    void StartScale(sim::Config config = {});
    // StartScale, then the probe that fills the line's record type table
    // (the simulator answers type 102), and the simulator's packet log and
    // the callback log cleared of it.
    void StartProbedScale(sim::Config config = {});
    std::string Description() const;

    std::unique_ptr<sim::Simulator> scale;
    int handle = 0;
};

// A probed simulated scale for every test: StartProbedScale() in SetUp.
class ProbedScaleTest : public ScaleTest {
protected:
    void SetUp() override;
};

}  // namespace scalelink::test
