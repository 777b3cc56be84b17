// Peers that misbehave at the TCP level, and a network of a test's own.
#pragma once

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace scalelink::test {

// A listener on 127.0.0.1 that never accepts. A connection the kernel
// queues for it is a peer that never reads; once the queue is full
// (FillQueue), the kernel drops every further SYN, so a connect neither
// succeeds nor fails until its own time-out.
class Unaccepting {
public:
    explicit Unaccepting(int backlog)
    {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        local_.sin_family = AF_INET;
        local_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof local_;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&local_), size) != 0 ||
            listen(listener_, backlog) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&local_), &size) != 0)
            return;
        port_ = ntohs(local_.sin_port);
    }
    ~Unaccepting()
    {
        for (int fd : queued_) close(fd);
        if (listener_ >= 0) close(listener_);
    }
    Unaccepting(const Unaccepting&) = delete;
    Unaccepting& operator=(const Unaccepting&) = delete;

    uint16_t Port() const { return port_; }

    // Queues connections until one is not answered within 200 ms (at most
    // 16); true when a connect to the port now hangs.
    bool FillQueue()
    {
        for (int i = 0; i < 16 && port_ != 0; ++i) {
            const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            connect(client, reinterpret_cast<sockaddr*>(&local_), sizeof local_);
            pollfd entry{client, POLLOUT, 0};
            if (poll(&entry, 1, 200) == 0) {
                close(client);
                return true;
            }
            queued_.push_back(client);
        }
        return false;
    }

private:
    int listener_ = -1;
    sockaddr_in local_{};
    uint16_t port_ = 0;
    std::vector<int> queued_;
};

// Exit statuses of InOwnNetwork beyond the body's own.
constexpr int kNoOwnNetwork = 120;   // the namespace could not be made: skip
constexpr int kNoUserSwitch = 121;   // user nobody could not be taken on: skip
constexpr int kChildDied = 122;      // killed by a signal (the watchdog included)

// Runs body in a child process inside a network namespace of its own, which
// holds only its loopback interface, brought up: whatever the body connects
// to, nothing leaves the machine. asNobody: the child also closes ICMP
// sockets to every unprivileged group (ping_group_range "1 0") and becomes
// user nobody (65534), who can then open no ICMP socket at all. The body
// returns 0 for success or a number saying what failed; it gets 60 seconds.
template <class Body>
int InOwnNetwork(bool asNobody, Body body)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return kChildDied;
    if (child == 0) {
        alarm(60);
        if (unshare(CLONE_NEWNET) != 0) _exit(kNoOwnNetwork);
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq loopback{};
        std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
        if (fd < 0 || ioctl(fd, SIOCGIFFLAGS, &loopback) != 0) _exit(kNoOwnNetwork);
        loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP);
        if (ioctl(fd, SIOCSIFFLAGS, &loopback) != 0) _exit(kNoOwnNetwork);
        close(fd);
        if (asNobody) {
            const int range = open("/proc/sys/net/ipv4/ping_group_range", O_WRONLY | O_CLOEXEC);
            if (range < 0 || write(range, "1 0", 3) != 3) _exit(kNoOwnNetwork);
            close(range);
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(kNoUserSwitch);
        }
        const int status = body();
        std::fflush(nullptr);
        _exit(status);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : kChildDied;
}

}  // namespace scalelink::test
