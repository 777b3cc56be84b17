/*
 * One watcher thread takes SIGINT and SIGTERM with sigtimedwait instead of a signal handler, so
 * that it may lock, allocate and call the library. It raises gStopping, which nothing here clears,
 * then goes on to deactivate lines and finally to end the process, unless gDone holds it back.
 * Other threads see the stop through Stopping, StopFlag or Pause, and keep the sets of lines and
 * files up to date under gMutex.
 */
#include "base/interrupt.h"

#include <scalelink/scalelink.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>

namespace scalelink::tool::interrupt {
namespace {

std::atomic<bool> gStopping{false};
std::atomic<bool> gQuit{false};
std::atomic<bool> gDone{false};
std::mutex gMutex;  // guards the sets below and the account
std::condition_variable gWake;
std::set<int> gLines;
std::set<std::string> gFiles;
thread_local const std::atomic<bool>* tStop = nullptr;

sigset_t StopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

[[noreturn]] void ExitNow(const char* message)
{
    if (message != nullptr) {
        const ssize_t ignored = write(STDERR_FILENO, message, std::strlen(message));
        (void)ignored;
    }
    {
        // Takes gMutex itself, and the mutex is not recursive: callers must have released it.
        std::lock_guard<std::mutex> lock(gMutex);
        for (const std::string& path : gFiles) unlink(path.c_str());
    }
    // Without destructors or exit handlers, since other threads may still be running; unflushed
    // stdio output is lost.
    _exit(130);
}

}  // namespace

Watch::Watch(std::function<void()> account) : account_(std::move(account))
{
    const sigset_t set = StopSignals();
    // Blocked before the thread starts, because sigtimedwait needs the signals blocked and the new
    // thread inherits this mask.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    gQuit = false;
    gDone = false;
    thread_ = std::thread([this] { Run(); });
}

Watch::~Watch()
{
    // Run uses account_, so the thread must have ended before the members are destroyed.
    gQuit = true;
    thread_.join();
}

void Watch::Done() { gDone = true; }

void Watch::Run()
{
    const sigset_t set = StopSignals();
    using Clock = std::chrono::steady_clock;
    Clock::time_point stopAt{}, cutAt{};
    bool cut = false;
    while (!gQuit) {
        // The 50 ms bound how late the loop notices gQuit and the two deadlines below.
        timespec wait{0, 50 * 1000 * 1000};
        const int signal = sigtimedwait(&set, nullptr, &wait);
        const auto now = Clock::now();
        if (signal > 0) {
            if (gStopping) ExitNow("scalelink: interrupted again: exiting at once\n");
            {
                // Set under the mutex that Pause holds while it tests the flag; otherwise the
                // wake-up could fall between its test and its sleep and be lost.
                std::lock_guard<std::mutex> lock(gMutex);
                gStopping = true;
            }
            gWake.notify_all();
            stopAt = now;
        }
        // Done ends the escalation only: a second signal is handled above this line and still
        // exits at once.
        if (!gStopping || gDone) continue;
        // With a signal at 0 ms, the lines are deactivated at the first pass from 500 ms on, and
        // the forced exit follows 3 s after that, at about 3.5 s.
        if (!cut && now - stopAt >= kGrace) {
            std::lock_guard<std::mutex> lock(gMutex);
            for (int line : gLines) Set_Active(line, false);
            cut = true;
            cutAt = now;
        }
        if (cut && now - cutAt >= kForcedExit) {
            {
                std::lock_guard<std::mutex> lock(gMutex);
                // Runs with gMutex held, so account_ must not call Register, Unregister,
                // RemoveOnExit, KeepOnExit or Pause: it would deadlock.
                if (account_) account_();
            }
            ExitNow(nullptr);
        }
    }
}

bool Stopping() { return tStop != nullptr ? tStop->load() : gStopping.load(); }

const std::atomic<bool>& StopFlag() { return tStop != nullptr ? *tStop : gStopping; }

// Keeps the earlier pointer so that scopes can nest; they must end in reverse order on the same
// thread, and flag must outlive them.
ThreadStop::ThreadStop(const std::atomic<bool>& flag) : previous_(tStop) { tStop = &flag; }

ThreadStop::~ThreadStop() { tStop = previous_; }

void Register(int line)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gLines.insert(line);
}

void Unregister(int line)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gLines.erase(line);
}

void RemoveOnExit(const std::string& path)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gFiles.insert(path);
}

void KeepOnExit(const std::string& path)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gFiles.erase(path);
}

bool Pause(std::chrono::milliseconds duration)
{
    std::unique_lock<std::mutex> lock(gMutex);
    // wait_for returns the predicate's last value, hence the negation. It tests before sleeping,
    // so a stop already asked returns false without delay.
    return !gWake.wait_for(lock, duration, [] { return gStopping.load(); });
}

}  // namespace scalelink::tool::interrupt
