/*
 * Puts all listeners into one WSAPoll call, with entries in the order of the given list, so a
 * position there is the index for Ready.
 */
#include "simulator/listener_poll.h"

#include <winsock2.h>

namespace scalelink::sim {

struct ListenerPoll::Entries {
    std::vector<WSAPOLLFD> fds;
};

ListenerPoll::ListenerPoll(const std::vector<platform::SocketHandle>& listeners) : entries_(new Entries)
{
    for (platform::SocketHandle s : listeners)
        entries_->fds.push_back(WSAPOLLFD{static_cast<SOCKET>(s), POLLRDNORM, 0});
}

ListenerPoll::~ListenerPoll() = default;

int ListenerPoll::Wait(int timeoutMs)
{
    for (WSAPOLLFD& p : entries_->fds) p.revents = 0;
    const int n = WSAPoll(entries_->fds.data(), static_cast<ULONG>(entries_->fds.size()), timeoutMs);
    return n == SOCKET_ERROR ? -1 : n;
}

// Error events count too, so the accept is tried and fails there.
bool ListenerPoll::Ready(size_t index) const { return entries_->fds[index].revents != 0; }

}  // namespace scalelink::sim
