/*
 * Wraps one line of the scalelink library as an object. The library's callbacks identify a session
 * only by its line number, so each session picks its handle itself and enters it in gSessions,
 * where Progress and Record look it up. The Run functions share binOut_ and textOut_, so a later
 * command may overwrite an earlier reply. ranged_ is set around commands that can take several
 * exchanges, so that Progress counts them in exchanges_.
 */
#include "scale_session.h"

#include "fleet/interrupt.h"
#include "protocol/codes.h"

#include <scalelink/scalelink.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace scalelink::tool {
namespace {

// Handles are chosen here, so that the callbacks can find their session
// before setup_line returns.
std::atomic<int> gNextHandle{1000};
std::mutex gMutex;  // guards gSessions
std::map<int, ScaleSession*> gSessions;

// The lock covers the lookup only, so a handler may run long or create another session without
// blocking on gMutex.
ScaleSession* Find(int line)
{
    std::lock_guard<std::mutex> lock(gMutex);
    const auto it = gSessions.find(line);
    return it != gSessions.end() ? it->second : nullptr;
}

// Replies hold at most a few records; the text of one report reply is the
// longest, well below this.
constexpr size_t kBinOutSize = 16384;
constexpr size_t kTextOutSize = 1 << 16;

// The library's connection message ("failed! last error=111\n") in words.
std::string ConnectionFailure(const std::string& message)
{
    const char kFailed[] = "failed! last error=";
    const size_t at = message.find(kFailed);
    if (at != std::string::npos) {
        // sizeof counts the closing null, hence the - 1; atoi then reads "111" and stops at the
        // line end.
        const int error = std::atoi(message.c_str() + at + sizeof kFailed - 1);
        // strerror(2) would speak of a missing file, so this number gets its own words.
        if (error == 2) return "ICMP echo is not available to this user (no ICMP socket is permitted)";
        return std::strerror(error);
    }
    if (message.find("ipv4 address is error") != std::string::npos) return "not an IPv4 address";
    std::string m = message;
    while (!m.empty() && (m.back() == '\n' || m.back() == '\r')) m.pop_back();
    return m.empty() ? "connection failed" : m;
}

}  // namespace

std::string DescribeResult(int result)
{
    switch (result) {
    case kScaleError:
        return "the scale answered with an error";
    case kNoReply:
        return "no reply from the scale within 5 seconds";
    case kFailed:
        return "the exchange failed (connection lost or a reply that failed its checks)";
    default:
        return "the exchange failed (result " + std::to_string(result) + ")";
    }
}

ScaleSession::ScaleSession(LineSpec spec) : spec_(std::move(spec)), binOut_(kBinOutSize), textOut_(kTextOutSize)
{
    handle_ = gNextHandle.fetch_add(1);
    interrupt::Register(handle_);
    std::lock_guard<std::mutex> lock(gMutex);
    // From here on a callback for the handle finds this session, which has to stay at this
    // address.
    gSessions[handle_] = this;
}

ScaleSession::~ScaleSession()
{
    interrupt::Unregister(handle_);
    // The line is closed while the session is still in the map, and before the lock is taken,
    // since a callback made meanwhile would need gMutex in Find.
    kill_line(handle_);
    std::lock_guard<std::mutex> lock(gMutex);
    gSessions.erase(handle_);
}

bool ScaleSession::Open(bool probe, std::string& error)
{
    // Progress fills message_ during setup_line; clearing it keeps an earlier failure out of this
    // error.
    message_.clear();
    if (setup_line(spec_.description.c_str(), &ScaleSession::Progress, &ScaleSession::Record, 0, handle_) == 0) {
        error = "cannot connect to " + spec_.Label() + ": " + ConnectionFailure(message_);
        return false;
    }
    return !probe || Probe(error);
}

bool ScaleSession::Probe(std::string& error)
{
    probeStatus_ = Check_Scale_type(handle_);
    ++exchanges_;
    if (probeStatus_ <= 0) {
        error = spec_.Label() + " did not answer the scale type probe";
        return false;
    }
    // The probe stores the scale type in the line.
    scaleType_ = Get_Scale_type(handle_);
    return true;
}

int ScaleSession::Run(const std::string& typeName, const char* operation, const std::string& text,
                      const std::string& delimiter)
{
    CMDHEADER command{};
    const std::string commandText = typeName + delimiter + operation;
    // Any result but 8 ends the call here, before a request is sent or an exchange counted.
    if (StrToBinCmd(commandText.c_str(), static_cast<uint32_t>(commandText.size()), &command, sizeof command,
                    delimiter.c_str()) != 8)
        return -1;
    const int op = OperationOf(command.wCtrl);
    ranged_ = op == kDelete || op == kReadGe;
    // Progress raises exchanges_ during a ranged command: 12 reports add 12. When none came, the
    // call counts as one.
    const uint64_t before = exchanges_;
    const int result = ProcStrStream(&command, text.c_str(), static_cast<int>(text.size()), binOut_.data(),
                                     static_cast<int>(binOut_.size()), textOut_.data(),
                                     static_cast<int>(textOut_.size()), handle_, 0, "\n", delimiter.c_str());
    // Single exchanges report no progress.
    if (exchanges_ == before) ++exchanges_;
    ranged_ = false;
    return result;
}

int ScaleSession::RunReport(const CMDHEADER& command, const std::string& reportName, const std::string& parameters)
{
    ranged_ = true;
    const int result = ProcStrStream_Report(&command, reportName.c_str(), parameters.c_str(),
                                            static_cast<int>(parameters.size()), binOut_.data(),
                                            static_cast<int>(binOut_.size()), textOut_.data(),
                                            static_cast<int>(textOut_.size()), handle_, 0, "\n", ",");
    ranged_ = false;
    return result;
}

int ScaleSession::RunBinary(const CMDHEADER& command, const unsigned char* records, int count, uint32_t recordSize)
{
    // Clears the text of an earlier command, so that it cannot be taken for this reply's.
    textOut_[0] = '\0';
    ++exchanges_;
    return ProcBinStream(&command, records, count * static_cast<int>(recordSize), count, binOut_.data(),
                         static_cast<int>(binOut_.size()), textOut_.data(), static_cast<int>(textOut_.size()),
                         handle_, ",");
}

int ScaleSession::LoadText(const std::string& path, int fileMode)
{
    ranged_ = true;
    // A negative scaleType_ is handed over as 0.
    const int result = LoadTxtFile(path.c_str(), handle_, scaleType_ < 0 ? 0 : scaleType_, fileMode);
    ranged_ = false;
    return result;
}

int ScaleSession::LoadBinary(const std::string& path)
{
    // File kind 6 is the packet file.
    ranged_ = true;
    const int result = LoadBinFile(path.c_str(), handle_, 6, 0);
    ranged_ = false;
    return result;
}

void ScaleSession::Progress(int line, const char* text, int value)
{
    ScaleSession* s = Find(line);
    if (s == nullptr) return;
    // A value of 0 marks a message rather than progress; Open reads the text back through
    // message_.
    if (value == 0) {
        s->message_ = text != nullptr ? text : "";
        return;
    }
    // A stop ends a ranged command after the exchange just made.
    if (interrupt::Stopping()) Set_Active(line, false);
    // Placed after the stop check, so that a stop is passed on during unranged commands too.
    if (!s->ranged_) return;
    ++s->exchanges_;
    if (s->onProgress) s->onProgress(text != nullptr ? std::atoi(text) : 0);
}

void ScaleSession::Record(int line, const char* text, int value)
{
    ScaleSession* s = Find(line);
    if (s == nullptr || !s->onRecord) return;
    // value serves as both text length and result: zero or negative values reach onRecord with
    // empty text, so a handler has to test the result. The view borrows the library's text; a
    // handler that keeps it must copy it.
    const size_t length = value > 0 && text != nullptr ? static_cast<size_t>(value) : 0;
    s->onRecord(std::string_view(text != nullptr ? text : "", length), value);
}

}  // namespace scalelink::tool
