// A session with one scale: the line it opens, the strict probe, and the
// text, binary and report commands every front end runs on it. The line's
// callbacks reach the session's own hooks. Sessions on different threads run
// independently; one session serves one call at a time (CallMutex()), except
// Cancel, which any thread may call at any time.
#pragma once

#include "line/line.h"
#include "protocol/trace.h"
#include "records/text_codec.h"

#include <scalelink/scalelink.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace scalelink::client {

class Session {
public:
    Session();
    virtual ~Session();  // kills the line
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Connects to the scale of description ("n:ADDRESS:PORT"); label names
    // it in messages (ADDRESS:PORT when empty). Any line open before is
    // killed first. False with error set ("cannot connect to LABEL: why").
    bool Open(const std::string& description, const std::string& label, std::string& error);
    // The same for an address and port.
    bool Open(const std::string& address, int port, std::string& error);
    // The strict scale type probe (two exchanges for the usual scale): the
    // scale type then holds in ScaleType(). False with error set.
    bool Probe(std::string& error);
    // Kills the line; a later Open opens a new one.
    void Close();
    bool IsOpen() const { return handle_ != 0; }

    // Time-outs of the line, kept for every later Open (until then a line
    // takes the defaults of Set_Timeouts). False when a value is out of range.
    bool SetTimeouts(const LineTimeouts& timeouts);
    // The receive time-out in force on the line.
    int ReceiveTimeoutMs() const;
    // Where the packet trace of this session's calls goes: nowhere while
    // sink is null (the default).
    void SetTrace(SCALELINK_TRACE_SINK sink, void* context)
    {
        traceRouted_ = true;
        traceSink_ = sink;
        traceContext_ = context;
    }
    // The trace goes to the process's sink (Set_Trace), as for the lines of
    // setup_line: for a program that sets that sink itself.
    void TraceToProcessSink() { traceRouted_ = false; }

    // Ends the call in progress after its current exchange (and wakes one
    // that waits for a reply); every later exchange fails with -100 until
    // ResetCancel. Safe from any thread.
    void Cancel();
    bool Cancelled() const
    {
        return cancelled_.load(std::memory_order_acquire) ||
               (stop_ != nullptr && stop_->load(std::memory_order_acquire));
    }
    // A flag of the caller's that counts as a cancel while set (a program's
    // Ctrl-C), without deactivating the line at once: the exchange in
    // progress ends on its own.
    void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }
    // Clears the cancel and makes the line active again.
    void ResetCancel();

    // Runs "TYPE NAME,OPERATION" on text (records joined by "\n", fields by
    // delimiter) and returns the text stream's result.
    int Run(std::string_view typeName, const char* operation, std::string_view text, const std::string& delimiter);
    // Runs a report retrieval for reportName with the parameter line
    // (fields joined by ",") and returns its result.
    int RunReport(const CMDHEADER& command, std::string_view reportName, std::string_view parameters);
    // Sends count records of recordSize bytes in one exchange and returns
    // its result; the reply's text is then in TextOut().
    int RunBinary(const CMDHEADER& command, const unsigned char* records, int count, uint32_t recordSize);
    // The same for a write whose reply carries no record the caller reads:
    // the reply's record is not kept (BinOut() stays as it was), so a
    // session that only writes never makes its record buffer.
    int WriteBinary(const CMDHEADER& command, const unsigned char* records, int count, uint32_t recordSize);
    // A text batch file (file mode) or a packet file on the line; a packet
    // file ends at its first failed exchange, with its result.
    int LoadText(const std::string& path, int fileMode);
    int LoadBinary(const std::string& path);

    // Called for each record the line delivers: the reply text and its
    // length (or the exchange's result when negative).
    std::function<void(std::string_view text, int result)> onRecord;
    // Called after each exchange of a ranged command with the exchange count.
    std::function<void(int exchanges)> onProgress;

    // The binary record and the text (zero terminated) of the latest reply:
    // zeros and an empty text before any reply.
    const unsigned char* BinOut() const;
    const char* TextOut() const;
    int Handle() const { return handle_; }
    int ScaleType() const { return scaleType_; }
    int ProbeStatus() const { return probeStatus_; }
    // How messages name the scale.
    const std::string& Label() const { return label_; }
    // Exchanges made so far on this session.
    uint64_t Exchanges() const { return exchanges_; }
    // Words for a failed result, with the time-out in force.
    std::string Describe(int result) const;

    // Held by the client interface for each call on the session.
    std::mutex& CallMutex() { return call_; }

    // Callbacks of the line table.
    static void SCALELINK_CDECL ProgressThunk(int line, const char* text, int value);
    static void SCALELINK_CDECL RecordThunk(int line, const char* text, int value);

private:
    friend class CallScope;
    std::string label_;
    std::atomic<int> handle_{0};
    int scaleType_ = -1;
    int probeStatus_ = 0;
    uint64_t exchanges_ = 0;
    bool ranged_ = false;
    std::atomic<bool> cancelled_{false};
    const std::atomic<bool>* stop_ = nullptr;
    LineTimeouts timeouts_{kDefaultTimeoutMs, kDefaultTimeoutMs, kDefaultTimeoutMs};
    bool timeoutsSet_ = false;
    bool traceRouted_ = true;
    SCALELINK_TRACE_SINK traceSink_ = nullptr;
    void* traceContext_ = nullptr;
    std::string message_;  // the last connection message of the line
    // The reply buffers, made when a call first needs them (a session of a
    // large fleet that only writes holds no record buffer, and the pages of
    // its text buffer that no reply reaches are never touched).
    std::span<unsigned char> BinBuffer();
    std::span<char> TextBuffer();
    std::unique_ptr<unsigned char[]> binOut_;
    std::unique_ptr<char[]> textOut_;
    std::mutex call_;
};

// What every call of a session runs under: its texts are UTF-8 and its
// trace goes where the session says.
class CallScope {
public:
    explicit CallScope(const Session& session)
    {
        if (session.traceRouted_) trace_.emplace(session.traceSink_, session.traceContext_);
    }

private:
    Utf8TextScope texts_;
    std::optional<TraceRoute> trace_;
};

}  // namespace scalelink::client
