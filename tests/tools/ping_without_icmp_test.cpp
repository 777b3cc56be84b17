// ping for a user to whom ICMP is not available: in a network namespace of
// the test's own, with ping_group_range excluding everyone and the program
// run as nobody, it says so and points to probe.
#include "tool_process.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace scalelink::test;

TEST(PingWithoutIcmp, SaysSoAndSuggestsProbe)
{
    if (getuid() != 0 || std::system("command -v unshare >/dev/null && command -v setpriv >/dev/null") != 0)
        GTEST_SKIP() << "needs root, unshare and setpriv";
    if (std::system("unshare -n true 2>/dev/null") != 0) GTEST_SKIP() << "no network namespaces here";
    const std::string script = TempPath("ping.sh"), out = TempPath("ping.out");
    // A simulated scale in the namespace (as root), ping as nobody.
    WriteFile(script, std::string(R"(
tool=$1
ip link set lo up 2>/dev/null || exit 90
sysctl -q -w net.ipv4.ping_group_range="1 0" || exit 91
listening=$(mktemp)
"$tool" sim --port 0 > "$listening" 2>/dev/null &
sim=$!
for i in $(seq 1 500); do grep -q listening "$listening" && break; sleep 0.01; done
port=$(grep -o '127.0.0.1:[0-9]*' "$listening" | cut -d: -f2)
setpriv --reuid=65534 --regid=65534 --clear-groups "$tool" ping "n:127.0.0.1:$port" 2>&1
echo "rc=$?"
kill $sim
wait $sim
rm -f "$listening"
)"));
    const int status = std::system(("unshare -n sh " + script + " " + tool_detail::kTool + " > " + out).c_str());
    const std::string text = ReadFile(out);
    std::remove(script.c_str());
    std::remove(out.c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) >= 90) GTEST_SKIP() << "cannot set up the namespace: " << text;
    EXPECT_NE(text.find("scalelink ping: ICMP echo is not available to this user, so ping cannot tell; try "
                        "scalelink probe n:127.0.0.1:"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("rc=1"), std::string::npos) << text;
}

}  // namespace
