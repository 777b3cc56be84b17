/*
 * Asks a peer for its scale type and accepts the answer only after checking it as a packet.
 * StrictProbe sends a first probe and, when the status is the usual one, a second whose control
 * word is 255; the type is taken from that second reply. Exchange collects the bytes of a reply
 * and CheckProbeReply judges them. In a reply the status byte comes first, so packet offsets are
 * one higher than in ProbePacket.
 */
#include "scale/probe_reply.h"

#include <scalelink/scalelink.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <vector>

namespace scalelink::tool {
namespace {

constexpr int kProbeType = 238;
constexpr int kUsualStatus = 102;
constexpr size_t kHeaderSize = 15;  // of a packet, before its records
constexpr size_t kReplyLimit = 4096;
// A reply control word above this marks an error.
constexpr unsigned kLargestControl = 0x3FFF;
constexpr auto kReplyWait = std::chrono::seconds(5);

// Low byte first: bytes 0E 00 give 14.
unsigned U16(const unsigned char* p) { return p[0] | p[1] << 8; }

// The 23-byte probe with the local date and time.
std::vector<unsigned char> ProbePacket(unsigned control, const std::tm& now)
{
    // The length field, 14, is one record of 6 bytes plus 8, the same sum CheckProbeReply demands
    // of a reply.
    std::vector<unsigned char> p = {2,  14, 0, 1, 0, 6, 0, 0, kProbeType, 0, static_cast<unsigned char>(control),
                                    static_cast<unsigned char>(control >> 8), 1, 0, 1};
    // tm counts months from 0 and years from 1900, so 2025 is sent as 25.
    for (int v : {now.tm_mday, now.tm_mon + 1, now.tm_year - 100, now.tm_hour, now.tm_min, now.tm_sec})
        p.push_back(static_cast<unsigned char>(v));
    // The start byte is left out of the CRC, and the CRC goes out high byte first, unlike the
    // other two-byte fields.
    const uint16_t crc = CalcCRC16(p.data() + 1, static_cast<uint32_t>(p.size() - 1));
    p.push_back(static_cast<unsigned char>(crc >> 8));
    p.push_back(static_cast<unsigned char>(crc));
    return p;
}

// Bytes a reply needs in all, once its header is in: the status byte, the
// packet and its CRC; 0 while unknown.
size_t ReplyLength(const std::vector<unsigned char>& reply)
{
    if (reply.size() < 1 + kHeaderSize || reply[1] != 2) return 0;
    // A length field of 14 gives 1 + 15 + 6 + 2 = 24 bytes.
    return 1 + kHeaderSize + (U16(&reply[2]) - 8) + 2;
}

// One exchange: the probe out, a whole reply in (within 5 seconds).
bool Exchange(int line, const std::vector<unsigned char>& request, std::vector<unsigned char>& reply,
              std::string& why)
{
    if (send_data(line, request.data(), static_cast<int>(request.size())) != static_cast<int>(request.size())) {
        why = "the probe could not be sent";
        return false;
    }
    reply.clear();
    const auto deadline = std::chrono::steady_clock::now() + kReplyWait;
    unsigned char buffer[kReplyLimit];
    // A few reads at most: a reply comes in one or a handful of segments.
    for (int reads = 0; reads < 64; ++reads) {
        const int n = recv_data(line, buffer, static_cast<int>(sizeof buffer));
        // Bytes received so far are still passed on; only an empty reply fails here.
        if (n <= 0) break;
        reply.insert(reply.end(), buffer, buffer + n);
        const size_t need = ReplyLength(reply);
        // Enough to judge: a packet that is whole, or a start that is none.
        if ((need != 0 && reply.size() >= need) || (reply.size() >= 2 && reply[1] != 2) ||
            reply.size() >= kReplyLimit || std::chrono::steady_clock::now() >= deadline)
            break;
    }
    if (reply.empty()) {
        why = "no reply to the scale type probe within 5 seconds";
        return false;
    }
    return true;
}

}  // namespace

bool CheckProbeReply(const unsigned char* reply, size_t size, ProbeResult& out, std::string& why)
{
    // Tested first for the clearer message, since "HTTP/" would also fail the start byte test
    // below.
    if (size >= 5 && std::string(reinterpret_cast<const char*>(reply), 5) == "HTTP/") {
        why = "not a scale: an HTTP server answered the probe";
        return false;
    }
    if (size < 1 + kHeaderSize + 2 || reply[1] != 2) {
        why = "not a scale: the reply to the probe is not a packet";
        return false;
    }
    const unsigned length = U16(reply + 2), count = U16(reply + 4), recordSize = U16(reply + 6);
    // This also guarantees that the CRC read below lies inside the size bytes.
    if (length != count * recordSize + 8 || size < 1 + static_cast<size_t>(length) + 9) {
        why = "not a scale: the reply to the probe has an inconsistent length";
        return false;
    }
    // length + 6 bytes run from after the start byte to the last record byte: 14 of header plus
    // length - 8 of records.
    const uint16_t crc = CalcCRC16(reply + 2, length + 6);
    const unsigned char* stored = reply + 1 + kHeaderSize + count * recordSize;
    if (stored[0] != (crc >> 8) || stored[1] != (crc & 0xFF)) {
        why = "not a scale: the reply to the probe fails its CRC";
        return false;
    }
    if (U16(reply + 9) != kProbeType) {
        why = "not a scale: the reply is not one to the scale type probe (type " + std::to_string(U16(reply + 9)) +
              ")";
        return false;
    }
    const unsigned control = U16(reply + 11);
    if (control > kLargestControl) {
        why = "the scale answered the probe with an error";
        return false;
    }
    out.status = reply[0];
    // Bits 4 to 11 hold the type: a control word of 0x0340 gives 0x34, or 52.
    out.scaleType = static_cast<int>((control & 0xFF0) >> 4);
    return true;
}

bool StrictProbe(int line, ProbeResult& out, std::string& why)
{
    const std::time_t clock = std::time(nullptr);
    std::tm now{};
    localtime_r(&clock, &now);
    std::vector<unsigned char> reply;
    ProbeResult first;
    if (!Exchange(line, ProbePacket(0, now), reply, why) || !CheckProbeReply(reply.data(), reply.size(), first, why))
        return false;
    out = {first.status, 0};
    if (first.status != kUsualStatus) return true;
    ProbeResult second;
    if (!Exchange(line, ProbePacket(255, now), reply, why) ||
        !CheckProbeReply(reply.data(), reply.size(), second, why))
        return false;
    // A second reply with another status is no failure; the type then stays 0.
    if (second.status == kUsualStatus) out.scaleType = second.scaleType;
    return true;
}

}  // namespace scalelink::tool
