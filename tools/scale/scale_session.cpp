#include "scale/scale_session.h"

#include "base/interrupt.h"

namespace scalelink::tool {

ScaleSession::ScaleSession(LineSpec spec) : spec_(std::move(spec)) {
    SetStopFlag(&interrupt::StopFlag());
    // The program routes the trace itself (--trace).
    TraceToProcessSink();
}

ScaleSession::~ScaleSession()
{
    if (registered_ != 0) interrupt::Unregister(registered_);
}

bool ScaleSession::Open(bool probe, std::string& error)
{
    if (registered_ != 0) interrupt::Unregister(registered_);
    registered_ = 0;
    if (!client::Session::Open(spec_.description, spec_.Label(), error)) return false;
    registered_ = Handle();
    interrupt::Register(registered_);
    return !probe || Probe(error);
}

}  // namespace scalelink::tool
