// The packet trace: one line "lpPackHeader->wCtrl: N" (N the control word in
// decimal, no line end) for every record packet built, and one line
// "stale reply discarded: N" for every reply an exchange discards because it
// does not answer its request (N counts the discards of that exchange from
// 1). All of it goes
// through one sink: by default the process's standard output, or the sink a
// caller installs with Set_Trace.
#pragma once

#include <scalelink/scalelink.h>

#include <cstdint>

namespace scalelink {

// Hands the trace line of a packet with control word wCtrl to the sink.
// Allocates nothing; may run on any number of threads at once.
void TracePacket(uint16_t wCtrl) noexcept;

// Hands the trace line of an exchange's count-th discarded reply to the sink.
void TraceStaleReply(int count) noexcept;

// Installs sink with its context for every later trace line; a null sink
// restores standard output. A packet built on another thread meanwhile may
// still go to the sink installed before. Throws when memory runs out (the
// sink installed before stays).
void SetTraceSink(SCALELINK_TRACE_SINK sink, void* context);

// While one lives, the trace lines of this thread go to sink with context
// instead of the process's sink, and nowhere when sink is null: a client
// session's calls trace only where their caller asked.
class TraceRoute {
public:
    TraceRoute(SCALELINK_TRACE_SINK sink, void* context) noexcept;
    ~TraceRoute();
    TraceRoute(const TraceRoute&) = delete;
    TraceRoute& operator=(const TraceRoute&) = delete;

private:
    SCALELINK_TRACE_SINK sink_;
    void* context_;
    bool routed_;
};

}  // namespace scalelink
