// The scale type probe: a packet of type 238 that carries the local date and
// time. A scale that answers with status byte 102 is asked again (wCtrl 255)
// and reports its scale type in bits 4-11 of the reply's wCtrl.
#include "protocol/scale_probe.h"

#include "line/line_table.h"
#include "platform/clock.h"
#include "protocol/exchange.h"
#include "protocol/packet.h"
#include "protocol/record_types.h"
#include "protocol/wire.h"
#include "records/byte_order.h"

#include <array>

namespace scalelink {
namespace {

constexpr unsigned char kAskForScaleType = 102;
constexpr uint16_t kScaleTypeRequest = 255;
// The reply's wCtrl sits at reply bytes 11-12.
constexpr int kReplyCtrl = static_cast<int>(wire::kReplyStatus + wire::kCtrl);

std::array<unsigned char, wire::kProbeDataSize> DateTimeBytes()
{
    const platform::LocalTime now = platform::LocalNow();
    return {static_cast<unsigned char>(now.day),         static_cast<unsigned char>(now.month),
            static_cast<unsigned char>(now.year - 2000), static_cast<unsigned char>(now.hour),
            static_cast<unsigned char>(now.minute),      static_cast<unsigned char>(now.second)};
}

// Sends one probe and receives its reply; the bytes received, 0 for a short
// send (reported as 0 by the caller), -1 when the line would not connect or
// no reply came.
int Probe(CLine& line, uint16_t wCtrl, const std::array<unsigned char, wire::kProbeDataSize>& when,
          std::array<unsigned char, kBufferSize>& reply, bool& shortSend)
{
    std::array<unsigned char, wire::kProbePacketSize> packet;
    BuildProbePacket(wCtrl, when.data(), packet.data());
    if (!PrepareLine(line)) return -1;
    shortSend = line.Send(packet.data(), static_cast<int>(packet.size())) != static_cast<int>(packet.size());
    if (shortSend) {
        // What the scale received of the probe is unknown.
        line.Close();
        return 0;
    }
    // A reply of another type is one to an earlier command, sent twice.
    const int received =
        ReceiveAnswer(line, AskedFor{packet.data(), 1, nullptr}, reply.data(), static_cast<int>(reply.size()));
    return received < 1 ? -1 : received;
}

}  // namespace

int CheckScaleType(int handle)
{
    // Read the clock once: both probes carry the same date and time.
    const auto when = DateTimeBytes();
    std::shared_ptr<CLine> line = FindLine(handle);
    if (!line) return -1;
    // Both probes in one turn on the line.
    std::lock_guard<std::recursive_mutex> turn(line->ExchangeMutex());

    std::array<unsigned char, kBufferSize> reply;
    bool shortSend = false;
    int received = Probe(*line, 0, when, reply, shortSend);
    if (shortSend) return 0;
    if (received < 1) return -1;

    if (reply[0] == kAskForScaleType) {
        received = Probe(*line, kScaleTypeRequest, when, reply, shortSend);
        if (shortSend) return 0;
        if (received < 1) return -1;
        // Take the scale type only from bytes that arrived.
        if (reply[0] == kAskForScaleType && received >= kReplyCtrl + 2)
            line->SetScaleType(static_cast<uint16_t>((LoadU16(reply.data() + kReplyCtrl) & 0xFF0) >> 4));
    }
    if (!FillRecordTypeTable()) return 0;
    return static_cast<int>(reply[0]);
}

}  // namespace scalelink
