/*
 * Holds one poll entry per listener in the order of the given list, so a listener's position there
 * is the index that Ready takes after Wait.
 */
#include "simulator/listener_poll.h"

#include <poll.h>

#include <cerrno>

namespace scalelink::sim {

struct ListenerPoll::Entries {
    std::vector<pollfd> fds;
};

ListenerPoll::ListenerPoll(const std::vector<platform::SocketHandle>& listeners) : entries_(new Entries)
{
    for (platform::SocketHandle s : listeners) entries_->fds.push_back(pollfd{static_cast<int>(s), POLLIN, 0});
}

ListenerPoll::~ListenerPoll() = default;

int ListenerPoll::Wait(int timeoutMs)
{
    for (pollfd& p : entries_->fds) p.revents = 0;
    const int n = poll(entries_->fds.data(), static_cast<nfds_t>(entries_->fds.size()), timeoutMs);
    // A signal that interrupts the wait counts as a time-out, not as a failure.
    if (n < 0) return errno == EINTR ? 0 : -1;
    return n;
}

bool ListenerPoll::Ready(size_t index) const { return entries_->fds[index].revents != 0; }

}  // namespace scalelink::sim
