/*
 * Opens a line to a scale and runs text, binary, report and file commands on it, leaving replies
 * in two buffers made on first need. A command first gives up if the session is cancelled, then
 * runs under a CallScope. The line layer calls back with only a line number, so gSessions leads
 * from the handle to the session, and tOpening stands in while the handle is still unknown.
 * Exchanges are counted by the call itself or, while ranged_ is set, by ProgressThunk.
 */
#include "client/session.h"

#include "client/messages.h"
#include "commands/batch_files.h"
#include "commands/command_text.h"
#include "commands/text_stream.h"
#include "line/line_calls.h"
#include "line/line_table.h"
#include "protocol/codes.h"
#include "protocol/exchange.h"
#include "protocol/scale_probe.h"
#include "reports/report_retrieval.h"

#include <cstdlib>
#include <cstring>
#include <map>

namespace scalelink::client {
namespace {

std::mutex gMutex;  // guards gSessions
// Keyed by line handle and not owning: Open adds the entry and Close, which the destructor also
// calls, removes it.
std::map<int, Session*> gSessions;
// The session whose line is being set up on this thread: its connection
// messages come before the handle is known.
thread_local Session* tOpening = nullptr;

Session* Find(int line)
{
    std::lock_guard<std::mutex> lock(gMutex);
    const auto it = gSessions.find(line);
    return it != gSessions.end() ? it->second : nullptr;
}

// Replies hold at most a few records; the text of one report reply is the
// longest, well below this.
constexpr size_t kBinOutSize = 16384;
constexpr size_t kTextOutSize = 1 << 16;

// The line's connection message ("failed! last error=111\n") in words.
std::string ConnectionFailure(const std::string& message)
{
    const char kFailed[] = "failed! last error=";
    const size_t at = message.find(kFailed);
    if (at != std::string::npos) {
        // sizeof counts the terminating zero, so the -1 lands on the first digit; for "failed!
        // last error=111\n" atoi reads 111 and stops at the line end.
        const int error = std::atoi(message.c_str() + at + sizeof kFailed - 1);
        // Caught before strerror, which would word 2 as a missing file.
        if (error == 2) return "ICMP echo is not available to this user (no ICMP socket is permitted)";
        return std::strerror(error);
    }
    if (message.find("ipv4 address is error") != std::string::npos) return "not an IPv4 address";
    std::string m = message;
    while (!m.empty() && (m.back() == '\n' || m.back() == '\r')) m.pop_back();
    return m.empty() ? "connection failed" : m;
}

}  // namespace

// peerClosed changes the words only for a missing or broken reply; an error answer from the scale
// is reported as such even if the connection closed after it.
std::string DescribeResult(int result, int receiveMs, bool peerClosed)
{
    switch (result) {
    case kScaleError:
        return "the scale answered with an error";
    case kNoReply:
        if (peerClosed) return "the scale closed the connection without replying";
        return "no reply within " + std::to_string(receiveMs) + " ms";
    case kFailed:
        if (peerClosed) return "the scale closed the connection before its reply was complete";
        return "the exchange failed (connection lost or a reply that failed its checks)";
    default:
        return "the exchange failed (result " + std::to_string(result) + ")";
    }
}

// Returns string literals, so the caller never frees them, and an unknown code still gets a text
// rather than null.
const char* ResultText(int result)
{
    switch (result) {
    case SCALELINK_OK: return "success";
    case SCALELINK_FAILED: return "failed";
    case SCALELINK_SCALE_ERROR: return "the scale answered with an error";
    case SCALELINK_BAD_INPUT: return "input refused before anything was sent";
    case SCALELINK_CANCELLED: return "cancelled";
    case SCALELINK_NO_REPLY: return "no reply within the time-out";
    default: return "unknown result";
    }
}

Session::Session() = default;

std::span<unsigned char> Session::BinBuffer()
{
    // Zeros until the first reply, as BinOut() promises.
    if (!binOut_) binOut_ = std::make_unique<unsigned char[]>(kBinOutSize);
    return {binOut_.get(), kBinOutSize};
}

std::span<char> Session::TextBuffer()
{
    // Left as it comes but for its first byte: every reply writes the text
    // it has and its terminator, and only the pages it reaches are touched.
    if (!textOut_) {
        textOut_ = std::make_unique_for_overwrite<char[]>(kTextOutSize);
        textOut_[0] = '\0';
    }
    return {textOut_.get(), kTextOutSize};
}

const unsigned char* Session::BinOut() const
{
    // As large as the real buffer, so a reader may use the same offsets before any reply, as
    // WalkReport does with BinOut() + 4, without this const method having to allocate.
    static const unsigned char kNone[kBinOutSize] = {};
    return binOut_ ? binOut_.get() : kNone;
}

const char* Session::TextOut() const { return textOut_ ? textOut_.get() : ""; }

Session::~Session() { Close(); }

bool Session::Open(const std::string& description, const std::string& label, std::string& error)
{
    Close();
    message_.clear();
    std::string address;
    int port = 0;
    label_ = label;
    if (label_.empty() && ParseLineDescription(description.c_str(), &address, &port))
        label_ = address + ":" + std::to_string(port);
    if (label_.empty()) label_ = description;
    // New lines take the default time-outs; this one takes the session's.
    // The connection of setup_line already runs under them.
    CallScope scope(*this);
    tOpening = this;
    const int handle = SetupLine(description.c_str(), &Session::ProgressThunk, &Session::RecordThunk, 0, {});
    // Cleared as soon as setup returns, so that later connection messages on this thread are
    // matched by handle and not given to this session.
    tOpening = nullptr;
    // Handle 0 means setup failed; the reason is whatever ProgressThunk stored in message_ during
    // the call.
    if (handle == 0) {
        error = "cannot connect to " + label_ + ": " + ConnectionFailure(message_);
        return false;
    }
    {
        // The lock ends with this block, before the next call into the line layer: callbacks take
        // gMutex in Find, and a thread that already held it would deadlock.
        std::lock_guard<std::mutex> lock(gMutex);
        gSessions[handle] = this;
    }
    handle_ = handle;
    if (timeoutsSet_) SetLineTimeouts(handle_, timeouts_);
    return true;
}

bool Session::Open(const std::string& address, int port, std::string& error)
{
    return Open("n:" + address + ":" + std::to_string(port), address + ":" + std::to_string(port), error);
}

bool Session::Probe(std::string& error)
{
    if (handle_ == 0) {
        error = label_ + ": the line is not open";
        return false;
    }
    CallScope scope(*this);
    ProbeResult result;
    std::string why;
    // The probe counts as one exchange, whether the scale needs one or two.
    exchanges_ += 1;
    const bool ok = StrictProbe(handle_, result, why);
    if (!ok) {
        error = label_ + (Cancelled() ? ": cancelled" : ": " + why);
        return false;
    }
    // Stored only after a successful probe, so a failed one leaves the earlier status and scale
    // type in place.
    probeStatus_ = result.status;
    scaleType_ = ScaleTypeOf(handle_);
    return true;
}

void Session::Close()
{
    if (handle_ == 0) return;
    // The line is killed while the session is still registered, so a callback made meanwhile still
    // finds it, and outside gMutex, which that callback needs. A second Close returns above, since
    // handle_ is then 0.
    KillLine(handle_);
    std::lock_guard<std::mutex> lock(gMutex);
    gSessions.erase(handle_);
    handle_ = 0;
}

bool Session::SetTimeouts(const LineTimeouts& timeouts)
{
    if (!ValidTimeouts(timeouts)) return false;
    // Kept even when no line is open; Open applies them later. A refused set has changed nothing
    // by this point.
    timeouts_ = timeouts;
    timeoutsSet_ = true;
    if (handle_ != 0) SetLineTimeouts(handle_, timeouts_);
    return true;
}

void Session::Cancel()
{
    // The flag is set before the line is deactivated, so a call woken by the deactivation already
    // sees Cancelled() and its failure is described as a cancel.
    cancelled_.store(true, std::memory_order_release);
    if (handle_ != 0) SetActive(handle_, false);
}

void Session::ResetCancel()
{
    // Clears only the session's own flag; while the caller's stop flag is set, Cancelled() stays
    // true and commands are still refused.
    cancelled_.store(false, std::memory_order_release);
    if (handle_ != 0) SetActive(handle_, true);
}

std::string Session::Describe(int result) const
{
    // Asked first because a cancelled call returns an ordinary failure code such as kNoReply,
    // which would otherwise read as a time-out.
    if (result < 0 && Cancelled()) return "cancelled";
    const std::shared_ptr<CLine> line = FindLine(handle_);
    return DescribeResult(result, ReceiveTimeoutMs(), line && line->PeerClosed());
}

int Session::ReceiveTimeoutMs() const
{
    // The session's own time-outs win, then those of the open line, then the default when there is
    // no line.
    if (timeoutsSet_) return timeouts_.receiveMs;
    const std::shared_ptr<CLine> line = FindLine(handle_);
    return line ? line->Timeouts().receiveMs : kDefaultTimeoutMs;
}

int Session::Run(std::string_view typeName, const char* operation, std::string_view text,
                 const std::string& delimiter)
{
    if (Cancelled()) return kNoReply;
    CMDHEADER command{};
    const std::string commandText = std::string(typeName) + delimiter + operation;
    if (CommandFromNames(commandText, command, delimiter.c_str()) != 8) return kFailed;
    CallScope scope(*this);
    const int op = OperationOf(command.wCtrl);
    // These two operations may take several exchanges, so ProgressThunk is left to count them.
    ranged_ = op == kDelete || op == kReadGe;
    const uint64_t before = exchanges_;
    const int result = TextStream(command, text, BinBuffer(), TextBuffer(), handle_, "\n", delimiter.c_str());
    // Single exchanges report no progress.
    if (exchanges_ == before) ++exchanges_;
    ranged_ = false;
    return result;
}

int Session::RunReport(const CMDHEADER& command, std::string_view reportName, std::string_view parameters)
{
    if (Cancelled()) return kNoReply;
    CallScope scope(*this);
    // Lets ProgressThunk count the exchanges and call onProgress for as long as the retrieval
    // runs; it must be reset before the next plain command.
    ranged_ = true;
    const std::string text(parameters);  // zero terminated
    const int result = RetrieveReport(command, reportName, text, BinBuffer(), TextBuffer(), handle_, ",");
    ranged_ = false;
    return result;
}

int Session::RunBinary(const CMDHEADER& command, const unsigned char* records, int count, uint32_t recordSize)
{
    if (Cancelled()) return kNoReply;
    CallScope scope(*this);
    const std::span<char> text = TextBuffer();
    // Emptied first so that a failed exchange cannot leave the previous reply's text to be read as
    // this one's.
    text[0] = '\0';
    // Counted before sending, so a failed exchange counts too. ranged_ is false here, which keeps
    // ProgressThunk from counting it again.
    ++exchanges_;
    // count is widened before the multiplication, so the byte length is formed in size_t: 3
    // records of 100 bytes give a span of 300.
    return BinaryExchange(command, {records, static_cast<size_t>(count) * recordSize}, count, BinBuffer(), text,
                          handle_, ",");
}

int Session::WriteBinary(const CMDHEADER& command, const unsigned char* records, int count, uint32_t recordSize)
{
    if (Cancelled()) return kNoReply;
    CallScope scope(*this);
    const std::span<char> text = TextBuffer();
    text[0] = '\0';
    ++exchanges_;
    return BinaryExchange(command, {records, static_cast<size_t>(count) * recordSize}, count, {}, text, handle_,
                          ",");
}

int Session::LoadText(const std::string& path, int fileMode)
{
    if (Cancelled()) return kNoReply;
    CallScope scope(*this);
    ranged_ = true;
    // The qualified name is needed, as plain LoadText would find this member. Until a probe has
    // succeeded scaleType_ is -1, and 0 is passed instead.
    const int result = scalelink::LoadText(path.c_str(), handle_, scaleType_ < 0 ? 0 : scaleType_, fileMode,
                                           &RetrieveReport);
    ranged_ = false;
    return result;
}

int Session::LoadBinary(const std::string& path)
{
    if (Cancelled()) return kNoReply;
    CallScope scope(*this);
    // File kind 6 is the packet file.
    ranged_ = true;
    const int result = LoadPackets(path.c_str(), handle_, 6, true);
    ranged_ = false;
    return result;
}

// Value 0 marks a connection message, which is kept for Open to explain; other values report an
// exchange. The stop flag of SetStopFlag does not touch the line itself, so it is here, between
// exchanges, that it deactivates the line and ends a ranged command.
void Session::ProgressThunk(int line, const char* text, int value)
{
    Session* s = value == 0 && tOpening != nullptr ? tOpening : Find(line);
    if (s == nullptr) return;
    if (value == 0) {
        s->message_ = text != nullptr ? text : "";
        return;
    }
    // A cancel ends a ranged command after the exchange just made.
    if (s->Cancelled()) SetActive(line, false);
    // Outside ranged commands the calling method counts its own exchange, so counting here would
    // double it.
    if (!s->ranged_) return;
    ++s->exchanges_;
    if (s->onProgress) s->onProgress(text != nullptr ? std::atoi(text) : 0);
}

void Session::RecordThunk(int line, const char* text, int value)
{
    Session* s = Find(line);
    if (s == nullptr || !s->onRecord) return;
    // A positive value is the text's length; zero or a negative result reaches the hook with an
    // empty view. The view points into the line's text without a copy, so a hook that keeps it
    // must copy it.
    const size_t length = value > 0 && text != nullptr ? static_cast<size_t>(value) : 0;
    s->onRecord(std::string_view(text != nullptr ? text : "", length), value);
}

}  // namespace scalelink::client
