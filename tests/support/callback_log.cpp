/*
 * Keeps one process-wide list of callback calls and an optional progress hook, both guarded by the
 * same mutex. The two callbacks append to the list; the query functions filter a copy of it, so
 * callers never hold the lock while they look at results. Clear empties both, so a hook has to be
 * installed after it.
 */
#include "support/callback_log.h"

#include <mutex>

namespace scalelink::test {
namespace {

std::mutex& Mutex()
{
    static std::mutex m;
    return m;
}
std::vector<CallbackCall>& Log()
{
    static std::vector<CallbackCall> log;
    return log;
}
std::function<void(int, const char*)>& Hook()
{
    static std::function<void(int, const char*)> hook;
    return hook;
}

}  // namespace

void CallbackLog::Progress(int line, const char* text, int value)
{
    std::function<void(int, const char*)> hook;
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Log().push_back({'p', line, text != nullptr ? text : "", value});
        hook = Hook();
    }
    // Called on a copy with the mutex released, so the hook may use CallbackLog itself without
    // deadlock. Only calls with value 1 reach it, and it gets the original pointer, which may be
    // null.
    if (hook && value == 1) hook(line, text);
}

void CallbackLog::Record(int line, const char* text, int value)
{
    std::lock_guard<std::mutex> lock(Mutex());
    Log().push_back({'r', line, text != nullptr ? text : "", value});
}

std::vector<CallbackCall> CallbackLog::Calls()
{
    std::lock_guard<std::mutex> lock(Mutex());
    return Log();
}

std::vector<std::string> CallbackLog::ProgressTexts()
{
    std::vector<std::string> out;
    for (const CallbackCall& c : Calls())
        if (c.kind == 'p' && c.value == 1) out.push_back(c.text);
    return out;
}

namespace {
std::vector<CallbackCall> Select(char kind, int line)
{
    std::vector<CallbackCall> out;
    for (const CallbackCall& c : CallbackLog::Calls())
        if (c.kind == kind && (line == 0 || c.line == line)) out.push_back(c);
    return out;
}
}  // namespace

std::vector<CallbackCall> CallbackLog::Progresses(int line) { return Select('p', line); }
std::vector<CallbackCall> CallbackLog::Records(int line) { return Select('r', line); }

void CallbackLog::Clear()
{
    std::lock_guard<std::mutex> lock(Mutex());
    Log().clear();
    Hook() = nullptr;
}

void CallbackLog::OnProgress(std::function<void(int, const char*)> hook)
{
    std::lock_guard<std::mutex> lock(Mutex());
    Hook() = std::move(hook);
}

}  // namespace scalelink::test
