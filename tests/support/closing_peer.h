// A peer on 127.0.0.1 that accepts each connection, reads the request sent
// on it and closes it without a reply: a scale that hangs up.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace scalelink::test {

class ClosingPeer {
public:
    ClosingPeer()
    {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof local;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&local), size) != 0 ||
            listen(listener_, 8) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&local), &size) != 0)
            return;
        port_ = ntohs(local.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~ClosingPeer()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) close(listener_);
    }
    ClosingPeer(const ClosingPeer&) = delete;
    ClosingPeer& operator=(const ClosingPeer&) = delete;

    uint16_t Port() const { return port_; }
    // Connections closed so far.
    int Closed() const { return closed_; }

private:
    void Serve()
    {
        // Bounded: at most 64 connections, each waited for 100 ms at a time.
        for (int served = 0; served < 64 && !stop_;) {
            pollfd entry{listener_, POLLIN, 0};
            if (poll(&entry, 1, 100) <= 0) continue;
            const int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            ++served;
            // The request is read first, so that the close is an orderly
            // end of the stream and not a reset for unread data.
            pollfd in{fd, POLLIN, 0};
            unsigned char request[4096];
            if (poll(&in, 1, 2000) > 0) (void)read(fd, request, sizeof request);
            ++closed_;  // before the close, which the client may see at once
            close(fd);
        }
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> closed_{0};
    std::thread thread_;
};

}  // namespace scalelink::test
