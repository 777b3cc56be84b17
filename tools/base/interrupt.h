// Ctrl-C and SIGTERM while the program works on scales.
//
// The first signal asks every worker to stop: loops end before their next
// exchange, and the exchange in flight may end on its own for a moment
// (kGrace), so that what the scale acknowledged is known exactly. Then every
// line still registered is deactivated (Set_Active(line, 0)), which ends an
// exchange that is waiting for a reply. The subcommand prints its account
// and exits with 130; should a worker still be busy well after that, the
// watcher prints the account itself and exits with 130. A second signal
// exits at once with 130.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace scalelink::tool::interrupt {

constexpr auto kGrace = std::chrono::milliseconds(500);
constexpr auto kForcedExit = std::chrono::seconds(3);

// Watches the signals while it lives. Construct it before any other thread
// starts (the threads inherit the blocked signals).
class Watch {
public:
    // account prints what is known when the watcher exits by itself.
    explicit Watch(std::function<void()> account);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // The work has ended; from now on the subcommand prints the account.
    void Done();

private:
    void Run();
    std::function<void()> account_;
    std::thread thread_;
};

// True once a stop was asked (of the process, or of this thread's work:
// ThreadStop).
bool Stopping();
// The flag behind Stopping, for the sessions' stop check: this thread's
// own while a ThreadStop lives, else the process's.
const std::atomic<bool>& StopFlag();

// While it lives, the calling thread stops on flag (and not on the process's
// signals): a service cancels one job's work without stopping the others.
class ThreadStop {
public:
    explicit ThreadStop(const std::atomic<bool>& flag);
    ~ThreadStop();
    ThreadStop(const ThreadStop&) = delete;
    ThreadStop& operator=(const ThreadStop&) = delete;

private:
    const std::atomic<bool>* previous_;
};

// Lines to deactivate on a stop.
void Register(int line);
void Unregister(int line);

// Files removed when the program exits from the watcher (partial outputs).
void RemoveOnExit(const std::string& path);
void KeepOnExit(const std::string& path);

// Waits for duration unless a stop is asked; false when one was.
bool Pause(std::chrono::milliseconds duration);

}  // namespace scalelink::tool::interrupt
