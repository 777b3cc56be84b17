// The commands that loop over a peer's replies, against a peer whose
// behaviour is the input: a script of answers served over a loopback TCP
// connection. The peer answers each request with the script's next step,
// starting again from the first when the script runs out, so a step repeated
// for ever is one step long.
//
// Input: six bytes choose the call and its range, then four bytes per step:
//   0  call: ranged read or delete (ProcStrStream), report retrieval,
//      memory blocks, the scale type probe, a text batch load, a packet file
//      load
//   1  variant: record type, report name, first block address or file; bit 7
//      gives the call no binary output; bit 6 starts a memory walk's later
//      blocks at lower x 512
//   2  lower key or record number (16 bits)
//   4  span: upper = lower + this signed byte
//   5  operation, or the number of lines or packets of a load
// A step: kind, segment count and bit 7 (doubled), a pause in milliseconds
// (0 to 3) before each segment (bits 0-1) and the lead of a copy (bits
// 2-7), and a signed 16-bit value: the key, record number or block address
// answered (added to the one asked, or taken as it is), the probe's status
// byte and scale type, a byte count. A doubled answer that is whole and
// intact comes again when the next request has come: 0.2 to 3 ms ahead of
// that request's answer, in a segment of its own, as from a scale that sends
// every reply twice. Only a copy that cannot answer the next request (the
// library's rule, ReplyAnswers) is sent: one that can is that answer itself.
//
// The peer never leaves a request waiting: every step answers whole, or
// sends some bytes and closes the connection. An answer that does not answer
// its request (a key below the one asked, another block) is a stale reply to
// the library, which waits out the line's receive time-out for the real one:
// 200 ms here. Checked on every request, in the peer's thread, so that a
// loop that does not end fails at once:
//   - a call makes no more requests than its range allows, and none after a
//     reply that must end it (one that fails, gives no text, carries a key
//     below the key asked, or a block of another address);
//   - a ranged loop asks for the key after the one answered, a memory walk
//     for the next block address and never past the 32-bit space, a report
//     for record numbers that rise within each report index and lie in its
//     range;
//   - the probe sends its second request only after a status byte of 102.
//   - a copy of an answer never takes the place of the answer that follows
//     it: the checks above see the requests that the real answers call for.
// A watchdog thread fails the run when no request or answer has happened for
// two seconds during a call: the peer makes the library wait only for the
// 200 ms of a stale reply. The result of each call lies in its documented
// set.
#include "protocol/name_tables.h"
#include "fuzz_support.h"
#include "platform/socket.h"
#include "protocol/exchange.h"
#include "protocol/record_types.h"
#include "records/byte_order.h"
#include "support/quiet_stdout.h"

#include <scalelink/scalelink.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace scalelink;
using namespace scalelink::fuzz;

namespace {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

constexpr size_t kMaxSteps = 16;
// Requests of one call that the script answers; the peer closes the
// connection on every later one, which ends any call soon (a memory walk has
// no end address of its own).
constexpr int kLife = 64;
constexpr auto kStall = std::chrono::seconds(2);
constexpr int kOutSize = 4096;
constexpr uint16_t kProbeType = 238;
constexpr uint16_t kMemoryBlockType = 802;
constexpr uint32_t kFirstBlock = 0x400000;
constexpr int64_t kNoBound = INT64_MAX;
// The line's wait for a reply: what a stale answer costs an exchange.
constexpr int kReceiveMs = 200;

enum class Kind : uint8_t {
    kRecord,       // one record carrying the asked key + value
    kFixedRecord,  // one record carrying value as it is
    kEmpty,        // no record
    kErrorMarker,  // wCtrl with the error marker, no record
    kBadCrc,       // one record, CRC inverted
    kClose,        // no answer: the connection is closed
    kGarbage,      // value % 48 + 1 bytes that are no reply, then close
    kTwice,        // the kRecord answer twice, in one piece
    kCut,          // the kRecord answer cut short, then close
    kCount
};

struct Step {
    Kind kind = Kind::kRecord;
    int segments = 1;
    int pauseMs = 0;
    int32_t value = 0;
    bool doubled = false;
    int copyLeadUs = 200;  // a copy's lead on the next answer: 200 to 3000
};

// What a call's requests look like and may be.
enum class Call : uint8_t { kRanged, kReport, kMemory, kProbe, kTextLoad, kPacketLoad, kCount };

struct Expect {
    Call call = Call::kRanged;
    uint16_t type = 0;
    // Ranged loops: the key step and upper key; keys checked only where the
    // library reads them (a binary output and a key).
    uint32_t step = 1;
    uint64_t upper = 0;
    bool keysSeen = false;
    // Memory walks: field 0 of the text.
    uint32_t base = 0;
    // Reports: record numbers within [lower, upper]; index count.
    int64_t reportLower = 0, reportUpper = 0;
    int indexes = 0;
    bool singleStep = false;
    // Requests allowed at most.
    int64_t bound = kNoBound;
};

// Where the last answer left the call.
struct Seen {
    int requests = 0;
    bool ended = false;            // a further request is a fault
    std::optional<uint64_t> lastKey;
    uint32_t lastAsked = 0;
    int firstByte = -1;            // probe: status byte of the last answer, -1: none
    int reportIndex = -1;
    int64_t reportNumber = 0;
    bool reportFailed = false;
};

uint32_t KeyOf(const unsigned char* record, const RECTYPEINFO& type)
{
    uint32_t key = 0;
    for (int i = 0; i < type.keyWidth; ++i) key |= static_cast<uint32_t>(record[type.keyOffset + i]) << (8 * i);
    return key;
}

// The record a type's reply carries, with key (or record number, or
// address) set.
Bytes RecordFor(uint16_t type, uint32_t key)
{
    const RECTYPEINFO* info = FindRecordType(type);
    if (info == nullptr) return {};
    const bool report = info->replySize > info->recordSize;
    Bytes record(static_cast<size_t>(report ? info->replySize : info->recordSize), 0);
    if (report) {
        // Layout A (byte 0 zero), a date, the record number at 4, and items
        // whose names read "AAA..." so that the converters print lines.
        record[1] = 24, record[2] = 3, record[3] = 7;
        for (size_t i = 8; i < record.size(); i += 2) record[i] = 'A';
        StoreU32(record.data() + 4, key);
    } else {
        for (int i = 0; i < info->keyWidth; ++i)
            record[static_cast<size_t>(info->keyOffset + i)] = static_cast<unsigned char>(key >> (8 * i));
        if (type == kMemoryBlockType) std::fill(record.begin() + 4, record.end(), 'B');
    }
    return record;
}

// A reply: status byte, then one packet echoing the request's command.
Bytes ReplyPacket(uint8_t status, const unsigned char* request, uint16_t ctrl, const Bytes& record)
{
    const uint16_t size = static_cast<uint16_t>(record.size());
    Bytes reply(1 + 15 + record.size() + 2);
    reply[0] = status;
    unsigned char* p = reply.data() + 1;
    p[0] = 2;
    StoreU16(p + 1, static_cast<uint32_t>(record.size() + 8));
    StoreU16(p + 3, record.empty() ? 0 : 1);
    StoreU16(p + 5, record.empty() ? LoadU16(request + 5) : size);
    std::memcpy(p + 7, request + 7, 8);  // the command
    StoreU16(p + 10, ctrl);
    if (!record.empty()) std::memcpy(p + 15, record.data(), record.size());
    StoreU16BE(p + 15 + record.size(), CalcCRC16(p + 1, static_cast<uint32_t>(record.size() + 14)));
    return reply;
}

class Peer {
public:
    Peer()
    {
        listener_ = platform::OpenTcpListener("127.0.0.1", 0, 16);
        FUZZ_CHECK(listener_ != platform::kNoSocket);
        port_ = platform::LocalPort(listener_);
        thread_ = std::thread([this] { Run(); });
        watchdog_ = std::thread([this] { Watch(); });
    }
    ~Peer()
    {
        stopping_ = true;
        platform::ShutdownBoth(listener_);
        wake_.notify_all();
        thread_.join();
        watchdog_.join();
        platform::CloseSocket(listener_);
    }

    uint16_t Port() const { return port_; }

    // A new call: its script and what its requests may be.
    void Begin(std::vector<Step> script, const Expect& expect)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        script_ = std::move(script);
        copy_.clear();
        expect_ = expect;
        seen_ = Seen{};
        armed_ = true;
        lastEvent_ = Clock::now();
    }
    // The call has returned; its request count.
    int End()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_ = false;
        return seen_.requests;
    }

private:
    void Run()
    {
        while (!stopping_) {
            const platform::SocketHandle socket = platform::AcceptConnection(listener_);
            if (socket == platform::kNoSocket) {
                if (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            Serve(socket);
            platform::CloseSocket(socket);
        }
    }

    // Serves one connection until the library or the script closes it.
    void Serve(platform::SocketHandle socket)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            copy_.clear();  // a copy goes only where its answer went
        }
        Bytes buffer;
        unsigned char chunk[8192];
        while (!stopping_) {
            const platform::WaitResult ready = platform::WaitReadable(socket, 20);
            if (ready == platform::WaitResult::kTimedOut) continue;
            if (ready == platform::WaitResult::kFailed) return;
            const int got = platform::ReceiveOnce(socket, chunk, sizeof chunk);
            if (got <= 0) return;
            buffer.insert(buffer.end(), chunk, chunk + got);
            // A request is one or more whole packets with nothing more
            // waiting behind them.
            size_t at = 0;
            while (at + 3 <= buffer.size() && buffer[at] == 2) {
                const size_t packet = LoadU16(buffer.data() + at + 1) + 9u;
                if (at + packet > buffer.size()) break;
                at += packet;
            }
            FUZZ_CHECK(buffer[0] == 2);  // the library sends nothing but packets
            if (at != buffer.size() || at < 17) continue;
            if (platform::WaitReadable(socket, 0) == platform::WaitResult::kReadable) continue;
            const bool open = Answer(socket, buffer);
            buffer.clear();
            if (!open) return;
        }
    }

    // Checks the request against the call, answers it by the script; false
    // when the connection is to be closed.
    bool Answer(platform::SocketHandle socket, const Bytes& request)
    {
        Step step;
        Bytes reply;
        Bytes copy;
        int copyLeadUs = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            FUZZ_CHECK(armed_);  // no request outside a call
            ++seen_.requests;
            FUZZ_CHECK(!seen_.ended);
            FUZZ_CHECK(seen_.requests <= expect_.bound);
            const uint32_t asked = Check(request);
            if (seen_.requests > kLife) {
                step.kind = Kind::kClose;
            } else if (!script_.empty()) {
                step = script_[static_cast<size_t>(seen_.requests - 1) % script_.size()];
            }
            reply = Build(step, request, asked);
            Note(step, reply);
            if (!copy_.empty() && Stale(copy_, request)) {
                copy = std::move(copy_);
                copyLeadUs = copyLeadUs_;
            }
            copy_.clear();
            if (step.doubled && Intact(step.kind) && !reply.empty()) {
                copy_ = reply;
                copyLeadUs_ = step.copyLeadUs;
            }
        }
        if (!copy.empty()) {
            if (platform::SendOnce(socket, copy.data(), static_cast<int>(copy.size())) !=
                static_cast<int>(copy.size()))
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(copyLeadUs));
        }
        bool open = Send(socket, step, reply);
        std::lock_guard<std::mutex> lock(mutex_);
        lastEvent_ = Clock::now();
        return open;
    }

    // Kinds whose answer is one whole, intact reply.
    static bool Intact(Kind kind)
    {
        return kind == Kind::kRecord || kind == Kind::kFixedRecord || kind == Kind::kEmpty ||
               kind == Kind::kErrorMarker;
    }

    // Whether copy, an earlier answer, cannot answer request.
    static bool Stale(const Bytes& copy, const Bytes& request)
    {
        const uint16_t type = LoadU16(request.data() + 8);
        const RECTYPEINFO* info = type == kProbeType ? nullptr : FindRecordType(type);
        if (type != kProbeType && info == nullptr) return false;
        return !ReplyAnswers(AskedFor{request.data(), LoadU16(request.data() + 3), info}, copy.data());
    }

    // The key, address or record number the request asks for, checked
    // against what the call may ask now.
    uint32_t Check(const Bytes& request)
    {
        const uint16_t type = LoadU16(request.data() + 8);
        const unsigned char* record = request.data() + 15;
        const Expect& e = expect_;
        const RECTYPEINFO* info = FindRecordType(type);
        switch (e.call) {
        case Call::kProbe:
            FUZZ_CHECK(type == kProbeType && seen_.requests <= 2);
            if (seen_.requests == 2) FUZZ_CHECK(seen_.firstByte == 102 && LoadU16(request.data() + 10) == 255);
            return 0;
        case Call::kRanged: {
            FUZZ_CHECK(type == e.type && info != nullptr);
            const uint32_t asked = KeyOf(record, *info);
            if (e.keysSeen && seen_.lastKey) FUZZ_CHECK(asked == *seen_.lastKey + e.step);
            if (seen_.requests == 1 && e.keysSeen)
                expect_.bound = asked > e.upper ? 1 : static_cast<int64_t>((e.upper - asked) / e.step) + 1;
            seen_.lastAsked = asked;
            return asked;
        }
        case Call::kMemory: {
            FUZZ_CHECK(type == kMemoryBlockType);
            const uint32_t asked = LoadU32(record);
            // Block n (from 2) lies at field 0 + 512 (n - 1).
            const uint64_t later = uint64_t{e.base} + 512ull * static_cast<uint64_t>(seen_.requests - 1);
            const uint64_t expected = seen_.requests == 1 ? kFirstBlock : later;
            FUZZ_CHECK(expected <= 0xFFFFFFFFull && asked == expected);
            seen_.lastAsked = asked;
            return asked;
        }
        case Call::kReport: {
            FUZZ_CHECK(type == e.type);
            int index = 1;
            std::optional<int64_t> number;
            if (type == 282 || type == 283 || type == 284 || type == 290) index = record[1];
            if (type == 283 || type == 284 || type == 290) number = LoadI32(record + 2);
            if (type == 285 || type == 286 || type == 287 || type == 288 || type == 291) number = LoadI32(record + 1);
            FUZZ_CHECK(index >= seen_.reportIndex);
            const bool sameIndex = index == seen_.reportIndex;
            // A failed exchange ends its report index.
            if (seen_.reportFailed) FUZZ_CHECK(!sameIndex);
            if (number) {
                FUZZ_CHECK(*number >= e.reportLower && *number <= e.reportUpper);
                if (sameIndex) FUZZ_CHECK(*number > seen_.reportNumber);
                else FUZZ_CHECK(*number == e.reportLower);
                seen_.reportNumber = *number;
            }
            seen_.reportIndex = index;
            return number ? static_cast<uint32_t>(*number) : 0;
        }
        case Call::kTextLoad:
        case Call::kPacketLoad:
        case Call::kCount:
            return 0;
        }
        return 0;
    }

    Bytes Build(const Step& step, const Bytes& request, uint32_t asked) const
    {
        const uint16_t type = LoadU16(request.data() + 8);
        const uint16_t ctrl = LoadU16(request.data() + 10);
        const uint32_t key = step.kind == Kind::kFixedRecord ? static_cast<uint16_t>(step.value)
                                                             : asked + static_cast<uint32_t>(step.value);
        const bool probe = type == kProbeType;
        // The probe's status byte and scale type come from the value.
        const uint8_t status = probe ? static_cast<uint8_t>(step.value) : 6;
        const uint16_t probeCtrl = static_cast<uint16_t>((static_cast<uint16_t>(step.value) >> 8) << 4);
        const Bytes record = probe ? Bytes{} : RecordFor(type, key);
        switch (step.kind) {
        case Kind::kEmpty:
            return ReplyPacket(status, request.data(), probe ? probeCtrl : ctrl, {});
        case Kind::kErrorMarker:
            return ReplyPacket(status, request.data(), static_cast<uint16_t>(ctrl | 0x4000), {});
        case Kind::kClose:
            return {};
        case Kind::kGarbage: {
            // The second byte is never a packet's start byte.
            Bytes garbage(static_cast<size_t>(static_cast<uint16_t>(step.value) % 48 + 1));
            for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<unsigned char>(step.value + 37 * i);
            if (garbage.size() > 1 && garbage[1] == 2) garbage[1] = 3;
            return garbage;
        }
        default:
            break;
        }
        Bytes reply = ReplyPacket(status, request.data(), probe ? probeCtrl : ctrl, record);
        if (step.kind == Kind::kBadCrc) reply.back() ^= 0xFF;
        if (step.kind == Kind::kTwice) reply.insert(reply.end(), reply.begin(), reply.end());
        if (step.kind == Kind::kCut)
            reply.resize(1 + static_cast<size_t>(static_cast<uint16_t>(step.value)) % (reply.size() - 1));
        return reply;
    }

    // What the answer means for the requests that may follow.
    void Note(const Step& step, const Bytes& reply)
    {
        seen_.firstByte = reply.empty() ? -1 : reply[0];
        const bool record = step.kind == Kind::kRecord || step.kind == Kind::kFixedRecord || step.kind == Kind::kTwice;
        // Answers that the exchange returns as a failure.
        const bool failed = step.kind == Kind::kBadCrc || step.kind == Kind::kClose ||
                            step.kind == Kind::kGarbage || step.kind == Kind::kCut ||
                            (step.kind == Kind::kErrorMarker && expect_.call != Call::kReport);
        const Expect& e = expect_;
        switch (e.call) {
        case Call::kRanged: {
            // Only a reply with a record goes on; with keys seen, only one
            // whose key is at least the one asked and whose next key lies
            // within the range.
            if (!record) {
                seen_.ended = true;
                break;
            }
            if (!e.keysSeen) break;
            const uint32_t key = KeyOf(reply.data() + 16, *FindRecordType(e.type));
            if (key < seen_.lastAsked || uint64_t{key} + e.step > e.upper) seen_.ended = true;
            seen_.lastKey = key;
            break;
        }
        case Call::kMemory:
            if (!record || LoadU32(reply.data() + 16) != seen_.lastAsked) seen_.ended = true;
            break;
        case Call::kReport:
            seen_.reportFailed = failed;
            break;
        case Call::kTextLoad:
            if (failed) seen_.ended = true;
            break;
        default:
            break;
        }
    }

    // Sends the answer by the step's segments and pauses; false when the
    // connection is to be closed.
    bool Send(platform::SocketHandle socket, const Step& step, const Bytes& reply)
    {
        if (reply.empty()) return false;
        const int size = static_cast<int>(reply.size());
        // A second copy sent in pieces could have its tail arrive after the
        // next request and in front of its reply: a wait the peer caused.
        const int segments = step.kind == Kind::kTwice ? 1 : std::min(step.segments, size);
        int sent = 0;
        for (int i = 0; i < segments; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(step.pauseMs));
            const int end = i + 1 == segments ? size : size * (i + 1) / segments;
            if (platform::SendOnce(socket, reply.data() + sent, end - sent) != end - sent) return false;
            sent = end;
        }
        return step.kind != Kind::kGarbage && step.kind != Kind::kCut;
    }

    void Watch()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stopping_) {
            wake_.wait_for(lock, std::chrono::milliseconds(50));
            if (armed_ && Clock::now() - lastEvent_ > kStall)
                Fail("a call stalled against a peer that answers every request", __FILE__, __LINE__);
        }
    }

    platform::SocketHandle listener_ = platform::kNoSocket;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::thread watchdog_;

    std::mutex mutex_;  // guards everything below
    std::condition_variable wake_;
    std::vector<Step> script_;
    Bytes copy_;  // the doubled answer that waits for the next request
    int copyLeadUs_ = 0;
    Expect expect_;
    Seen seen_;
    bool armed_ = false;
    Clock::time_point lastEvent_;
};

struct RangedType {
    const char* name;
    uint16_t code;
    uint32_t keyLimit;  // keys stay below it, so no key outgrows its width
};
constexpr RangedType kRangedTypes[] = {
    {"PLU", 207, 0xFFFFFFFFu}, {"Tare", 215, 0xFFFF}, {"Preset Key", 216, 0xFF}, {"Run Message", 213, 16},
    {"BRAM", 802, 0xFFFFFFFFu},
};

constexpr const char* kReportNames[] = {
    "PLU Total Report", "Non-PLU Report", "Discount Report", "Cancel Report",
    "Time Report",      "Plu Sale Report", "Day-Time Report", "CheckOut Report",
};

constexpr int32_t kBlockBases[] = {0x400000, 0, -1024, -512, -1, 0x7FFFFE00, 0x400200, 0x10000};

std::string PluLine(int n)
{
    const std::string number = std::to_string(n);
    return number + ",2000" + number + ",0,2.50,0,0,0,0,0,0,0,0,0,ITEM" + number + ",TEXT,0,0,0,0,0,0,0,0,0";
}

struct Bench {
    Peer peer;
    int line = 0;
    std::string path;

    Bench() : path(std::filesystem::temp_directory_path() / ("scalelink_peer_fuzz_" + std::to_string(getpid())))
    {
        FUZZ_CHECK(FillRecordTypeTable());
        const std::string description = "network:127.0.0.1:" + std::to_string(peer.Port());
        line = setup_line(description.c_str(), nullptr, nullptr, 0, 0);
        FUZZ_CHECK(line != 0);
        FUZZ_CHECK(Set_Timeouts(line, kReceiveMs, 5000, 5000) == 1);
        // The peer is reachable: a probe answered 6 makes one request.
        Step six;
        six.kind = Kind::kEmpty;
        six.value = 6;
        peer.Begin({six}, Expect{Call::kProbe});
        FUZZ_CHECK(Check_Scale_type(line) == 6);
        FUZZ_CHECK(peer.End() == 1);
    }
    ~Bench()
    {
        kill_line(line);
        std::filesystem::remove(path);
    }
};

CMDHEADER Command(const std::string& text)
{
    CMDHEADER header{};
    FUZZ_CHECK(StrToBinCmd(text.c_str(), static_cast<uint32_t>(text.size()), &header, sizeof header, ",") == 8);
    return header;
}

bool InSet(int r) { return r == -100 || r == -2 || r == -1 || (r >= 0 && r < kOutSize); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Bench bench;
    Input in(data, size);
    const Call call = static_cast<Call>(in.U8() % static_cast<uint8_t>(Call::kCount));
    const uint8_t variant = in.U8();
    const uint16_t lower = in.U16();
    const int8_t span = static_cast<int8_t>(in.U8());
    const uint8_t operation = in.U8();
    std::vector<Step> script;
    while (in.Left() >= 4 && script.size() < kMaxSteps) {
        const uint8_t head = in.U8();
        Step step;
        step.kind = static_cast<Kind>((head & 0x0F) % static_cast<uint8_t>(Kind::kCount));
        step.segments = 1 + (head >> 4) % 4;
        step.doubled = (head & 0x80) != 0;
        const uint8_t pause = in.U8();
        step.pauseMs = pause % 4;
        step.copyLeadUs = 200 + (pause >> 2) * 2800 / 63;
        step.value = static_cast<int16_t>(in.U16());
        script.push_back(step);
    }
    const bool noBinary = (variant & 0x80) != 0;

    std::vector<unsigned char> bin(kOutSize);
    std::vector<char> text(kOutSize);
    unsigned char* binOut = noBinary ? nullptr : bin.data();
    const int binOutLen = noBinary ? 0 : kOutSize;
    Expect e;
    e.call = call;
    int result = 0;
    // Every call starts on a new connection.
    close_line(bench.line);
    scalelink::test::QuietStdout quiet;

    switch (call) {
    case Call::kRanged: {
        const RangedType& t = kRangedTypes[variant % std::size(kRangedTypes)];
        const RECTYPEINFO* info = FindRecordType(t.code);
        const bool remove = (operation & 1) != 0;
        const uint32_t low = lower % t.keyLimit;
        // A negative upper key is a very large one; keys that outgrow a
        // narrow key would be merged into the running key, so those stay
        // inside it.
        int64_t high = static_cast<int64_t>(low) + span;
        if (t.keyLimit != 0xFFFFFFFFu) high = std::clamp<int64_t>(high, 0, t.keyLimit - 1);
        e.type = t.code;
        e.step = remove ? 1 : static_cast<uint32_t>(info->keyStep);
        e.upper = t.code == 213 ? low : static_cast<uint32_t>(static_cast<int32_t>(high));
        e.keysSeen = !noBinary && info->keyWidth > 0;
        // Without keys the loop walks from the running key 0.
        if (!e.keysSeen) e.bound = static_cast<int64_t>(e.upper / e.step) + 1;
        const std::string range = std::to_string(low) + "," + std::to_string(high);
        const CMDHEADER command = Command(std::string(t.name) + (remove ? ",DELETE" : ",READ GE"));
        bench.peer.Begin(script, e);
        result = ProcStrStream(&command, range.c_str(), static_cast<int>(range.size()), binOut, binOutLen,
                               text.data(), kOutSize, bench.line, 0, "\t", ",");
        FUZZ_CHECK(InSet(result));
        break;
    }
    case Call::kReport: {
        const char* name = kReportNames[variant % std::size(kReportNames)];
        const bool readGe = (operation & 1) != 0;
        const CMDHEADER command = Command(std::string(name) + (readGe ? ",READ GE" : ",READ"));
        const int64_t low = lower % 64;
        e.type = command.wType;
        e.reportLower = low;
        e.reportUpper = readGe ? low + span : low;
        e.indexes = ReportIndexCountByName(name);
        e.singleStep = SingleStepByName(name) != 0;
        const int64_t perIndex = e.singleStep ? 1 : std::max<int64_t>(0, e.reportUpper - e.reportLower + 1);
        if (e.singleStep) e.reportUpper = e.reportLower + 1;
        e.bound = e.indexes * perIndex;
        const std::string parameters = std::to_string(low) + "," + std::to_string(low + span) + ",0,3";
        bench.peer.Begin(script, e);
        result = ProcStrStream_Report(&command, name, parameters.c_str(), static_cast<int>(parameters.size()), binOut,
                                      binOutLen, text.data(), kOutSize, bench.line, 0, "\t", ",");
        FUZZ_CHECK(InSet(result));
        break;
    }
    case Call::kMemory: {
        const int32_t base = (variant & 0x40) != 0 ? static_cast<int32_t>(lower) * 512
                                                   : kBlockBases[variant % std::size(kBlockBases)];
        const std::string field = std::to_string(base) + ",0,0,0,0";
        const bool write = (operation & 1) != 0;
        const CMDHEADER command = Command(write ? "BRAM,WRITE" : "BRAM,READ");
        e.base = static_cast<uint32_t>(base);
        bench.peer.Begin(script, e);
        // A write also goes through the text stream, which hands it on.
        if (write && (operation & 2) != 0)
            result = ProcStrStream(&command, field.c_str(), static_cast<int>(field.size()), binOut, binOutLen,
                                   text.data(), kOutSize, bench.line, 0, "\t", ",");
        else
            result = ProcStrStream_BRAM(&command, field.c_str(), static_cast<int>(field.size()), binOut, binOutLen,
                                        text.data(), kOutSize, bench.line, 0, "\t", ",");
        FUZZ_CHECK(InSet(result));
        break;
    }
    case Call::kProbe:
        bench.peer.Begin(script, e);
        result = Check_Scale_type(bench.line);
        FUZZ_CHECK(result >= -1 && result <= 255);
        break;
    case Call::kTextLoad:
    case Call::kPacketLoad: {
        const int lines = 1 + operation % 8;
        std::string file;
        int fileMode = 0;
        if (call == Call::kPacketLoad) {
            // Tare records travel one per packet.
            const CMDHEADER write = Command("Tare,WRITE");
            for (int n = 1; n <= lines; ++n) {
                unsigned char record[8];
                const std::string tare = std::to_string(n) + ",250";
                FUZZ_CHECK(StrToBinTare(tare.c_str(), static_cast<uint32_t>(tare.size()), record, 8, ",") == 8);
                file.append(reinterpret_cast<const char*>(&write), 8);
                file.append(reinterpret_cast<const char*>(record), 8);
            }
            e.bound = lines;
        } else if ((variant & 3) == 0) {
            for (int n = 1; n <= lines; ++n) file += PluLine(n) + "\n";
            e.bound = (lines + 1) / 2;  // two PLU lines go in one exchange
        } else if ((variant & 3) == 1) {
            fileMode = 4;
            file = "[KQ_STAND_FIRE,Tare,WRITE,0,0,0,0]\n";
            for (int n = 1; n <= lines; ++n) file += std::to_string(n) + ",250\n";
            e.bound = lines;
        } else {
            // A ranged read section: the ranged loop's checks.
            fileMode = 4;
            const uint32_t low = lower;
            const uint32_t high = static_cast<uint32_t>(std::max<int64_t>(0, static_cast<int64_t>(low) + span));
            file = "[KQ_STAND_FIRE,PLU,READ GE," + std::to_string(low) + "," + std::to_string(high) + ",0,0,0]\n";
            e.call = Call::kRanged;
            e.type = 207;
            e.step = 1;
            e.upper = high;
            e.keysSeen = true;
        }
        {
            std::ofstream out(bench.path, std::ios::binary | std::ios::trunc);
            out.write(file.data(), static_cast<std::streamsize>(file.size()));
            FUZZ_CHECK(out.good());
        }
        bench.peer.Begin(script, e);
        if (call == Call::kPacketLoad) {
            result = LoadBinFile(bench.path.c_str(), bench.line, 6, 0);
            FUZZ_CHECK(result == 0);
        } else {
            result = LoadTxtFile(bench.path.c_str(), bench.line, 0, fileMode);
            FUZZ_CHECK(InSet(result));
        }
        break;
    }
    case Call::kCount:
        break;
    }
    bench.peer.End();
    return 0;
}
