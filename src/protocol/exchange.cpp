#include "protocol/exchange.h"

#include "line/line_table.h"
#include "platform/clock.h"
#include "protocol/packet.h"
#include "protocol/record_types.h"
#include "protocol/trace.h"
#include "protocol/wire.h"
#include "records/byte_order.h"

#include <array>
#include <climits>
#include <cstring>

namespace scalelink {

namespace {

// The bytes of a reply as its header announces them; the header must have
// arrived.
size_t AnnouncedLength(const unsigned char* reply)
{
    return wire::kReplyStatus + LoadU16(reply + wire::kReplyStatus + wire::kLength) + wire::kPacketExtra;
}

}  // namespace

bool ReplyComplete(const unsigned char* reply, size_t length)
{
    return length >= wire::kReplyStatus + wire::kCount && length >= AnnouncedLength(reply);
}

namespace {

// Receives onto the received bytes already in buffer until a whole reply
// leads it, the buffer is full, the peer closes or deadlineMs passes.
int ReceiveMore(CLine& line, unsigned char* buffer, int capacity, int received, int64_t deadlineMs)
{
    while (received < capacity && !ReplyComplete(buffer, static_cast<size_t>(received))) {
        const int64_t left = deadlineMs - platform::MonotonicMs();
        if (left <= 0) break;
        const int n = line.ReceiveWithin(buffer + received, capacity - received, static_cast<int>(left));
        if (n <= 0) break;  // time-out, closed peer or error: parse what arrived
        received += n;
    }
    return received;
}

}  // namespace

bool ReplyAnswers(const AskedFor& asked, const unsigned char* reply)
{
    using namespace wire;
    const unsigned char* packet = reply + kReplyStatus;
    // A reply too short for its command is left to the parser, which
    // refuses it.
    const size_t length = LoadU16(packet + kLength);
    if (packet[kStart] != kStartByte || length < kCommandSize) return true;
    const uint16_t requestType = LoadU16(asked.request + kType);
    if (LoadU16(packet + kType) != requestType) return false;
    if (asked.type == nullptr) return true;  // the probe: its replies echo only the type
    const uint16_t ctrl = LoadU16(packet + kCtrl);
    // An error reply need not carry the operation; bits 4-15 carry the
    // scale's type, which the line may not know yet.
    if (ctrl > kErrorMarkerMax) return true;
    const int operation = OperationOf(LoadU16(asked.request + kCtrl));
    if (OperationOf(ctrl) != operation) return false;

    const RECTYPEINFO& type = *asked.type;
    const bool memory = requestType == kMemoryBlockType;
    const bool ranged = operation == kReadGe || operation == kDelete;
    if (type.report || type.keyWidth <= 0 || asked.recordCount != 1 || !(memory || ranged || operation == kRead))
        return true;
    const size_t keyEnd = static_cast<size_t>(type.keyOffset + type.keyWidth);
    if (LoadU16(asked.request + kCount) < 1 || LoadU16(asked.request + kSize) < keyEnd) return true;
    // No record to judge (an empty answer), or one too short for its key.
    if (LoadU16(packet + kCount) < 1 || LoadU16(packet + kSize) < keyEnd || length < kCommandSize + keyEnd)
        return true;
    const uint32_t key = LoadKey(asked.request + kRecords + type.keyOffset, type.keyWidth);
    const uint32_t answered = LoadKey(packet + kRecords + type.keyOffset, type.keyWidth);
    return ranged && !memory ? answered >= key : answered == key;
}

int ReceiveAnswer(CLine& line, const AskedFor& asked, unsigned char* buffer, int capacity)
{
    const int64_t deadline = platform::MonotonicMs() + line.Timeouts().receiveMs;
    int received = ReceiveMore(line, buffer, capacity, 0, deadline);
    int stale = 0;
    while (ReplyComplete(buffer, static_cast<size_t>(received)) && !ReplyAnswers(asked, buffer) &&
           ReplyIntact(buffer, received)) {
        TraceStaleReply(++stale);
        if (stale > kMaxStaleReplies) break;
        const int whole = static_cast<int>(AnnouncedLength(buffer));
        std::memmove(buffer, buffer + whole, static_cast<size_t>(received - whole));
        received = ReceiveMore(line, buffer, capacity, received - whole, deadline);
    }
    if (stale > 0 && (stale > kMaxStaleReplies || !ReplyComplete(buffer, static_cast<size_t>(received)))) {
        // Only replies to other requests came: this one's may still come.
        line.Close();
        return -1;
    }
    SettleLine(line, buffer, received);
    // A peer that sent a reply twice may send more: look before the next
    // request.
    if (stale > 0) line.MarkUnread();
    return received;
}

bool PrepareLine(CLine& line)
{
    if (line.IsConnected()) {
        // The check costs a system call per exchange; exchanges that follow
        // a clean one at once skip it.
        if (!line.MayHoldUnread(platform::MonotonicMs())) return true;
        if (line.Drain()) {
            line.MarkClean(platform::MonotonicMs());
            return true;
        }
        line.Close();
    }
    if (!line.Connect()) return false;
    line.MarkClean(platform::MonotonicMs());
    return true;
}

void SettleLine(CLine& line, const unsigned char* reply, int received)
{
    const size_t length = received > 0 ? static_cast<size_t>(received) : 0;
    if (!ReplyComplete(reply, length)) {
        line.Close();
        return;
    }
    if (length == AnnouncedLength(reply))
        line.MarkClean(platform::MonotonicMs());
    else
        line.MarkUnread();  // more came than the reply: more may follow
}

namespace {

void ZeroOutputs(std::span<unsigned char> binOut, std::span<char> textOut)
{
    if (!binOut.empty()) std::memset(binOut.data(), 0, binOut.size());
    if (!textOut.empty()) std::memset(textOut.data(), 0, textOut.size());
}

// Buffer sizes as the packet routines take them.
int Capacity(size_t size) { return size < static_cast<size_t>(INT_MAX) ? static_cast<int>(size) : INT_MAX; }

// The exchange proper, in the line's turn: connects the line when needed,
// sends the request and parses the reply that answers it.
template <class Stopped>
int SendAndParse(const RECTYPEINFO& type, std::span<const unsigned char> request, int recordCount,
                 std::span<unsigned char> binOut, std::span<char> textOut, CLine& line, const char* delimiter,
                 const Stopped& stopped)
{
    if (!PrepareLine(line)) return -1;
    if (stopped()) {
        // Stopped while connecting: the connection is not used.
        line.Close();
        return -1;
    }
    // A request that did not go out whole is a failure, not the 0 of a
    // write that the scale acknowledged without text: the two must not
    // look alike. What the scale received of it is unknown, so the
    // connection is dropped and the next exchange reconnects. A peer
    // that stopped reading is a scale that does not answer.
    const int length = static_cast<int>(request.size());
    const int sent = line.Send(request.data(), length);
    if (sent != length) {
        line.Close();
        if (sent != kSendTimedOut) return -1;
        ZeroOutputs(binOut, textOut);
        return kNoReply;
    }

    std::array<unsigned char, kBufferSize> reply;
    const int received =
        ReceiveAnswer(line, AskedFor{request.data(), recordCount, &type}, reply.data(), static_cast<int>(reply.size()));
    if (received < 0) return -1;
    if (received == 0) {
        ZeroOutputs(binOut, textOut);
        return kNoReply;
    }
    return ParseReply(type, reply.data(), received, binOut.data(), Capacity(binOut.size()), textOut.data(),
                      Capacity(textOut.size()), delimiter, line.GetHandle());
}

}  // namespace

int BinaryExchange(const CMDHEADER& command, std::span<const unsigned char> data, int recordCount,
                   std::span<unsigned char> binOut, std::span<char> textOut, int handle, const char* delimiter)
{
    if (FindRecordType(command.wType) == nullptr) return -1;
    std::shared_ptr<CLine> line = FindLine(handle);
    if (!line) return -1;
    return BinaryExchange(command, data, recordCount, binOut, textOut, *line, delimiter);
}

int BinaryExchange(const CMDHEADER& command, std::span<const unsigned char> data, int recordCount,
                   std::span<unsigned char> binOut, std::span<char> textOut, CLine& line, const char* delimiter,
                   bool loopStep)
{
    const RECTYPEINFO* type = FindRecordType(command.wType);
    if (type == nullptr) return -1;

    // Work buffers live on the stack: one exchange allocates nothing.
    std::array<unsigned char, kBufferSize> request;
    int length;
    if (OperationOf(command.wCtrl) == kDeleteAll)
        length = BuildDeleteAllPacket(command, data.data(), Capacity(data.size()), request.data(),
                                      static_cast<int>(request.size()));
    else
        length = BuildPackets(*type, command, data.data(), Capacity(data.size()), recordCount, request.data(),
                              static_cast<int>(request.size()), line.GetScaleType());
    if (length < static_cast<int>(wire::kHeaderSize)) return -1;

    // One exchange at a time on a line: request and reply belong together.
    std::lock_guard<std::recursive_mutex> turn(line.ExchangeMutex());
    // A line killed or replaced meanwhile, or the line of a loop
    // deactivated: nothing more goes out on it and it is not connected
    // again, and a failure that the stop caused is the stop.
    const auto stopped = [&] { return line.IsRetired() || (loopStep && !line.IsActive()); };
    const auto stop = [&] {
        ZeroOutputs(binOut, textOut);
        return kNoReply;
    };
    if (stopped()) return stop();
    int result = -1;
    try {
        result = SendAndParse(*type, {request.data(), static_cast<size_t>(length)}, recordCount, binOut, textOut,
                              line, delimiter, stopped);
    } catch (...) {
        line.Close();
    }
    return result < 0 && stopped() ? stop() : result;
}

}  // namespace scalelink
