// The scale type probe: a packet of type 238 that carries the local date and
// time. A scale that answers with status byte 102 is asked again (wCtrl 255)
// and reports its scale type in bits 4-11 of the reply's wCtrl.
#include "protocol/scale_probe.h"

#include "line/line_table.h"
#include "protocol/codes.h"
#include "protocol/crc16.h"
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

std::string_view AsText(const unsigned char* p, size_t n) { return {reinterpret_cast<const char*>(p), n}; }

}  // namespace

bool CheckProbeReply(const unsigned char* reply, size_t size, ProbeResult& out, std::string& why)
{
    using namespace wire;
    if (size >= 5 && AsText(reply, 5) == "HTTP/") {
        why = "not a scale: an HTTP server answered the probe";
        return false;
    }
    if (size < kReplyMin || reply[kReplyStatus + kStart] != kStartByte) {
        why = "not a scale: the reply to the probe is not a packet";
        return false;
    }
    const unsigned char* packet = reply + kReplyStatus;
    const size_t length = LoadU16(packet + kLength), count = LoadU16(packet + kCount),
                 recordSize = LoadU16(packet + kSize);
    if (length != count * recordSize + kCommandSize || size < kReplyStatus + length + kPacketExtra) {
        why = "not a scale: the reply to the probe has an inconsistent length";
        return false;
    }
    const uint16_t crc = Crc16({packet + kLength, length + kCrcExtra});
    const unsigned char* stored = packet + kRecords + count * recordSize;
    if (stored[0] != (crc >> 8) || stored[1] != (crc & 0xFF)) {
        why = "not a scale: the reply to the probe fails its CRC";
        return false;
    }
    if (LoadU16(packet + kType) != kProbeType) {
        why = "not a scale: the reply is not one to the scale type probe (type " +
              std::to_string(LoadU16(packet + kType)) + ")";
        return false;
    }
    const unsigned control = LoadU16(packet + kCtrl);
    if (control > kErrorMarkerMax) {
        why = "the scale answered the probe with an error";
        return false;
    }
    out.status = reply[0];
    out.scaleType = static_cast<int>((control & 0xFF0) >> kScaleTypeShift);
    return true;
}

bool StrictProbe(int handle, ProbeResult& out, std::string& why)
{
    const auto when = DateTimeBytes();
    std::shared_ptr<CLine> line = FindLine(handle);
    if (!line) {
        why = "the line is closed";
        return false;
    }
    std::lock_guard<std::recursive_mutex> turn(line->ExchangeMutex());
    std::array<unsigned char, kBufferSize> reply;
    bool shortSend = false;
    ProbeResult first, second;
    const auto ask = [&](uint16_t wCtrl, ProbeResult& result) {
        const int received = Probe(*line, wCtrl, when, reply, shortSend);
        if (received < 1) {
            why = shortSend ? "the probe could not be sent"
                            : !line->IsConnected() && received < 0 && !line->IsActive()
                                  ? "the line was stopped"
                              : line->PeerClosed() ? "the scale closed the connection without answering the "
                                                     "scale type probe"
                                  : "no reply to the scale type probe within " +
                                        std::to_string(line->Timeouts().receiveMs) + " ms";
            return false;
        }
        return CheckProbeReply(reply.data(), static_cast<size_t>(received), result, why);
    };
    if (!ask(0, first)) return false;
    out = {first.status, 0};
    if (first.status == kAskForScaleType) {
        if (!ask(kScaleTypeRequest, second)) return false;
        if (second.status == kAskForScaleType) {
            out.scaleType = second.scaleType;
            line->SetScaleType(static_cast<uint16_t>(second.scaleType));
        }
    }
    if (!FillRecordTypeTable()) {
        why = "the record type table cannot be filled";
        return false;
    }
    return true;
}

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
