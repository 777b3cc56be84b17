#include "fleet/parallel.h"

#include "base/interrupt.h"
#include "base/messages.h"

#include <scalelink/scalelink.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <thread>

#include <sys/resource.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace scalelink::tool {
namespace {

// The message with the scale's address in front, unless it names it.
std::string Named(const LineSpec& line, const std::string& message)
{
    return message.find(line.Label()) != std::string::npos ? message : line.Label() + ": " + message;
}

}  // namespace

std::vector<std::string> Labels(const std::vector<LineSpec>& lines)
{
    std::vector<std::string> labels;
    for (const LineSpec& l : lines) labels.push_back(l.Label());
    return labels;
}

bool OpenScale(ScaleSession& scale, bool probe, const FleetSettings& settings, std::string& error)
{
    for (int attempt = 0;; ++attempt) {
        if (scale.Open(probe, error)) {
            TellVerbose(settings.subcommand,
                        Named(scale.Spec(), probe ? "connected, scale type " + std::to_string(scale.ScaleType()) +
                                                        " (reply status " + std::to_string(scale.ProbeStatus()) + ")"
                                                  : "connected"));
            return true;
        }
        if (attempt >= settings.retries || interrupt::Stopping()) return false;
        const auto delay = std::chrono::milliseconds(std::min<int64_t>(500LL << std::min(attempt, 8), 8000));
        TellVerbose(settings.subcommand,
                    Named(scale.Spec(), error + "; trying again in " + std::to_string(delay.count()) + " ms"));
        scale.Close();
        if (!interrupt::Pause(delay)) return false;
    }
}

void PrepareForManyConnections()
{
#if defined(__GLIBC__)
    // A new thread heap (64 MiB of address space) is then made readable and
    // writable whole at once, and the main heap grows in steps of this size;
    // untouched pages take no memory.
    constexpr int kHeapStep = 64 << 20;
    mallopt(M_TOP_PAD, kHeapStep);
#endif
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

int RunOnLines(const char* subcommand, const std::vector<LineSpec>& lines, ProgressBoard& board,
               const FleetSettings& settings, const std::function<Outcome(const LineSpec& line, size_t row)>& work,
               bool tellSuccess)
{
    std::vector<Outcome> outcomes(lines.size());
    interrupt::Watch watch([&] {
        // Workers still busy well after the stop: the account as far as known.
        std::fprintf(stderr, "scalelink %s: interrupted\n", subcommand);
        for (size_t i = 0; i < lines.size(); ++i)
            std::fprintf(stderr, "  %-21s %s\n", lines[i].Label().c_str(),
                         ("at " + std::to_string(board.Done(i)) + " when the program gave up waiting").c_str());
        std::fflush(stderr);
    });
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i; (i = next.fetch_add(1)) < lines.size();) {
            Outcome& o = outcomes[i];
            if (interrupt::Stopping()) {
                o = {false, "interrupted before it started: nothing sent", true};
                board.Finish(i, false);
                continue;
            }
            board.Start(i);
            try {
                o = work(lines[i], i);
            } catch (const std::exception& e) {
                o = {false, e.what(), false};
            }
            o.interrupted = !o.ok && interrupt::Stopping();
            board.Finish(i, o.ok);
        }
    };
    const size_t threads = std::min(std::max<size_t>(settings.jobs, 1), lines.size());
    if (threads <= 1) {
        worker();
    } else {
        // A connection per scale worked on, and the descriptors of its work.
        PrepareForManyConnections();
        std::vector<std::thread> pool;
        pool.reserve(threads);
        for (size_t t = 0; t < threads; ++t) pool.emplace_back(worker);
        for (std::thread& t : pool) t.join();
    }
    watch.Done();
    board.Close();

    const bool stopped = interrupt::Stopping();
    size_t failed = 0, interrupted = 0;
    for (const Outcome& o : outcomes) {
        failed += !o.ok && !o.interrupted ? 1 : 0;
        interrupted += o.interrupted ? 1 : 0;
    }
    const int rc = stopped ? 130 : failed ? 1 : 0;
    if (lines.size() == 1) {
        const Outcome& o = outcomes[0];
        const std::string message = Named(lines[0], o.message);
        if (o.interrupted)
            std::fprintf(stderr, "scalelink %s: %s\n", subcommand, message.c_str());
        else if (!o.ok)
            PrintError(subcommand, message.c_str());
        else if (tellSuccess)
            Tell(subcommand, message);
        return rc;
    }
    const bool quiet = CurrentVerbosity() == Verbosity::kQuiet;
    if (quiet && failed == 0 && interrupted == 0) return rc;
    std::string head = std::to_string(lines.size()) + " scales: " +
                       std::to_string(lines.size() - failed - interrupted) + " succeeded, " +
                       std::to_string(failed) + " failed";
    if (stopped) head += ", " + std::to_string(interrupted) + " interrupted";
    std::fprintf(stderr, "%s\n", head.c_str());
    for (size_t i = 0; i < lines.size(); ++i) {
        const Outcome& o = outcomes[i];
        // A subcommand that prints each scale's result itself (status,
        // probe, ping) has the summary name only the failures.
        if ((quiet || !tellSuccess) && o.ok) continue;
        std::fprintf(stderr, "  %-21s %s  %s\n", lines[i].Label().c_str(),
                     o.ok ? "ok    " : o.interrupted ? "STOPPED" : "FAILED", o.message.c_str());
    }
    return rc;
}

}  // namespace scalelink::tool
