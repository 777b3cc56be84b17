// What the service's tests share: simulated scales, a fleet file and tokens
// for them, the service in this process on a loopback port, and a client.
#pragma once

#include "client/text_form.h"
#include "input/converter_table.h"
#include "output/output.h"
#include "service/service.h"
#include "support/temp_folder.h"
#include "tools/head_office_support.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace scalelink::test {

using Json = nlohmann::json;

// Gives a test a whole service in its own process: CSV bodies to upload, simulated scales, and a
// tool::Service with its files in a temporary folder. The harness's constructor starts the scales
// and writes the files; Start opens the service, serves it on a second thread and waits for a
// first answer. The client calls and job polling work only after that. Start passes the settings
// on, so a test that changes them must do so before it.
constexpr const char* kReadToken = "read-token-0123456789abcdef";
// Both tokens are longer than the 16 characters the tokens file demands, and they differ, since a
// token that comes twice is refused.
constexpr const char* kWriteToken = "write-token-0123456789abcdef";

// PLU lines (as PluFile makes them) as CSV with a header of the push form's
// field names, from the catalogue.
inline std::string PluCsv(int first, int last, int changed = -1)
{
    const tool::ConverterEntry* plu = tool::FindConverter("PLU");
    std::string text, header;
    std::stringstream lines(PluFile(first, last, changed));
    for (std::string line; std::getline(lines, line);) {
        std::vector<catalogue::FieldInfo> fields;
        std::vector<std::string_view> values;
        client::PushFields(*plu->type, line, ",", fields, values);
        // The header comes from the first line's fields alone, so the other lines must have the
        // same fields in the same order.
        if (header.empty()) {
            for (const auto& f : fields) header += (header.empty() ? "" : ",") + std::string(f.name);
            text = header + "\n";
        }
        // Values are joined without quotes, so none may hold a comma, a quote or a line break.
        for (size_t i = 0; i < values.size(); ++i) text += (i == 0 ? "" : ",") + std::string(values[i]);
        text += "\n";
    }
    return text;
}

class ServiceHarness {
public:
    // count simulated scales (scale-1... tagged all, odd ones odd).
    explicit ServiceHarness(int count, const std::string& schedule = "", const sim::Config& scales = Config())
        : fleet_(scales, count)
    {
        tool::RouteTrace(false);
        EXPECT_TRUE(fleet_.Start());
        std::string text;
        // The scales are started first because their ports go into this text. Index 0 becomes
        // scale-1 with the tags all,odd and index 1 scale-2 with all.
        for (int i = 0; i < count; ++i)
            text += "scale-" + std::to_string(i + 1) + " n:127.0.0.1:" + std::to_string(fleet_.Port(i)) + " all" +
                    ((i + 1) % 2 ? ",odd" : "") + "\n";
        fleetPath_ = folder_.Write("fleet.txt", text);
        tokensPath_ = folder_.Write("tokens", std::string("# the head office\nread ") + kReadToken + "\nwrite " +
                                                  kWriteToken + "  # merchandise\n");
        // The service refuses a tokens file that others may read, so the mode is set whatever the
        // umask left.
        chmod(tokensPath_.c_str(), 0600);
        tool::ServiceConfig c;
        // Port 0 lets the system pick a free one; Port() tells which once the service is open.
        c.port = 0;
        c.fleetPath = fleetPath_;
        c.tokensPath = tokensPath_;
        c.statePath = folder_.Path("state.db");
        c.dbPath = folder_.Path("sales.db");
        c.workDir = folder_.Path("work");
        c.statusAge = 60;
        c.jobs = 64;
        c.maxBody = 1 << 20;
        if (!schedule.empty()) c.schedulePath = folder_.Write("schedule.txt", schedule);
        config_ = c;
    }
    ~ServiceHarness() { Stop(); }

    static sim::Config Config()
    {
        sim::Config config;
        config.recordPackets = false;
        return config;
    }

    bool Start()
    {
        service_ = std::make_unique<tool::Service>(config_);
        std::string error;
        if (!service_->Open(error)) {
            ADD_FAILURE() << error;
            return false;
        }
        // Open comes before the thread, so the port is known when the client is made. Serve
        // blocks, hence a thread of its own.
        thread_ = std::thread([this] { service_->Serve(); });
        client_ = std::make_unique<httplib::Client>("127.0.0.1", service_->Port());
        client_->set_read_timeout(60, 0);
        for (int i = 0; i < 200; ++i) {
            // Any reply will do, even the 401 that a call without a token gets: it shows that the
            // server answers.
            if (auto r = client_->Get("/api/v1/openapi.json")) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void Stop()
    {
        // Makes a second call harmless, such as the destructor's after a test has stopped the
        // service itself.
        if (!service_) return;
        service_->Shutdown();
        // Shutdown lets Serve return, and the join has to come before the reset, as the thread
        // still uses the service. After a failed Open there is no thread to join.
        if (thread_.joinable()) thread_.join();
        service_.reset();
    }

    httplib::Headers Auth(const char* token = kWriteToken) const
    {
        return {{"Authorization", std::string("Bearer ") + token}};
    }
    httplib::Client& Client() { return *client_; }
    tool::Service& Service() { return *service_; }
    sim::SimulatorFleet& Fleet() { return fleet_; }
    TempFolder& Folder() { return folder_; }
    tool::ServiceConfig& Settings() { return config_; }

    // GET with the write token; the body as JSON (null when not JSON).
    Json GetJson(const std::string& path, int& status, const char* token = kWriteToken)
    {
        auto r = client_->Get(path.c_str(), Auth(token));
        // No reply gives -1 and a null value. A body that is not JSON gives a discarded value
        // below, not an exception.
        status = r ? r->status : -1;
        if (!r) return nullptr;
        return Json::parse(r->body, nullptr, false);
    }

    // Waits (bounded) until the job has ended; its last state.
    Json WaitJob(const std::string& id, int seconds = 60)
    {
        Json job;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            job = GetJson("/api/v1/jobs/" + id, status);
            if (status == 200 && job["finished_at"].is_string()) return job;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Running out of time fails the test but still returns the last state, so the caller's
        // checks go on with an unfinished job.
        ADD_FAILURE() << "job " << id << " did not end: " << job.dump();
        return job;
    }

private:
    // Declared first and so destroyed last: the files outlive the service and the scales.
    TempFolder folder_;
    sim::SimulatorFleet fleet_;
    std::string fleetPath_, tokensPath_;
    tool::ServiceConfig config_;
    std::unique_ptr<tool::Service> service_;
    std::thread thread_;
    std::unique_ptr<httplib::Client> client_;
};

}  // namespace scalelink::test
