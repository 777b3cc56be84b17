// The line description parser, and setup_line on the same text with an echo
// probe that refuses, so that nothing is ever contacted.
//
// Input: mode, then the description text.
// Checked: a description that does not parse makes setup_line return 0
// without asking the probe; one that parses reaches the probe only when its
// address passes the IPv4 test and its port is in range, and then with
// exactly the parsed address; setup_line then fails (0) and registers no
// line under the handle.
#include "line/line_calls.h"
#include "line/line_table.h"
#include "fuzz_support.h"
#include "platform/socket.h"

#include <scalelink/scalelink.h>

using namespace scalelink;
using namespace scalelink::fuzz;

namespace {

std::string probed;
int probes = 0;

bool RefusingProbe(const char* address, int /*timeoutMs*/)
{
    probed = address;
    ++probes;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in(data, size);
    const uint8_t mode = in.U8();
    const Exact description(in.Rest(), true);

    std::string address;
    int port = 0;
    const bool parsed = ParseLineDescription(description.text(), &address, &port);
    const bool passes = parsed && PassesIpv4Test(address.c_str()) && port > 0 && port < 65535;
    uint32_t ip = 0;
    const bool reachesProbe = passes && platform::ParseIpv4(address.c_str(), &ip);

    // setup_line sleeps between refused echoes; run it on a share of the
    // inputs to keep the run fast.
    if ((mode & 7) != 0) return 0;
    probed.clear();
    probes = 0;
    const int handle = static_cast<int8_t>(mode) >> 3;
    FUZZ_CHECK(SetupLine(description.text(), nullptr, nullptr, handle, RefusingProbe) == 0);
    FUZZ_CHECK(probes == (reachesProbe ? CNetwork::kEchoTries : 0));
    if (reachesProbe) FUZZ_CHECK(probed == address);
    if (handle != 0) FUZZ_CHECK(FindLine(handle) == nullptr);
    return 0;
}
