// scalelink serve: the head office's service (service/service.h) from the
// command line, with its signals: SIGTERM or SIGINT ends the running jobs
// cleanly (each scale's account in the log) and exits, SIGHUP rereads the
// fleet, the tokens and the schedules.
#include "base/messages.h"
#include "cli/arguments.h"
#include "service/event_log.h"
#include "service/service.h"
#include "state/state_store.h"
#include "subcommands/commands.h"

#include <signal.h>

#include <thread>

namespace scalelink::tool {
namespace {

const char kUsage[] =
    "usage: scalelink serve --fleet FILE --tokens FILE [OPTIONS]\n"
    "\n"
    "Serves the HTTP API of docs/service.md on --listen (loopback by default):\n"
    "the fleet's status, pulls, pushes and deletes, sync and collect as jobs\n"
    "with their progress, the sales database, the schedules. Every request\n"
    "needs a bearer token of --tokens (lines \"read TOKEN\" or \"write TOKEN\",\n"
    "the file readable by its owner only). Logs one line per event on standard\n"
    "error. SIGTERM ends the running jobs after each scale's exchange in flight\n"
    "and logs what each scale acknowledged; SIGHUP rereads the fleet, the tokens\n"
    "and the schedules.";

}  // namespace

int ServeCommand(int argc, char** argv)
{
    // Numeric options stay text until ParseNumber has checked them below, so a default such as
    // "8080" or "60" passes the same range test as a value the user gives.
    Arguments args("serve", kUsage);
    ServiceConfig config;
    std::string listen = "127.0.0.1:8080", logFormat = "text", statusAge = "60", jobs = "32", maxBody = "16777216",
                retries = "0";
    args.Option("--listen", &listen, "ADDRESS:PORT to serve on (default 127.0.0.1:8080)", "A:P");
    args.Option("--fleet", &config.fleetPath, "the fleet file", "FILE");
    args.Option("--tokens", &config.tokensPath, "the tokens (ROLE TOKEN lines, mode 600)", "FILE");
    args.Option("--state", &config.statePath, "the state store (default as for sync)", "PATH");
    args.Option("--db", &config.dbPath, "the sales database (SQLite)", "PATH");
    args.Option("--schedule", &config.schedulePath, "the schedules", "FILE");
    args.Option("--work-dir", &config.workDir,
                "the service's own files: job records, the schedules' results\n(default: beside the state store)",
                "DIR");
    args.Option("--dashboard", &config.dashboardDir, "the dashboard's folder (index.html, static/)", "DIR");
    args.Option("--tls-cert", &config.tlsCert, "serve HTTPS with this certificate (PEM)", "FILE");
    args.Option("--tls-key", &config.tlsKey, "and this private key (PEM)", "FILE");
    args.Option("--status-age", &statusAge, "seconds a scale's probe stays fresh (default 60)", "S");
    args.Option("--jobs", &jobs, "scales a job works on at once (default 32)", "N");
    args.Option("--retries", &retries, "further connection attempts after a failed one (default 0)", "N");
    args.Option("--max-body", &maxBody, "largest request body in bytes (default 16 MiB)", "N");
    args.Option("--log-format", &logFormat, "text or json (one object per line)", "F");
    // A result of zero or more is the exit status to return at once; a negative one means the
    // command goes on.
    if (int rc = args.Parse(argc, argv, 0, 0); rc >= 0) return rc;
    if (config.fleetPath.empty() || config.tokensPath.empty()) return args.UsageError("give --fleet and --tokens");
    if (config.dbPath.empty()) return args.UsageError("give the sales database with --db PATH");
    if (logFormat != "text" && logFormat != "json") return args.UsageError("--log-format is text or json");
    // The two tests for empty differ only when one of the pair is given without the other; both
    // given or both left out pass.
    if (config.tlsCert.empty() != config.tlsKey.empty()) return args.UsageError("--tls-cert goes with --tls-key");
    // Shared by all the number checks below, so each value has to be copied into config before the
    // next ParseNumber call overwrites it.
    int64_t n = 0;
    const size_t colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0 || !ParseNumber(listen.substr(colon + 1), 0, 65535, n))
        return args.UsageError("--listen is ADDRESS:PORT");
    config.host = listen.substr(0, colon);
    config.port = static_cast<int>(n);
    if (!ParseNumber(statusAge, 0, 86400, n)) return args.UsageError("--status-age is 0 to 86400 seconds");
    config.statusAge = static_cast<int>(n);
    if (!ParseNumber(jobs, 1, 4096, n)) return args.UsageError("--jobs is 1 to 4096");
    config.jobs = static_cast<size_t>(n);
    if (!ParseNumber(retries, 0, 10, n)) return args.UsageError("--retries is 0 to 10");
    config.retries = static_cast<int>(n);
    if (!ParseNumber(maxBody, 1024, 1LL << 32, n)) return args.UsageError("--max-body is 1024 bytes or more");
    config.maxBody = static_cast<size_t>(n);
    // Settled before the work directory, whose default is derived from this path.
    if (config.statePath.empty()) config.statePath = DefaultStatePath();
    if (config.workDir.empty()) {
        const size_t slash = config.statePath.rfind('/');
        // "/var/lib/shop/state.db" gives "/var/lib/shop/serve", and a bare "state.db" has no
        // folder part and gives "./serve".
        config.workDir = (slash == std::string::npos ? std::string(".") : config.statePath.substr(0, slash)) + "/serve";
    }
    // Chosen before the service is made, so that its events have the right form from the first one
    // on.
    SetLogJson(logFormat == "json");

    // The signals are taken by this thread alone: every thread started
    // after this inherits them blocked.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    // sigwait below needs the signals blocked. Left unblocked, a SIGHUP would by default end the
    // process instead of causing a reload.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A client that hangs up while its answer is being written then causes a failed write, not the
    // end of the whole process.
    signal(SIGPIPE, SIG_IGN);

    std::string error;
    std::string dir;
    // The "/x" stands for a file inside the work directory, which makes the work directory itself
    // one of the parents to create.
    if (!MakeParentDirectories(config.workDir + "/x", error)) {
        PrintError("serve", error.c_str());
        return 1;
    }
    Service service(config);
    // Opened before the server thread exists, so a failure can simply return; leaving with a
    // thread not yet joined would terminate the process.
    if (!service.Open(error)) {
        PrintError("serve", error.c_str());
        return 1;
    }
    // Serve gets a thread of its own because this one spends its time in sigwait. The thread holds
    // a reference to service, so it has to be joined before service goes out of scope.
    std::thread server([&] { service.Serve(); });
    for (;;) {
        int signal = 0;
        // A signal that arrives during a reload stays pending and is taken on the next round.
        // Standard signals do not queue, so several SIGHUPs in that time count as one.
        if (sigwait(&set, &signal) != 0) continue;
        if (signal == SIGHUP) {
            // A failed reload is logged and the loop goes on; only SIGTERM or SIGINT leaves it.
            if (service.Reload(error)) LogEvent("reloaded");
            else LogEvent("reload-failed", {{"error", error}});
            continue;
        }
        LogEvent("stopping", {{"signal", signal == SIGTERM ? "SIGTERM" : "SIGINT"}});
        break;
    }
    // Shutdown comes before join, since join waits for Serve to return. "stopped" is therefore
    // logged only once the server thread has ended.
    service.Shutdown();
    server.join();
    LogEvent("stopped");
    return 0;
}

}  // namespace scalelink::tool
