// CLine: the connection to one scale, as the rest of the library sees it.
// The command code uses a line only through these operations; everything
// about packets lives in protocol/.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace scalelink {

// A line's time-outs in milliseconds: the wait for a reply, for room to send
// a request, and for a TCP connection to be made.
struct LineTimeouts {
    int receiveMs;
    int sendMs;
    int connectMs;
    friend bool operator==(const LineTimeouts&, const LineTimeouts&) = default;
};
inline constexpr int kDefaultTimeoutMs = 5000;
inline constexpr int kMaxTimeoutMs = 600000;
// True when every value is in 1 to kMaxTimeoutMs.
bool ValidTimeouts(const LineTimeouts& timeouts);
// The time-outs that lines made from now on start with (all 5 s at first).
LineTimeouts DefaultTimeouts();
void SetDefaultTimeouts(const LineTimeouts& timeouts);

// What Send returns when the request did not go out within the send
// time-out.
inline constexpr int kSendTimedOut = -2;

class CLine {
public:
    virtual ~CLine() = default;

    // Opens a new connection (closing any previous one). True when connected.
    virtual bool Connect() = 0;
    // Sends the whole buffer within the send time-out: the bytes sent (all
    // of them; fewer only from a line that cannot send them all), -1 on
    // error, kSendTimedOut when the time passed first.
    virtual int Send(const unsigned char* data, int length) = 0;
    // Waits up to the receive time-out for data, then one read of at most
    // size bytes: the bytes received; 0 on time-out, a closed peer or a
    // closed line; -1 on error.
    virtual int Receive(unsigned char* buffer, int size) = 0;
    // As Receive, waiting at most waitMs (0: only what has already arrived).
    virtual int ReceiveWithin(unsigned char* buffer, int size, int waitMs) = 0;
    // Discards whatever has arrived and not been read (a reply that came
    // after its exchange gave up waiting), without waiting for more. False
    // when the peer has closed the connection (or it failed) meanwhile.
    virtual bool Drain() = 0;
    // Drops the connection; true when the line is now disconnected. Safe to
    // call from another thread while a Send or Receive runs: that call wakes
    // and fails, and the socket is released once it has returned.
    virtual bool Close() = 0;
    virtual bool IsConnected() const = 0;
    // Record callback (handle, text, value); nothing when it is null.
    virtual void NotifyRecord(const char* text, int value) = 0;
    // Progress callback (handle, text, 1); nothing when it is null.
    virtual void NotifyProgress(const char* text) = 0;
    virtual void SetHandle(int handle) = 0;
    virtual int GetHandle() const = 0;
    virtual void SetScaleType(uint16_t scaleType) = 0;
    virtual uint16_t GetScaleType() const = 0;
    // Progress callback (handle, text, 0): the connection messages.
    virtual void NotifyMessage(const char* text) = 0;
    // True when a receive since the last Send found that the peer had closed
    // the connection (a 0 from Receive that was no time-out); false for a
    // line that cannot tell.
    virtual bool PeerClosed() const { return false; }

    // The active flag: cleared by Set_Active to stop a running ranged
    // command; read without a lock from any thread.
    bool IsActive() const { return active_.load(std::memory_order_acquire) != 0; }
    void SetActive(bool active) { active_.store(active ? 1 : 0, std::memory_order_release); }

    // Retired: the line has left the line table (kill_line, or another line
    // registered under its handle). A command that still holds it sends
    // nothing more on it and never reconnects it. Set once, from any thread,
    // before the line is closed.
    bool IsRetired() const { return retired_.load(std::memory_order_acquire); }
    void Retire() { retired_.store(true, std::memory_order_release); }
    // What a multi-exchange loop checks before each exchange.
    bool MayGoOn() const { return IsActive() && !IsRetired(); }

    LineTimeouts Timeouts() const
    {
        return {receiveMs_.load(std::memory_order_relaxed), sendMs_.load(std::memory_order_relaxed),
                connectMs_.load(std::memory_order_relaxed)};
    }
    void SetTimeouts(const LineTimeouts& timeouts)
    {
        receiveMs_.store(timeouts.receiveMs, std::memory_order_relaxed);
        sendMs_.store(timeouts.sendMs, std::memory_order_relaxed);
        connectMs_.store(timeouts.connectMs, std::memory_order_relaxed);
    }

    // Held for one whole exchange (connecting, request and reply), so that
    // callers sharing the line take turns. Close and SetActive never take
    // it: they must reach an exchange in progress at once. Recursive, since
    // a connection message reaches the caller's callback inside it.
    std::recursive_mutex& ExchangeMutex() { return exchange_; }

    // Whether the connection may hold bytes nobody has read (a reply that
    // came late or twice) or a close by the peer that nobody has seen. An
    // exchange that ends without its whole reply closes the line, so what
    // remains is bytes left by send_data and recv_data, a reply that came
    // with more bytes than it announced, and what the peer did while the
    // line sat idle. Called with ExchangeMutex held.
    //   MarkUnread: something may have been left unread.
    //   MarkClean: at nowMs the connection was new or a whole reply had
    //     been read and nothing else.
    //   MayHoldUnread: true when marked unread, or when nowMs is
    //     kQuietMs or more after the last MarkClean.
    static constexpr int64_t kQuietMs = 2;
    void MarkUnread() { cleanAtMs_ = kNever; }
    void MarkClean(int64_t nowMs) { cleanAtMs_ = nowMs; }
    bool MayHoldUnread(int64_t nowMs) const { return cleanAtMs_ == kNever || nowMs - cleanAtMs_ >= kQuietMs; }

private:
    static constexpr int64_t kNever = INT64_MIN;
    std::atomic<uint8_t> active_{0};
    std::atomic<bool> retired_{false};
    std::atomic<int> receiveMs_{kDefaultTimeoutMs};
    std::atomic<int> sendMs_{kDefaultTimeoutMs};
    std::atomic<int> connectMs_{kDefaultTimeoutMs};
    std::recursive_mutex exchange_;
    int64_t cleanAtMs_ = kNever;  // guarded by exchange_
};

}  // namespace scalelink
