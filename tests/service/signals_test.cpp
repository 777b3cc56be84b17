// The service as a process: SIGHUP rereads the fleet, SIGTERM ends a running
// job cleanly with each scale's account in the log, one JSON object a line.
#include "service_support.h"

#include <netinet/in.h>
#include <sys/socket.h>

namespace scalelink::test {
namespace {

// Takes the serve command through its life by signals, with simulated scales behind it. FreePort
// binds to port 0, reads back the port the system chose and closes the socket, because the command
// line needs a number before the process runs. The test is one chain in which each step needs the
// one before: a first answer, a longer fleet file and SIGHUP, a large upload, SIGTERM in the
// middle of it, and last the log on standard error.
int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    close(fd);
    return ntohs(a.sin_port);
}

TEST(ServiceProcess, HangUpRereadsAndTerminateEndsJobsWithTheirAccount)
{
    sim::Config config = ServiceHarness::Config();
    // Slows each reply, so that an upload of 3000 records is still under way when SIGTERM comes.
    config.replyDelayMs = 30;
    sim::SimulatorFleet fleet(config, 4);
    ASSERT_TRUE(fleet.Start());
    TempFolder folder;
    // All four scales run from the start; the text names just the first n, so scale-4 stays
    // unknown to the service until the file is rewritten.
    auto fleetText = [&](int n) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += "scale-" + std::to_string(i + 1) + " n:127.0.0.1:" + std::to_string(fleet.Port(i)) + "\n";
        return text;
    };
    const std::string fleetPath = folder.Write("fleet.txt", fleetText(3));
    const std::string tokens = folder.Write("tokens", std::string("write ") + kWriteToken + "\n");
    chmod(tokens.c_str(), 0600);
    const int port = FreePort();
    ToolRun serve({"serve", "--listen", "127.0.0.1:" + std::to_string(port), "--fleet", fleetPath, "--tokens", tokens,
                   "--state", folder.Path("state.db"), "--db", folder.Path("sales.db"), "--log-format", "json"});
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30, 0);
    const httplib::Headers auth = {{"Authorization", std::string("Bearer ") + kWriteToken}};
    auto res = client.Get("/api/v1/scales", auth);
    for (int i = 0; i < 200 && !res; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        res = client.Get("/api/v1/scales", auth);
    }
    ASSERT_TRUE(res);
    EXPECT_EQ(Json::parse(res->body)["scales"].size(), 3u);

    // The file has to be whole before the signal, or the service could reread the old list.
    WriteFile(fleetPath, fleetText(4));
    serve.Signal(SIGHUP);
    size_t seen = 0;
    // The signal returns before the reread is done, so the list is polled for up to 200 * 25 ms,
    // about five seconds.
    for (int i = 0; i < 200 && seen != 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if ((res = client.Get("/api/v1/scales", auth))) seen = Json::parse(res->body)["scales"].size();
    }
    EXPECT_EQ(seen, 4u);

    res = client.Post("/api/v1/sync/PLU", auth, PluCsv(1, 3000), "text/csv");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 202) << res->body;
    // Index 3 is scale-4, which came in with the reread. Its first records show that the job is
    // writing, so SIGTERM meets it in the middle.
    for (int i = 0; i < 500 && fleet.Scale(3).Records(kPluType).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    serve.Signal(SIGTERM);
    const ToolResult r = serve.Wait();
    // An exit code of 0 means the process ended by itself after SIGTERM.
    EXPECT_EQ(r.rc, 0) << r.err;
    std::map<std::string, std::string> accounts;
    bool stopped = false;
    for (const std::string& line : Lines(r.err)) {
        const Json j = Json::parse(line, nullptr, false);
        ASSERT_TRUE(j.is_object() && j["time"].is_string() && j["event"].is_string()) << line;
        // The first seven characters, such as "scale-1", are the key, so several lines about one
        // scale count once. This works for one-digit scale numbers only.
        if (j["event"] == "account") accounts[j["line"].get<std::string>().substr(0, 7)] = j["line"];
        stopped = stopped || j["event"] == "stopped";
    }
    EXPECT_TRUE(stopped) << r.err;
    ASSERT_EQ(accounts.size(), 4u) << r.err;
    for (const auto& [scale, line] : accounts) {
        EXPECT_NE(line.find("interrupted"), std::string::npos) << line;
        EXPECT_NE(line.find(" written and kept in the state store"), std::string::npos) << line;
    }
    // Fewer than all 3000 records on scale-1 prove that the job was cut short and had not simply
    // finished.
    EXPECT_LT(fleet.Scale(0).Records(kPluType).size(), 3000u);
}

}  // namespace
}  // namespace scalelink::test
