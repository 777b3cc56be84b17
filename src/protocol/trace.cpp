#include "protocol/trace.h"

#include "records/number_text.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace scalelink {
namespace {

struct Sink {
    SCALELINK_TRACE_SINK function;
    void* context;
};

void SCALELINK_CALL WriteToStdout(void*, const char* line, uint32_t length)
{
    std::fwrite(line, 1, length, stdout);
}

const Sink kStdout{&WriteToStdout, nullptr};

// The sink in use. Installed sinks are kept for the library's life, so a
// trace that loaded one never sees it freed; a program installs one or two.
std::atomic<const Sink*> gSink{&kStdout};

struct Installed {
    std::mutex mutex;
    std::vector<std::unique_ptr<const Sink>> sinks;
};

// Never destroyed: a trace may run while the process exits.
Installed& InstalledSinks()
{
    static Installed* installed = new Installed;
    return *installed;
}

constexpr char kPacketPrefix[] = "lpPackHeader->wCtrl: ";
constexpr char kStalePrefix[] = "stale reply discarded: ";

// The route of this thread's trace (TraceRoute).
struct Route {
    bool routed = false;
    SCALELINK_TRACE_SINK sink = nullptr;
    void* context = nullptr;
};
thread_local Route tRoute;

template <size_t N>
void Trace(const char (&prefix)[N], uint64_t value) noexcept
{
    char line[N + kNumberTextMax];
    std::memcpy(line, prefix, N - 1);
    const size_t length = N - 1 + FormatUnsigned(line + N - 1, value);
    line[length] = '\0';
    if (tRoute.routed) {
        if (tRoute.sink != nullptr) tRoute.sink(tRoute.context, line, static_cast<uint32_t>(length));
        return;
    }
    const Sink* sink = gSink.load(std::memory_order_acquire);
    sink->function(sink->context, line, static_cast<uint32_t>(length));
}

}  // namespace

void TracePacket(uint16_t wCtrl) noexcept { Trace(kPacketPrefix, wCtrl); }

void TraceStaleReply(int count) noexcept { Trace(kStalePrefix, count > 0 ? static_cast<uint64_t>(count) : 0); }

void SetTraceSink(SCALELINK_TRACE_SINK sink, void* context)
{
    if (sink == nullptr) {
        gSink.store(&kStdout, std::memory_order_release);
        return;
    }
    Installed& installed = InstalledSinks();
    std::lock_guard<std::mutex> lock(installed.mutex);
    for (const auto& s : installed.sinks) {
        if (s->function == sink && s->context == context) {
            gSink.store(s.get(), std::memory_order_release);
            return;
        }
    }
    installed.sinks.push_back(std::make_unique<const Sink>(Sink{sink, context}));
    gSink.store(installed.sinks.back().get(), std::memory_order_release);
}

TraceRoute::TraceRoute(SCALELINK_TRACE_SINK sink, void* context) noexcept
    : sink_(tRoute.sink), context_(tRoute.context), routed_(tRoute.routed)
{
    tRoute = {true, sink, context};
}

TraceRoute::~TraceRoute() { tRoute = {routed_, sink_, context_}; }

}  // namespace scalelink
