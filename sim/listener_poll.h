// Waits for connections on many listening sockets at once: the simulated
// scales of a fleet share one thread that accepts for all of them.
#pragma once

#include "platform/socket.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace scalelink::sim {

class ListenerPoll {
public:
    explicit ListenerPoll(const std::vector<platform::SocketHandle>& listeners);
    ~ListenerPoll();
    ListenerPoll(const ListenerPoll&) = delete;
    ListenerPoll& operator=(const ListenerPoll&) = delete;

    // Waits at most timeoutMs until a listener has a connection to accept
    // (or an error to report): how many have, 0 on time-out, -1 on failure.
    // POSIX uses poll, Win32 WSAPoll.
    int Wait(int timeoutMs);
    // After Wait: whether listener index has something to report.
    bool Ready(size_t index) const;

private:
    struct Entries;
    std::unique_ptr<Entries> entries_;
};

}  // namespace scalelink::sim
