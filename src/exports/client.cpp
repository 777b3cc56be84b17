// The client interface: each export checks its arguments, holds the
// session's turn and calls the client layer.
#include "exports/export_frame.h"

#include "client/batch_load.h"
#include "client/field_check.h"
#include "commands/command_text.h"
#include "platform/socket.h"
#include "client/lines.h"
#include "client/master_data.h"
#include "client/messages.h"
#include "client/records.h"
#include "client/report_walk.h"
#include "client/session.h"
#include "platform/socket.h"
#include "protocol/catalogue.h"

#include <scalelink/scalelink.h>

#include <algorithm>
#include <array>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <vector>

struct scalelink_session {
    scalelink::client::Session session;
    std::string message;
    scalelink_progress_fn progress = nullptr;
    void* progressContext = nullptr;
};

namespace scalelink {
namespace {

using client::Session;

thread_local std::string tMessage;

// The public rows of the catalogue, built once.
struct PublicCatalogue {
    std::vector<const catalogue::TypeInfo*> types;  // in code order
    std::vector<scalelink_type> rows;
    std::vector<std::vector<scalelink_field>> fields;
    std::deque<std::string> choices;
};

const PublicCatalogue& Public()
{
    static const PublicCatalogue* built = [] {
        auto* c = new PublicCatalogue;
        for (const catalogue::TypeInfo& t : catalogue::Types()) c->types.push_back(&t);
        std::sort(c->types.begin(), c->types.end(), [](auto* a, auto* b) { return a->code < b->code; });
        for (const catalogue::TypeInfo* t : c->types) {
            int columns = 0;
            std::vector<scalelink_field> fields;
            for (const catalogue::FieldInfo& f : t->fields) {
                columns = std::max(columns, f.textIn + 1);
                std::string joined;
                for (std::string_view n : f.names) joined += (joined.empty() ? "" : "|") + std::string(n);
                c->choices.push_back(joined);
                scalelink_field row{};
                row.min = f.min;
                row.max = f.max;
                row.name = f.name.data();
                row.choices = c->choices.back().c_str();
                row.kind = static_cast<int32_t>(f.kind);
                row.column = t->kind == catalogue::TypeKind::Report ? -1 : f.textIn;
                row.decimals = f.decimals;
                // A decimal that prints fewer places than it holds takes only those.
                row.places = f.kind != catalogue::FieldKind::Decimal           ? 0
                             : f.textOut >= 0 && f.places < f.decimals ? f.places
                                                                       : f.decimals;
                row.max_chars = f.maxChars;
                row.printed = f.textOut;
                fields.push_back(row);
            }
            scalelink_type row{};
            row.name = t->name.data();
            row.code = t->code;
            row.kind = t->kind == catalogue::TypeKind::MasterData ? SCALELINK_KIND_MASTER
                       : t->kind == catalogue::TypeKind::Report   ? SCALELINK_KIND_REPORT
                                                                  : SCALELINK_KIND_MEMORY;
            row.field_count = static_cast<int32_t>(fields.size());
            row.columns = t->kind == catalogue::TypeKind::Report ? 0 : columns;
            row.key_width = t->exchange.keyWidth;
            row.record_size = t->kind == catalogue::TypeKind::Report ? t->exchange.replySize : t->exchange.recordSize;
            row.records_per_request =
                t->kind == catalogue::TypeKind::Report ? 1 : static_cast<int32_t>(client::RecordsPerRequest(*t));
            c->rows.push_back(row);
            c->fields.push_back(std::move(fields));
        }
        return c;
    }();
    return *built;
}

const catalogue::TypeInfo* MasterType(int code, std::string& why)
{
    const catalogue::TypeInfo* t = catalogue::FindType(code);
    if (t == nullptr || t->kind != catalogue::TypeKind::MasterData) {
        why = "type " + std::to_string(code) + " is not a master-data type";
        return nullptr;
    }
    return t;
}

// The master type of a call on an open session, with its key range when it
// takes one: SCALELINK_OK, or the code that refuses the call.
int Target(scalelink_session* s, int code, const catalogue::TypeInfo*& t, std::string& message,
           uint32_t from = 0, uint32_t to = 0)
{
    t = MasterType(code, message);
    if (t == nullptr) return SCALELINK_BAD_INPUT;
    if (from > to) {
        message = "the range's first key is above its last";
        return SCALELINK_BAD_INPUT;
    }
    if (!s->session.IsOpen()) {
        message = "the session is not open";
        return SCALELINK_FAILED;
    }
    return SCALELINK_OK;
}

// The end of a call: the message for the session, and a cancel that ended
// it reported as such and cleared.
int Finish(scalelink_session* s, int result, std::string message)
{
    if (s->session.Cancelled()) {
        s->session.ResetCancel();
        if (result != SCALELINK_OK) {
            result = SCALELINK_CANCELLED;
            if (message.find("cancelled") == std::string::npos) message = s->session.Label() + ": cancelled";
        }
    }
    s->message = result == SCALELINK_OK ? std::string() : std::move(message);
    return result;
}

// The result code of a failed client call from the words of its error.
int FailureCode(const Session& session, int lastResult)
{
    if (session.Cancelled()) return SCALELINK_CANCELLED;
    if (lastResult == SCALELINK_NO_REPLY || lastResult == SCALELINK_SCALE_ERROR) return lastResult;
    return SCALELINK_FAILED;
}

// A call given no session: refused, with the thread's message saying so.
int NoSession()
{
    tMessage = "no session";
    return SCALELINK_BAD_INPUT;
}

template <class Body>
int SessionCall(scalelink_session* s, Body&& body)
{
    if (s == nullptr) return NoSession();
    std::lock_guard<std::mutex> turn(s->session.CallMutex());
    try {
        std::string message;
        const int result = body(message);
        return Finish(s, result, std::move(message));
    } catch (const std::bad_alloc&) {
        return Finish(s, SCALELINK_FAILED, "out of memory");
    } catch (...) {
        return Finish(s, SCALELINK_FAILED, "internal error");
    }
}

client::ProgressFn ProgressOf(scalelink_session* s)
{
    if (s->progress == nullptr) return nullptr;
    return [s](uint64_t done, uint64_t total) {
        if (s->progress(s->progressContext, done, total) != 0) s->session.Cancel();
    };
}

std::string Prefixed(const Session& s, const std::string& why)
{
    return why.starts_with(s.Label()) ? why : s.Label() + ": " + why;
}

// The result of the last exchange, as the client layer's words tell it.
int CodeOf(const Session& s, const std::string& why)
{
    if (s.Cancelled() || why.find("cancelled") != std::string::npos) return SCALELINK_CANCELLED;
    if (why.find("no reply within") != std::string::npos ||
        why.find("closed the connection without replying") != std::string::npos)
        return SCALELINK_NO_REPLY;
    if (why.find("answered with an error") != std::string::npos) return SCALELINK_SCALE_ERROR;
    return SCALELINK_FAILED;
}

}  // namespace
}  // namespace scalelink

using namespace scalelink;

extern "C" {

SCALELINK_API int SCALELINK_CALL scalelink_type_count(void)
{
    return Guarded(0, [] { return static_cast<int>(Public().rows.size()); });
}

SCALELINK_API const scalelink_type* SCALELINK_CALL scalelink_type_at(int index)
{
    return Guarded<const scalelink_type*>(nullptr, [&]() -> const scalelink_type* {
        const auto& rows = Public().rows;
        return index >= 0 && static_cast<size_t>(index) < rows.size() ? &rows[static_cast<size_t>(index)] : nullptr;
    });
}

SCALELINK_API const scalelink_type* SCALELINK_CALL scalelink_type_find(const char* name)
{
    return Guarded<const scalelink_type*>(nullptr, [&]() -> const scalelink_type* {
        if (name == nullptr) return nullptr;
        const catalogue::TypeInfo* t = catalogue::FindTypeByName(name);
        const auto& c = Public();
        for (size_t i = 0; i < c.types.size(); ++i)
            if (c.types[i] == t) return &c.rows[i];
        return nullptr;
    });
}

SCALELINK_API const scalelink_field* SCALELINK_CALL scalelink_field_at(int type_code, int index)
{
    return Guarded<const scalelink_field*>(nullptr, [&]() -> const scalelink_field* {
        const auto& c = Public();
        for (size_t i = 0; i < c.types.size(); ++i)
            if (c.types[i]->code == type_code)
                return index >= 0 && static_cast<size_t>(index) < c.fields[i].size()
                           ? &c.fields[i][static_cast<size_t>(index)]
                           : nullptr;
        return nullptr;
    });
}

SCALELINK_API const char* SCALELINK_CALL scalelink_result_text(int result) { return client::ResultText(result); }

SCALELINK_API int SCALELINK_CALL scalelink_check_line(int type_code, const char* line, size_t length,
                                                    const char* delimiter, int flags)
{
    return Guarded(SCALELINK_FAILED, [&] {
        tMessage.clear();
        if (line == nullptr || delimiter == nullptr || *delimiter == '\0') {
            tMessage = "no line or no delimiter";
            return SCALELINK_BAD_INPUT;
        }
        const catalogue::TypeInfo* t = MasterType(type_code, tMessage);
        if (t == nullptr) return SCALELINK_BAD_INPUT;
        return client::CheckLine(*t, {line, length}, delimiter, (flags & SCALELINK_LENIENT) != 0, tMessage)
                   ? SCALELINK_OK
                   : SCALELINK_BAD_INPUT;
    });
}

SCALELINK_API int SCALELINK_CALL scalelink_line_to_record(int type_code, const char* line, size_t length,
                                                        const char* delimiter, unsigned char* record,
                                                        size_t capacity)
{
    return Guarded(SCALELINK_FAILED, [&] {
        tMessage.clear();
        if (line == nullptr || delimiter == nullptr || *delimiter == '\0' || record == nullptr) {
            tMessage = "no line, record or delimiter";
            return SCALELINK_BAD_INPUT;
        }
        const catalogue::TypeInfo* t = MasterType(type_code, tMessage);
        if (t == nullptr) return SCALELINK_BAD_INPUT;
        const int n = client::LineToRecord(*t, {line, length}, delimiter, false, {record, capacity}, tMessage);
        return n < 0 ? SCALELINK_BAD_INPUT : n;
    });
}

SCALELINK_API int SCALELINK_CALL scalelink_record_to_line(int type_code, const unsigned char* record, size_t size,
                                                        const char* delimiter, char* line, size_t capacity)
{
    return Guarded(SCALELINK_FAILED, [&] {
        tMessage.clear();
        if (record == nullptr || delimiter == nullptr || *delimiter == '\0' || line == nullptr || capacity == 0) {
            tMessage = "no record, line or delimiter";
            return SCALELINK_BAD_INPUT;
        }
        const catalogue::TypeInfo* t = MasterType(type_code, tMessage);
        if (t == nullptr) return SCALELINK_BAD_INPUT;
        thread_local std::string out;
        if (!client::RecordToLine(*t, {record, size}, delimiter, out, tMessage)) return SCALELINK_BAD_INPUT;
        if (out.size() + 1 > capacity) {
            tMessage = "the line needs " + std::to_string(out.size() + 1) + " bytes";
            return SCALELINK_BAD_INPUT;
        }
        std::copy(out.begin(), out.end(), line);
        line[out.size()] = '\0';
        return static_cast<int>(out.size());
    });
}

SCALELINK_API scalelink_session* SCALELINK_CALL scalelink_session_new(void)
{
    return Guarded<scalelink_session*>(nullptr, [] { return new scalelink_session; });
}

SCALELINK_API void SCALELINK_CALL scalelink_session_free(scalelink_session* session)
{
    Guarded(0, [&] {
        delete session;
        return 0;
    });
}

SCALELINK_API const char* SCALELINK_CALL scalelink_message(const scalelink_session* session)
{
    return session != nullptr ? session->message.c_str() : tMessage.c_str();
}

SCALELINK_API int SCALELINK_CALL scalelink_set_timeouts(scalelink_session* session, int receive_ms, int send_ms,
                                                      int connect_ms)
{
    return SessionCall(session, [&](std::string& message) {
        if (!session->session.SetTimeouts({receive_ms, send_ms, connect_ms})) {
            message = "time-outs are 1 to 600000 ms";
            return SCALELINK_BAD_INPUT;
        }
        return SCALELINK_OK;
    });
}

SCALELINK_API int SCALELINK_CALL scalelink_set_trace(scalelink_session* session, SCALELINK_TRACE_SINK sink,
                                                   void* context)
{
    return SessionCall(session, [&](std::string&) {
        session->session.SetTrace(sink, context);
        return SCALELINK_OK;
    });
}

SCALELINK_API int SCALELINK_CALL scalelink_set_progress(scalelink_session* session, scalelink_progress_fn fn,
                                                      void* context)
{
    return SessionCall(session, [&](std::string&) {
        session->progress = fn;
        session->progressContext = context;
        return SCALELINK_OK;
    });
}

SCALELINK_API int SCALELINK_CALL scalelink_open(scalelink_session* session, const char* address, int port)
{
    return SessionCall(session, [&](std::string& message) {
        // The line takes dotted IPv4 addresses and ports below 65535 only.
        uint32_t ipv4 = 0;
        if (address == nullptr || !platform::ParseIpv4(address, &ipv4)) {
            message = "\"" + std::string(address != nullptr ? address : "") + "\" is not an IPv4 address";
            return SCALELINK_BAD_INPUT;
        }
        if (port < 1 || port > 65534) {
            message = "the port is " + std::to_string(port) + ", not one from 1 to 65534";
            return SCALELINK_BAD_INPUT;
        }
        if (!session->session.Open(address, port, message))
            return message.find("not an IPv4 address") != std::string::npos ? SCALELINK_BAD_INPUT
                                                                           : SCALELINK_FAILED;
        return SCALELINK_OK;
    });
}

SCALELINK_API int SCALELINK_CALL scalelink_probe(scalelink_session* session, int* scale_type, int* status)
{
    return SessionCall(session, [&](std::string& message) {
        if (!session->session.Probe(message)) return SCALELINK_FAILED;
        if (scale_type != nullptr) *scale_type = session->session.ScaleType();
        if (status != nullptr) *status = session->session.ProbeStatus();
        return SCALELINK_OK;
    });
}

SCALELINK_API int SCALELINK_CALL scalelink_close(scalelink_session* session)
{
    if (session == nullptr) return NoSession();
    // Close does not wait for a call in progress: it ends it, as cancel does.
    session->session.Cancel();
    return SessionCall(session, [&](std::string&) {
        session->session.Close();
        session->session.ResetCancel();
        return SCALELINK_OK;
    });
}

SCALELINK_API int SCALELINK_CALL scalelink_cancel(scalelink_session* session)
{
    if (session == nullptr) return NoSession();
    session->session.Cancel();
    return SCALELINK_OK;
}

SCALELINK_API int SCALELINK_CALL scalelink_push(scalelink_session* session, int type_code, const char* text,
                                              size_t length, const char* delimiter, int flags, uint64_t* written)
{
    if (written != nullptr) *written = 0;
    return SessionCall(session, [&](std::string& message) {
        if (text == nullptr || delimiter == nullptr || *delimiter == '\0') {
            message = "no text or no delimiter";
            return SCALELINK_BAD_INPUT;
        }
        const catalogue::TypeInfo* t = MasterType(type_code, message);
        if (t == nullptr) return SCALELINK_BAD_INPUT;
        const std::string d = delimiter;
        const bool lenient = (flags & SCALELINK_LENIENT) != 0;
        // Every line is checked before the first is sent.
        client::LineSplitter check({text, length});
        for (std::string_view line; check.Next(line);) {
            std::string why;
            if (!client::CheckLine(*t, line, d, lenient, why)) {
                message = "line " + std::to_string(check.Number()) + ": " + why;
                return SCALELINK_BAD_INPUT;
            }
        }
        if (!session->session.IsOpen()) {
            message = "the session is not open";
            return SCALELINK_FAILED;
        }
        client::LineSplitter lines({text, length});
        client::PushCount count;
        std::string why;
        const bool ok = client::PushRecords(
            session->session, *t, [&](std::string_view& line, std::string&) { return lines.Next(line); }, d,
            ProgressOf(session), count, why);
        if (written != nullptr) *written = count.acknowledged;
        if (ok) return SCALELINK_OK;
        message = Prefixed(session->session, why);
        return CodeOf(session->session, why);
    });
}

SCALELINK_API int SCALELINK_CALL scalelink_push_records(scalelink_session* session, int type_code,
                                                      const unsigned char* records, size_t count,
                                                      uint64_t* written)
{
    if (written != nullptr) *written = 0;
    return SessionCall(session, [&](std::string& message) {
        const catalogue::TypeInfo* t = MasterType(type_code, message);
        if (t == nullptr) return SCALELINK_BAD_INPUT;
        if (records == nullptr && count > 0) {
            message = "no records";
            return SCALELINK_BAD_INPUT;
        }
        if (!session->session.IsOpen()) {
            message = "the session is not open";
            return SCALELINK_FAILED;
        }
        CMDHEADER command{};
        const std::string name = std::string(t->name) + ",WRITE";
        if (CommandFromNames(name, command, ",") != 8) return SCALELINK_FAILED;
        const size_t size = static_cast<size_t>(t->exchange.recordSize);
        const size_t perRequest = client::RecordsPerRequest(*t);
        const client::ProgressFn progress = ProgressOf(session);
        uint64_t done = 0;
        for (size_t at = 0; at < count; at += perRequest) {
            const size_t n = std::min(perRequest, count - at);
            const int result = session->session.RunBinary(command, records + at * size, static_cast<int>(n),
                                                          static_cast<uint32_t>(size));
            if (result < 0) {
                message = session->session.Label() + ": writing records " + std::to_string(done + 1) + " to " +
                          std::to_string(done + n) + ": " + session->session.Describe(result);
                if (written != nullptr) *written = done;
                return FailureCode(session->session, result);
            }
            done += n;
            if (written != nullptr) *written = done;
            if (progress) progress(done, count);
        }
        return SCALELINK_OK;
    });
}

SCALELINK_API int SCALELINK_CALL scalelink_pull(scalelink_session* session, int type_code, uint32_t from,
                                              uint32_t to, const char* delimiter, scalelink_record_fn fn,
                                              void* context, uint64_t* count)
{
    if (count != nullptr) *count = 0;
    return SessionCall(session, [&](std::string& message) {
        if (delimiter == nullptr || *delimiter == '\0' || fn == nullptr) {
            message = "no delimiter or no callback";
            return SCALELINK_BAD_INPUT;
        }
        const catalogue::TypeInfo* t = nullptr;
        if (const int refused = Target(session, type_code, t, message, from, to); refused != SCALELINK_OK)
            return refused;
        bool stopped = false;
        std::string line;
        std::string why;
        const int64_t n = client::PullRecords(
            session->session, *t, from, to, delimiter,
            [&](std::string_view text, std::span<const unsigned char> record) {
                line.assign(text);
                stopped = fn(context, line.c_str(), line.size(), record.data(), record.size()) != 0;
                return !stopped;
            },
            ProgressOf(session), why);
        if (n >= 0 && count != nullptr) *count = static_cast<uint64_t>(n);
        if (stopped) {
            message = session->session.Label() + ": stopped by the callback";
            return SCALELINK_CANCELLED;
        }
        if (n >= 0) return SCALELINK_OK;
        message = Prefixed(session->session, why);
        return CodeOf(session->session, why);
    });
}

SCALELINK_API int SCALELINK_CALL scalelink_delete(scalelink_session* session, int type_code, uint32_t from,
                                                uint32_t to, uint64_t* deleted)
{
    if (deleted != nullptr) *deleted = 0;
    return SessionCall(session, [&](std::string& message) {
        const catalogue::TypeInfo* t = nullptr;
        if (const int refused = Target(session, type_code, t, message, from, to); refused != SCALELINK_OK)
            return refused;
        std::string why;
        uint64_t done = 0;
        const int64_t n = client::DeleteRecords(session->session, *t, from, to, ProgressOf(session), why, &done);
        if (deleted != nullptr) *deleted = done;
        if (n >= 0) return SCALELINK_OK;
        message = Prefixed(session->session, why);
        return CodeOf(session->session, why);
    });
}

SCALELINK_API int SCALELINK_CALL scalelink_delete_all(scalelink_session* session, int type_code)
{
    return SessionCall(session, [&](std::string& message) {
        const catalogue::TypeInfo* t = nullptr;
        if (const int refused = Target(session, type_code, t, message); refused != SCALELINK_OK) return refused;
        std::string why;
        if (client::DeleteAllRecords(session->session, *t, why)) return SCALELINK_OK;
        message = Prefixed(session->session, why);
        return CodeOf(session->session, why);
    });
}

SCALELINK_API int SCALELINK_CALL scalelink_report(scalelink_session* session, const char* name, uint32_t from,
                                                uint32_t to, int selector, scalelink_report_fn fn, void* context,
                                                uint64_t* lines)
{
    if (lines != nullptr) *lines = 0;
    return SessionCall(session, [&](std::string& message) {
        client::ReportName report;
        if (name == nullptr || fn == nullptr || !client::FindReport(name, report)) {
            message = name == nullptr || fn == nullptr ? "no report name or no callback"
                                                       : "unknown report \"" + std::string(name) + "\"";
            return SCALELINK_BAD_INPUT;
        }
        if (from > to || to > client::kLastReportNumber || selector < 0) {
            message = "record numbers are 0 to 9999999, the first not above the last; the selector 0 or more";
            return SCALELINK_BAD_INPUT;
        }
        if (!session->session.IsOpen()) {
            message = "the session is not open";
            return SCALELINK_FAILED;
        }
        client::ReportQuery query;
        query.from = from;
        query.to = to;
        query.selector = selector;
        client::ReportCount counted;
        std::string why, columns, part;
        bool stopped = false;
        const bool ok = client::WalkReport(
            session->session, report, query,
            [&](const client::ReportLine& l) {
                columns.assign(l.columns);
                part.assign(l.part);
                scalelink_report_line out{};
                out.columns = columns.c_str();
                out.part = part.c_str();
                out.record = l.record;
                out.lead = l.lead;
                out.selector = l.selector;
                out.report_index = l.reportIndex;
                stopped = fn(context, &out) != 0;
                return !stopped;
            },
            counted, why);
        if (lines != nullptr) *lines = counted.lines;
        if (ok) return SCALELINK_OK;
        if (stopped) {
            message = session->session.Label() + ": stopped by the callback";
            return SCALELINK_CANCELLED;
        }
        message = Prefixed(session->session, why);
        return CodeOf(session->session, why);
    });
}

SCALELINK_API int SCALELINK_CALL scalelink_load(scalelink_session* session, const char* path, int mode,
                                              scalelink_record_fn fn, void* context, uint64_t* lines)
{
    if (lines != nullptr) *lines = 0;
    return SessionCall(session, [&](std::string& message) {
        if (path == nullptr || *path == '\0') {
            message = "no file";
            return SCALELINK_BAD_INPUT;
        }
        client::BatchHead head;
        if (!client::ReadBatchHead(path, mode, head, message)) return SCALELINK_BAD_INPUT;
        if (!session->session.IsOpen()) {
            message = "the session is not open";
            return SCALELINK_FAILED;
        }
        std::string line, why;
        const int64_t n = client::LoadBatch(
            session->session, path, mode,
            [&](std::string_view text) {
                if (fn == nullptr) return true;
                line.assign(text);
                return fn(context, line.c_str(), line.size(), nullptr, 0) == 0;
            },
            why);
        if (n >= 0 && lines != nullptr) *lines = static_cast<uint64_t>(n);
        if (n >= 0) return SCALELINK_OK;
        message = Prefixed(session->session, why);
        return CodeOf(session->session, why);
    });
}

SCALELINK_API int SCALELINK_CALL scalelink_load_packets(scalelink_session* session, const char* path)
{
    return SessionCall(session, [&](std::string& message) {
        if (path == nullptr || *path == '\0') {
            message = "no file";
            return SCALELINK_BAD_INPUT;
        }
        if (!client::ReadableFile(path, message)) return SCALELINK_BAD_INPUT;
        if (!session->session.IsOpen()) {
            message = "the session is not open";
            return SCALELINK_FAILED;
        }
        std::string why;
        if (client::LoadPacketFile(session->session, path, why)) return SCALELINK_OK;
        message = Prefixed(session->session, why);
        return CodeOf(session->session, why);
    });
}

}  // extern "C"
