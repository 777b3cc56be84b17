// Linux: an unprivileged ICMP datagram socket where ping_group_range allows
// it (the kernel then owns the identifier and checksum and delivers only this
// socket's replies), else a raw ICMP socket (root or CAP_NET_RAW), which sees
// every ICMP packet of the host and so filters by source, identifier and
// sequence.
#include "platform/icmp.h"

#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/socket.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace scalelink::platform {

namespace {

constexpr int kTimeToLive = 30;
constexpr int kDataSize = 32;
constexpr unsigned char kDataByte = 0x45;
constexpr int kHeaderSize = 8;  // ICMP type, code, checksum, identifier, sequence
constexpr unsigned char kEchoRequest = 8;
constexpr unsigned char kEchoReply = 0;

// Shared by all echoes of the process: each takes one number, whose low 16 bits become the
// sequence while the high 16 bits vary the identifier.
std::atomic<uint32_t> gSequence{1};

// Adds the data as big-endian 16-bit words, folds the carries back in and inverts the result; an
// odd last byte counts as a high byte. With identifier 0x1234 and sequence 1 the request sums to
// 0x46E85, folds to 0x6E89 and yields 0x9176.
uint16_t Checksum(const unsigned char* data, size_t size)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2) sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    if (size & 1) sum += static_cast<uint32_t>(data[size - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

bool Resolve(const char* address, uint32_t* out)
{
    if (ParseIpv4(address, out)) return true;
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_RAW;
    addrinfo* found = nullptr;
    if (getaddrinfo(address, nullptr, &hints, &found) != 0 || found == nullptr) {
        // getaddrinfo reports EAI codes of its own, not errno values, so one errno number stands
        // for any resolver failure.
        SetLastError(EADDRNOTAVAIL);
        return false;
    }
    *out = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return true;
}

class IcmpSocket {
public:
    IcmpSocket()
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd_ < 0) {
            fd_ = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
            raw_ = fd_ >= 0;
        }
    }
    ~IcmpSocket()
    {
        if (fd_ >= 0) close(fd_);
    }
    // A copy would close the same descriptor twice.
    IcmpSocket(const IcmpSocket&) = delete;
    IcmpSocket& operator=(const IcmpSocket&) = delete;

    int fd() const { return fd_; }
    bool raw() const { return raw_; }

private:
    int fd_ = -1;
    bool raw_ = false;
};

// kOther keeps the caller waiting, while kGood and kAltered end the echo, the latter with
// kEchoDataAltered.
enum class Match { kOther, kGood, kAltered };

// Looks at one received datagram: is it the reply to our request?
Match Inspect(const unsigned char* data, size_t size, bool raw, uint32_t target, const sockaddr_in& from,
              uint16_t identifier, uint16_t sequence)
{
    if (from.sin_addr.s_addr != target) return Match::kOther;
    if (raw) {
        if (size < 20) return Match::kOther;
        // The low four bits give the IP header length in 32-bit words: 0x45 means 5 * 4 = 20
        // bytes, 0x4F the maximum of 60.
        size_t ipHeader = static_cast<size_t>(data[0] & 0x0F) * 4;
        if (ipHeader < 20 || size < ipHeader) return Match::kOther;
        data += ipHeader;
        size -= ipHeader;
    }
    // A raw socket pinging this host also receives the request itself, type 8, which must not pass
    // for the answer.
    if (size < kHeaderSize || data[0] != kEchoReply) return Match::kOther;
    uint16_t gotSequence = static_cast<uint16_t>(data[6] << 8 | data[7]);
    if (gotSequence != sequence) return Match::kOther;
    // Compared on a raw socket only: on a datagram socket the kernel put in its own identifier, so
    // ours would not match.
    if (raw && static_cast<uint16_t>(data[4] << 8 | data[5]) != identifier) return Match::kOther;
    // From here on the packet answers our request, so a wrong length or byte means altered data
    // and not somebody else's reply.
    if (size - kHeaderSize != static_cast<size_t>(kDataSize)) return Match::kAltered;
    for (int i = 0; i < kDataSize; ++i)
        if (data[kHeaderSize + i] != kDataByte) return Match::kAltered;
    return Match::kGood;
}

}  // namespace

// Sends one echo request, then waits for the matching reply, an error or the deadline, whichever
// comes first.
bool IcmpEcho(const char* address, int timeoutMs)
{
    if (address == nullptr) {
        SetLastError(EADDRNOTAVAIL);
        return false;
    }
    IcmpSocket icmp;
    if (icmp.fd() < 0) {
        SetLastError(kNoIcmpService);
        return false;
    }
    uint32_t target = 0;
    if (!Resolve(address, &target)) return false;

    int ttl = kTimeToLive;
    setsockopt(icmp.fd(), IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);

    const uint32_t count = gSequence.fetch_add(1, std::memory_order_relaxed);
    const uint16_t sequence = static_cast<uint16_t>(count);
    // When the sequence wraps after 65536 echoes the identifier changes, so the pair does not
    // repeat at once. Process id 0x1234 and count 0x10002 give sequence 2 and identifier 0x1234 ^
    // 1 = 0x1235.
    const uint16_t identifier = static_cast<uint16_t>((static_cast<uint32_t>(getpid()) ^ (count >> 16)) & 0xFFFF);

    unsigned char request[kHeaderSize + kDataSize] = {};
    request[0] = kEchoRequest;
    request[4] = static_cast<unsigned char>(identifier >> 8);
    request[5] = static_cast<unsigned char>(identifier);
    request[6] = static_cast<unsigned char>(sequence >> 8);
    request[7] = static_cast<unsigned char>(sequence);
    std::memset(request + kHeaderSize, kDataByte, kDataSize);
    // The checksum bytes must still be zero while the sum is taken; they are filled in only
    // afterwards.
    uint16_t sum = Checksum(request, sizeof request);
    request[2] = static_cast<unsigned char>(sum >> 8);
    request[3] = static_cast<unsigned char>(sum);

    sockaddr_in peer {};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = target;
    if (sendto(icmp.fd(), request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) < 0) {
        SetLastError(errno);
        return false;
    }

    // Room for an IP header with options, the ICMP header and more data than
    // we sent, so that an altered (longer) reply is still seen whole.
    unsigned char reply[60 + kHeaderSize + 2 * kDataSize];
    // Fixed once, so that unrelated packets and interrupted waits cannot stretch the total time; a
    // zero or negative timeoutMs leaves at most an immediate look.
    const int64_t deadline = MonotonicMs() + (timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
        int left = static_cast<int>(deadline - MonotonicMs());
        pollfd entry {icmp.fd(), POLLIN, 0};
        int rc = left < 0 ? 0 : poll(&entry, 1, left);
        if (rc == 0) {
            SetLastError(ETIMEDOUT);
            return false;
        }
        if (rc < 0) {
            if (errno == EINTR) continue;
            SetLastError(errno);
            return false;
        }
        sockaddr_in from {};
        socklen_t fromSize = sizeof from;
        // Linux may report a socket readable and then drop the packet for a bad checksum;
        // MSG_DONTWAIT turns that into EAGAIN and another round instead of a blocked call.
        ssize_t got = recvfrom(icmp.fd(), reply, sizeof reply, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                               &fromSize);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            SetLastError(errno);
            return false;
        }
        switch (Inspect(reply, static_cast<size_t>(got), icmp.raw(), target, from, identifier, sequence)) {
        case Match::kGood:
            return true;
        case Match::kAltered:
            SetLastError(kEchoDataAltered);
            return false;
        case Match::kOther:
            break;
        }
    }
}

}  // namespace scalelink::platform
