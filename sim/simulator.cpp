/*
 * Plays a scale over TCP: accepts connections, gives each a thread, gathers packets into requests
 * and answers each request with one framed reply, which a configured fault can spoil, repeat or
 * withhold. Serve drives a connection through Parse, NextFault, Respond and SendAnswer; Respond
 * passes packets to Handle, which turns to an installed handler, the memory, the sales data or the
 * record tables. Connection threads and callers share this state under mutex_, which is not
 * recursive, so code that holds it must not call a method that locks it. Stop must end the threads
 * before the object goes.
 */
#include "simulator/simulator.h"

#include "protocol/catalogue.h"
#include "records/byte_order.h"

#include <scalelink/scalelink.h>

#include <algorithm>
#include <chrono>

namespace scalelink::sim {

namespace {

constexpr size_t kHeaderSize = 15;  // start byte, length, count, size, then the command
constexpr size_t kCrcSize = 2;
constexpr unsigned char kStart = 2;
constexpr uint16_t kBlockData = 512;
// A connection waits for data in slices of this length and looks at the stop
// flag between them: on Windows a shutdown does not wake a blocked receive.
constexpr int kServeSliceMs = 100;

// Reads the first width bytes as a little-endian number: 0x34 0x12 with width 2 gives 0x1234.
// Width 0 gives key 0 for any record, and width must not exceed 4, as the shift has to stay below
// 32.
uint32_t KeyOf(const unsigned char* record, size_t size, uint8_t width)
{
    uint32_t key = 0;
    for (uint8_t i = 0; i < width && i < size; ++i) key |= static_cast<uint32_t>(record[i]) << (8 * i);
    return key;
}

// A packet that is too short or contradicts its own length comes back without records and with
// crcOk at its default.
Packet Parse(const unsigned char* data, size_t total)
{
    Packet p;
    if (total < kHeaderSize + kCrcSize) return p;
    const uint16_t length = LoadU16(data + 1);
    p.count = LoadU16(data + 3);
    p.size = LoadU16(data + 5);
    p.lead = data[7];
    p.type = LoadU16(data + 8);
    p.ctrl = LoadU16(data + 10);
    p.param = LoadU16(data + 12);
    p.byParam = data[14];
    const size_t recordBytes = static_cast<size_t>(p.count) * p.size;
    // The length field counts the 8 command bytes and the records: two records of 10 bytes make
    // 28.
    if (length != recordBytes + 8) return p;
    p.records.assign(data + kHeaderSize, data + kHeaderSize + recordBytes);
    // The CRC runs from the length field to the last record byte, leaving out the start byte:
    // length 28 covers 34 bytes, which are 14 of header and 20 of records. It is stored
    // big-endian.
    const uint16_t crc = CalcCRC16(data + 1, static_cast<uint32_t>(length + 6));
    p.crcOk = LoadU16BE(data + kHeaderSize + recordBytes) == crc;
    return p;
}

Answer Empty(const Packet& request, uint16_t size) { return Answer{request.ctrl, size, 0, {}}; }

Answer Error(const Packet& request, uint16_t size)
{
    return Answer{static_cast<uint16_t>(request.ctrl | kErrorMarker), size, 0, {}};
}

Answer One(const Packet& request, const Bytes& record)
{
    return Answer{request.ctrl, static_cast<uint16_t>(record.size()), 1, record};
}

}  // namespace

// The tables keep records as requests carry them, so the catalogue's request size becomes the
// record size here.
std::optional<TypeInfo> FindType(uint16_t type)
{
    const catalogue::TypeInfo* known = catalogue::FindType(type);
    if (known == nullptr) return std::nullopt;
    return TypeInfo{static_cast<uint16_t>(known->requestSize), static_cast<uint8_t>(known->keyWidth)};
}

// The later members read config_, not the parameter it was moved from, so config_ has to be
// declared before them in the class.
Simulator::Simulator(Config config)
    : config_(std::move(config)),
      sales_(SalesConfig{config_.salesSeed, config_.salesRecords, config_.salesLayoutB}),
      recording_(config_.recordPackets),
      scaleType_(config_.scaleType),
      probeStatus_(config_.probeStatus),
      jitter_(config_.delaySeed)
{
}

Simulator::~Simulator() { Stop(); }

bool Simulator::Start()
{
    // A listener opened through Listen alone counts as started too, and gets no accept thread from
    // this call.
    if (listener_ != platform::kNoSocket) return true;
    if (!Listen(config_.port)) return false;
    acceptor_ = std::thread([this] { AcceptLoop(); });
    return true;
}

bool Simulator::Listen(uint16_t port)
{
    listener_ = platform::OpenTcpListener(config_.address.c_str(), port, 128);
    if (listener_ == platform::kNoSocket) return false;
    // Read back from the socket, because port 0 lets the system choose one.
    port_ = platform::LocalPort(listener_);
    // Cleared before anything is accepted, since Adopt closes new sockets while the flag is set.
    stopping_ = false;
    return true;
}

void Simulator::Stop()
{
    if (listener_ == platform::kNoSocket) return;
    stopping_ = true;
    platform::ShutdownBoth(listener_);  // wakes the blocked accept
    // A scale that was opened with Listen only has no thread to join. The listener is closed after
    // the join, so the accept loop cannot use a descriptor that has already been given to
    // something else.
    if (acceptor_.joinable()) acceptor_.join();
    platform::CloseSocket(listener_);
    listener_ = platform::kNoSocket;

    std::vector<std::unique_ptr<Connection>> connections;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The list is taken over under the lock but joined without it: Serve locks mutex_ as it
        // ends, so joining while holding it would deadlock.
        for (auto& c : connections_) platform::ShutdownBoth(c->socket);
        connections.swap(connections_);
    }
    // Cuts short the pauses of connections. The lock was taken after stopping_ was set, so a Pause
    // that saw the flag clear is already waiting by now and gets this call.
    wake_.notify_all();
    for (auto& c : connections)
        if (c->thread.joinable()) c->thread.join();
}

void Simulator::AcceptLoop()
{
    while (!stopping_) {
        platform::SocketHandle socket = platform::AcceptConnection(listener_);
        if (socket == platform::kNoSocket) {
            if (stopping_) break;
            // Out of descriptors or a transient failure: wait a little
            // rather than spin (or until Stop).
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(10), [&] { return stopping_.load(); });
            continue;
        }
        Adopt(socket);
    }
}

// Takes over the socket, either from this scale's accept loop or from another thread that accepts
// for it, and starts its connection thread.
void Simulator::Adopt(platform::SocketHandle socket)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
        platform::CloseSocket(socket);
        return;
    }
    // Join the threads of connections that have ended.
    for (auto it = connections_.begin(); it != connections_.end();) {
        // Serve sets done under mutex_ as its last step, so once it is seen here that thread needs
        // the lock no more and the join is short.
        if ((*it)->done) {
            (*it)->thread.join();
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
    auto connection = std::make_unique<Connection>();
    connection->socket = socket;
    // The pointer stays valid when the list grows or is swapped, because only the unique_ptr moves
    // and not the Connection.
    Connection* raw = connection.get();
    connection->thread = std::thread([this, raw] { Serve(raw); });
    connections_.push_back(std::move(connection));
    // Counts connections ever taken on, not those still open.
    ++accepted_;
}

int Simulator::NextReplyDelay()
{
    const int jitter = config_.replyJitterMs;
    if (jitter <= 0) return config_.replyDelayMs;
    std::lock_guard<std::mutex> lock(mutex_);
    // A delay of 100 with jitter 20 takes the number modulo 41, giving 0 to 40, and subtracts 20,
    // so the result lies between 80 and 120. Connection threads share the generator, hence the
    // lock.
    const int offset = static_cast<int>(jitter_() % (2 * static_cast<uint32_t>(jitter) + 1)) - jitter;
    return std::max(0, config_.replyDelayMs + offset);
}

void Simulator::Serve(Connection* connection)
{
    const platform::SocketHandle socket = connection->socket;
    Bytes buffer;
    std::vector<Packet> request;
    unsigned char chunk[8192];
    bool open = true;
    while (open && !stopping_) {
        const platform::WaitResult ready = platform::WaitReadable(socket, kServeSliceMs);
        if (ready == platform::WaitResult::kTimedOut) continue;
        if (ready == platform::WaitResult::kFailed) break;
        int got = platform::ReceiveOnce(socket, chunk, sizeof chunk);
        if (got <= 0) break;
        buffer.insert(buffer.end(), chunk, chunk + got);

        // Take every complete packet off the front of the buffer.
        while (!buffer.empty()) {
            // Without a start byte there is no packet boundary to find, so the whole buffer is
            // recorded as it is and dropped unanswered.
            if (buffer[0] != kStart) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (recording_.load(std::memory_order_relaxed)) received_.push_back(buffer);
                buffer.clear();
                break;
            }
            if (buffer.size() < 3) break;
            // The 9 bytes the length field leaves out are start byte, length, count, size and CRC.
            // A packet without records has length 8 and 17 bytes in all.
            const size_t total = static_cast<size_t>(LoadU16(buffer.data() + 1)) + 9;
            if (buffer.size() < total) break;
            request.push_back(Parse(buffer.data(), total));
            if (recording_.load(std::memory_order_relaxed)) {
                std::lock_guard<std::mutex> lock(mutex_);
                received_.emplace_back(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(total));
            }
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(total));
        }

        // A request is the packets of one send: answer once nothing more is
        // waiting and no packet is left half-read.
        if (request.empty() || !buffer.empty()) continue;
        // More data already waiting belongs to the same request, so it is read before answering.
        if (platform::WaitReadable(socket, 0) == platform::WaitResult::kReadable) continue;

        Misbehaviour m;
        // Taken before the reply is built, because the error marker changes its content; the other
        // faults alter the finished bytes or the way they are sent.
        const Fault fault = NextFault(&m);
        Bytes reply = Respond(request, fault == Fault::kErrorMarker);
        if (fault == Fault::kBadCrc) {
            // Inverting both bytes guarantees a CRC that differs from the right one.
            reply[reply.size() - 1] ^= 0xFF;
            reply[reply.size() - 2] ^= 0xFF;
        }
        // Header fields sit at reply offsets 2 (wLength), 4 (wCount) and 9 (wType).
        if (fault == Fault::kLength) StoreU16(reply.data() + 2, m.value);
        // Length and count are overwritten without renewing the CRC, which still belongs to the
        // original header.
        if (fault == Fault::kCount) StoreU16(reply.data() + 4, m.value);
        if (fault == Fault::kOtherType) {
            StoreU16(reply.data() + 9, m.value);
            // The CRC is renewed so that the type is the only thing wrong. Status byte, start byte
            // and the CRC itself are left out: a reply of 18 bytes has 14 covered.
            StoreU16BE(reply.data() + reply.size() - kCrcSize,
                       CalcCRC16(reply.data() + 2, static_cast<uint32_t>(reply.size() - 1 - 1 - kCrcSize)));
        }
        RequestObserver observer;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++requests_;
            observer = observer_;
            // The probe ends with the scale type request, or with its first
            // packet when the status asks for no type.
            const bool probeEnds = request.size() == 1 && request.front().type == kProbeType &&
                                   (request.front().ctrl == kScaleTypeRequest || probeStatus_ != kAskForScaleType);
            // The fault for this request was taken above, so the armed one starts with the next
            // request, and it is armed only once.
            if (probeEnds && afterProbe_) {
                misbehaviour_ = *afterProbe_;
                afterProbe_.reset();
            }
        }
        // Called without the lock, so the observer may use the simulator's methods, and before
        // sending, so it has finished by the time the client sees the reply.
        if (observer) observer(request, reply);
        request.clear();
        const int delay = NextReplyDelay();
        // A pause ended by Stop drops the reply and closes the connection.
        if (delay > 0 && !Pause(delay)) break;
        open = SendAnswer(socket, reply, m, fault);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Closed under the lock that Stop holds while it shuts sockets down, so Stop cannot hit a
    // descriptor number that was reused. done comes last, as it allows Adopt to join and erase
    // this connection.
    platform::CloseSocket(connection->socket);
    connection->socket = platform::kNoSocket;
    connection->done = true;
}

Fault Simulator::NextFault(Misbehaviour* m)
{
    std::lock_guard<std::mutex> lock(mutex_);
    *m = misbehaviour_;
    // A requests value of 0 means no fault and a negative one means no limit; a positive one is
    // counted down, so 2 spoils two replies.
    if (misbehaviour_.fault == Fault::kNone || misbehaviour_.requests == 0) return Fault::kNone;
    if (misbehaviour_.requests > 0 && --misbehaviour_.requests == 0) misbehaviour_.fault = Fault::kNone;
    // Returned from the copy, because the countdown may just have cleared the stored fault
    // although this request still has to show it.
    return m->fault;
}

// Returns whether the connection stays open; on false, Serve leaves its loop and closes the
// socket.
bool Simulator::SendAnswer(platform::SocketHandle socket, const Bytes& reply, const Misbehaviour& m, Fault fault)
{
    const int size = static_cast<int>(reply.size());
    switch (fault) {
    case Fault::kNoReply:
        return true;
    case Fault::kDelay:
        // Comes on top of the general reply delay that Serve has already waited.
        if (!Pause(m.delayMs)) return false;
        break;
    case Fault::kSplit: {
        // At most one segment per byte, so that none is empty.
        const int segments = std::max(1, std::min(m.segments, size));
        int sent = 0;
        for (int i = 0; i < segments; ++i) {
            // Cumulative ends spread the rounding: 18 bytes in 4 segments end at 4, 9, 13 and 18.
            const int end = (i + 1 == segments) ? size : size * (i + 1) / segments;
            if (i > 0 && !Pause(m.delayMs)) return false;
            if (platform::SendOnce(socket, reply.data() + sent, end - sent) != end - sent) return false;
            sent = end;
        }
        return true;
    }
    case Fault::kCloseMidReply:
        platform::SendOnce(socket, reply.data(), std::max(1, size / 2));
        platform::ShutdownBoth(socket);
        return false;
    case Fault::kResetMidReply:
        // The connection's thread closes the socket on return: with linger
        // off that close sends a reset.
        platform::SendOnce(socket, reply.data(), std::max(1, size / 2));
        platform::ResetOnClose(socket);
        return false;
    case Fault::kCloseAfterReply:
        platform::SendOnce(socket, reply.data(), size);
        platform::ShutdownBoth(socket);
        return false;
    case Fault::kTwiceApart: {
        if (platform::SendOnce(socket, reply.data(), size) != size) return false;
        // The pause is drawn from the jitter generator, so a seed repeats a run.
        int pauseUs = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Gives 200 to 3000 microseconds. The lock covers the draw only, not the sleep.
            pauseUs = 200 + static_cast<int>(jitter_() % 2801);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
        return platform::SendOnce(socket, reply.data(), size) == size;
    }
    case Fault::kTwice: {
        // Both copies go out in a single send, unlike the case above, where the second follows
        // after a pause.
        Bytes both(reply);
        both.insert(both.end(), reply.begin(), reply.end());
        return platform::SendOnce(socket, both.data(), 2 * size) == 2 * size;
    }
    default:
        break;
    }
    return platform::SendOnce(socket, reply.data(), size) == size;
}

// Waiting releases mutex_, so other connections go on meanwhile. Returns false when the simulator
// is stopping.
bool Simulator::Pause(int ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping_.load(); });
    return !stopping_;
}

Bytes Simulator::Respond(const std::vector<Packet>& request, bool refuse)
{
    Answer answer;
    bool valid = true;
    // One damaged packet refuses the whole request, so none of its packets is handled or stored.
    for (const Packet& p : request) valid = valid && p.crcOk;
    // The request must not be empty; Serve calls this only with at least one packet.
    const Packet& last = request.back();
    uint8_t status = config_.replyStatus;
    if (!valid || refuse) {
        answer = Error(last, last.size);
    } else if (last.type == kProbeType) {
        std::lock_guard<std::mutex> lock(mutex_);
        status = probeStatus_;
        // The low 8 bits of the scale type travel in the control field from bit 4 up: 0x12 becomes
        // 0x120.
        answer = Answer{static_cast<uint16_t>((scaleType_ & 0xFF) << 4), last.size, 0, {}};
    } else {
        // Packets take effect in order, but only the answer to the last one is sent.
        for (const Packet& p : request) answer = Handle(p);
    }

    const size_t recordBytes = static_cast<size_t>(answer.count) * answer.size;
    Bytes reply(1 + kHeaderSize + recordBytes + kCrcSize, 0);
    reply[0] = status;
    unsigned char* p = reply.data() + 1;
    p[0] = kStart;
    StoreU16(p + 1, static_cast<uint32_t>(recordBytes + 8));
    StoreU16(p + 3, answer.count);
    StoreU16(p + 5, answer.size);
    // The reply repeats the command of the last packet, except for the control field, which comes
    // from the answer.
    p[7] = last.lead;
    StoreU16(p + 8, last.type);
    StoreU16(p + 10, answer.ctrl);
    StoreU16(p + 12, last.param);
    p[14] = last.byParam;
    std::copy(answer.records.begin(), answer.records.begin() + static_cast<ptrdiff_t>(recordBytes),
              p + kHeaderSize);
    StoreU16BE(p + kHeaderSize + recordBytes, CalcCRC16(p + 1, static_cast<uint32_t>(recordBytes + 14)));
    return reply;
}

Answer Simulator::Handle(const Packet& packet)
{
    TypeHandler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = handlers_.find(packet.type);
        // Copied so that it can run without the lock; a handler may then call back into the
        // simulator, and replacing it meanwhile does no harm to this call.
        if (it != handlers_.end()) handler = it->second;
    }
    if (handler) {
        Answer a = handler(packet);
        // Respond copies exactly count * size bytes, so a handler's records are padded with zeros
        // or cut to that length.
        a.records.resize(static_cast<size_t>(a.count) * a.size);
        return a;
    }
    if (packet.type == kMemoryBlockType) return HandleMemory(packet);
    if (SalesData::IsReportType(packet.type)) return sales_.Respond(packet);

    const std::optional<TypeInfo> info = FindType(packet.type);
    // An unknown type is accepted with an empty answer and no error marker.
    if (!info) return Empty(packet, packet.size);
    const uint16_t r = info->recordSize;
    const int op = packet.ctrl & 0x0F;
    std::lock_guard<std::mutex> lock(mutex_);
    std::map<uint32_t, Bytes>& table = tables_[packet.type];
    // Comes before the size check, so a clear works with any record size.
    if (op == 8) {
        table.clear();
        return Empty(packet, r);
    }
    if (packet.size != r) return Error(packet, r);
    const unsigned char* first = packet.records.data();
    // Reads and deletes look at the first record of a packet only; storing goes through them all.
    const uint32_t key = packet.count > 0 ? KeyOf(first, r, info->keyWidth) : 0;
    switch (op) {
    case 0:
        for (uint16_t i = 0; i < packet.count; ++i) {
            const unsigned char* rec = first + static_cast<size_t>(i) * r;
            // A record with an existing key replaces the old one, and within a packet the last one
            // wins.
            table[KeyOf(rec, r, info->keyWidth)] = Bytes(rec, rec + r);
        }
        return Empty(packet, r);
    case 1: {
        if (packet.count == 0) return Error(packet, r);
        auto it = table.lower_bound(key);
        if (it == table.end()) return Error(packet, r);
        // Copies the record, so it has to precede the erase. Repeating the request with the same
        // key empties the table upwards: with keys 2 and 5, asking for 3 takes 5.
        Answer a = One(packet, it->second);
        table.erase(it);
        return a;
    }
    case 2: {
        auto it = packet.count > 0 ? table.find(key) : table.end();
        return it == table.end() ? Error(packet, r) : One(packet, it->second);
    }
    case 3: {
        // Finds the key or the next one above it, where operation 2 accepts an exact match only.
        auto it = packet.count > 0 ? table.lower_bound(key) : table.end();
        return it == table.end() ? Error(packet, r) : One(packet, it->second);
    }
    default:
        return Empty(packet, r);
    }
}

Answer Simulator::HandleMemory(const Packet& packet)
{
    const int op = packet.ctrl & 0x0F;
    std::lock_guard<std::mutex> lock(mutex_);
    AllocateMemory();
    if (op == 8) {
        std::fill(memory_.begin(), memory_.end(), 0);
        return Empty(packet, kMemoryBlockSize);
    }
    if (packet.size != kMemoryBlockSize || packet.count == 0) return Error(packet, kMemoryBlockSize);
    // A block starts with its 4-byte address, followed by the data. Only the first block of a
    // packet is handled.
    const uint32_t address = LoadU32(packet.records.data());
    // The sum is taken in 64 bits so that it cannot wrap. The last address accepted lies 512 bytes
    // before the end of the memory.
    const bool inside = address >= kMemoryBase && static_cast<uint64_t>(address - kMemoryBase) + kBlockData <=
                                                       memory_.size();
    if (!inside || (op != 0 && op != 2 && op != 3)) return Empty(packet, kMemoryBlockSize);
    unsigned char* at = memory_.data() + (address - kMemoryBase);
    if (op == 0) std::copy(packet.records.begin() + 4, packet.records.begin() + kMemoryBlockSize, at);
    Bytes block(kMemoryBlockSize);
    StoreU32(block.data(), address);
    // Read after the write, so a store is answered with the block as it now stands.
    std::copy(at, at + kBlockData, block.begin() + 4);
    return One(packet, block);
}

void Simulator::AllocateMemory()
{
    // The caller must hold mutex_. Memory is created on first use and keeps its contents
    // afterwards, as the configured size does not change.
    if (memory_.size() != config_.memorySize) memory_.assign(config_.memorySize, 0);
}

void Simulator::SetMisbehaviour(Misbehaviour m)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces the previous setting along with what was left of its count.
    misbehaviour_ = m;
}

void Simulator::MisbehaveAfterProbe(Misbehaviour m)
{
    std::lock_guard<std::mutex> lock(mutex_);
    afterProbe_ = m;
}

void Simulator::SetScaleType(uint16_t scaleType)
{
    std::lock_guard<std::mutex> lock(mutex_);
    scaleType_ = scaleType;
}

void Simulator::SetProbeStatus(uint8_t status)
{
    std::lock_guard<std::mutex> lock(mutex_);
    probeStatus_ = status;
}

void Simulator::SetTypeHandler(uint16_t type, TypeHandler handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Storing an empty handler brings back the built-in answer, since Handle tests it before
    // calling.
    handlers_[type] = std::move(handler);
}

void Simulator::SetRequestObserver(RequestObserver observer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    observer_ = std::move(observer);
}

std::vector<Bytes> Simulator::ReceivedPackets() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

void Simulator::ClearReceived()
{
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
}

int Simulator::RequestCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

int Simulator::ConnectionCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return accepted_;
}

std::map<uint32_t, Bytes> Simulator::Records(uint16_t type) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = tables_.find(type);
    // Returns a copy, so the caller can examine it while connections go on changing the table.
    return it == tables_.end() ? std::map<uint32_t, Bytes>{} : it->second;
}

void Simulator::ClearTables()
{
    std::lock_guard<std::mutex> lock(mutex_);
    tables_.clear();
    // The memory keeps its size and is only zeroed; handlers, faults and counters stay as they
    // are.
    std::fill(memory_.begin(), memory_.end(), 0);
}

void Simulator::PutRecord(uint16_t type, const Bytes& record)
{
    const std::optional<TypeInfo> info = FindType(type);
    // An unknown type has width 0, so its records share key 0 and each replaces the one before.
    const uint8_t width = info ? info->keyWidth : 0;
    std::lock_guard<std::mutex> lock(mutex_);
    tables_[type][KeyOf(record.data(), record.size(), width)] = record;
}

Bytes Simulator::Memory(uint32_t address, size_t size) const
{
    Bytes out(size, 0);
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < size; ++i) {
        const uint64_t at = static_cast<uint64_t>(address) + i;
        // Addresses outside the memory read as 0, as does everything before the memory is first
        // used. The 64-bit address keeps a range near the top from wrapping to 0.
        if (at >= kMemoryBase && at - kMemoryBase < memory_.size()) out[i] = memory_[at - kMemoryBase];
    }
    return out;
}

void Simulator::PutMemory(uint32_t address, const Bytes& data)
{
    std::lock_guard<std::mutex> lock(mutex_);
    AllocateMemory();
    for (size_t i = 0; i < data.size(); ++i) {
        const uint64_t at = static_cast<uint64_t>(address) + i;
        // Bytes that fall outside the memory are skipped, while the rest of the data is still
        // stored.
        if (at >= kMemoryBase && at - kMemoryBase < memory_.size()) memory_[at - kMemoryBase] = data[i];
    }
}

}  // namespace scalelink::sim
