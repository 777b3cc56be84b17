#include "protocol/exchange.h"

#include "api/export_frame.h"
#include "api/line_table.h"
#include "platform/clock.h"
#include "protocol/packet.h"
#include "protocol/record_types.h"
#include "protocol/wire.h"
#include "records/byte_order.h"

#include <array>
#include <cstring>

namespace scalelink {

bool ReplyComplete(const unsigned char* reply, size_t length)
{
    if (length < wire::kReplyStatus + wire::kCount) return false;
    const size_t wLength = LoadU16(reply + wire::kReplyStatus + wire::kLength);
    return length >= wire::kReplyStatus + wLength + wire::kPacketExtra;
}

int ReceiveReply(CLine& line, unsigned char* buffer, int capacity, int waitMs)
{
    const int64_t deadline = platform::MonotonicMs() + waitMs;
    int received = 0;
    for (;;) {
        const int64_t left = deadline - platform::MonotonicMs();
        if (left <= 0) break;
        const int n = line.ReceiveWithin(buffer + received, capacity - received, static_cast<int>(left));
        if (n <= 0) break;  // time-out, closed peer or error: parse what arrived
        received += n;
        if (received >= capacity || ReplyComplete(buffer, static_cast<size_t>(received))) break;
    }
    return received;
}

bool PrepareLine(CLine& line)
{
    if (!line.IsConnected()) return line.Connect();
    if (line.Drain()) return true;
    line.Close();
    return line.Connect();
}

}  // namespace scalelink

using namespace scalelink;

namespace {

void ZeroOutputs(unsigned char* binOut, int binOutLen, char* textOut, int textOutLen)
{
    if (binOut != nullptr && binOutLen > 0) std::memset(binOut, 0, static_cast<size_t>(binOutLen));
    if (textOut != nullptr && textOutLen > 0) std::memset(textOut, 0, static_cast<size_t>(textOutLen));
}

int BinaryExchange(const CMDHEADER& command, const unsigned char* data, int dataLen, int recordCount,
                   unsigned char* binOut, int binOutLen, char* textOut, int textOutLen, int handle,
                   const char* delimiter)
{
    const RECTYPEINFO* type = FindRecordType(command.wType);
    if (type == nullptr) return -1;
    std::shared_ptr<CLine> line = FindLine(handle);
    if (!line) return -1;

    // Work buffers live on the stack: one exchange allocates nothing.
    std::array<unsigned char, wire::kBufferSize> request;
    int length;
    if ((command.wCtrl & wire::kOperationMask) == 8)
        length = BuildDeleteAllPacket(command, data, dataLen, request.data(), static_cast<int>(request.size()));
    else
        length = BuildPackets(*type, command, data, dataLen, recordCount, request.data(),
                              static_cast<int>(request.size()), line->GetScaleType());
    if (length < static_cast<int>(wire::kHeaderSize)) return -1;

    try {
        if (!PrepareLine(*line)) return -1;
        // A request that did not go out whole is a failure, not the 0 of a
        // write that the scale acknowledged without text: the two must not
        // look alike. What the scale received of it is unknown, so the
        // connection is dropped and the next exchange reconnects.
        if (line->Send(request.data(), length) != length) {
            line->Close();
            return -1;
        }

        std::array<unsigned char, wire::kBufferSize> reply;
        const int received = ReceiveReply(*line, reply.data(), static_cast<int>(reply.size()), kReplyWaitMs);
        // A reply that did not arrive whole may still come: drop the
        // connection so that it can never be read as a later reply.
        if (!ReplyComplete(reply.data(), received > 0 ? static_cast<size_t>(received) : 0)) line->Close();
        if (received <= 0) {
            ZeroOutputs(binOut, binOutLen, textOut, textOutLen);
            return -100;
        }
        return ParseReply(*type, reply.data(), received, binOut, binOutLen, textOut, textOutLen, delimiter,
                          handle);
    } catch (...) {
        line->Close();
        return -1;
    }
}

}  // namespace

int SCALELINK_CALL ProcBinStream(const CMDHEADER* command, const unsigned char* data, int dataLen, int recordCount,
                                 unsigned char* binOut, int binOutLen, char* textOut, int textOutLen, int line,
                                 const char* delimiter)
{
    return Guarded(-1, [&] {
        if (command == nullptr) return -1;
        return BinaryExchange(*command, data, dataLen, recordCount, binOut, binOutLen, textOut, textOutLen, line,
                              delimiter);
    });
}
