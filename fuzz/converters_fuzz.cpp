// Every record converter of the type table (master data, memory block,
// reports) and the second family's stubs, on random texts, records, buffer
// sizes, delimiters and flags.
//
// Input: selector, mode, binLen, textLen, flag, delimiter, then the payload
// (the text for StrToBin, the record for BinToStr).
// Checked: nothing is written outside the buffers; results are the record
// size or -1 (StrToBin) and a length below the room given or -1 (BinToStr),
// with the text zero-terminated at its length; a failed conversion zeroes the
// caller's buffer; the stubs touch nothing and return 0; and for master
// types (but the general record) a printed line read back and printed twice
// gives the same line.
#include "fuzz_support.h"
#include "protocol/record_types.h"

#include <scalelink/scalelink.h>

#include <vector>

using namespace scalelink;
using namespace scalelink::fuzz;

namespace {

struct Converter {
    int code;
    const RECTYPEINFO* info;
};

std::vector<Converter> Converters()
{
    std::vector<Converter> list;
    for (int code = 0; code < 1024; ++code)
        if (const RECTYPEINFO* info = RecordTypeInfo(code); info != nullptr && info->strToBin != nullptr)
            list.push_back({code, info});
    return list;
}

using StubToBin = int(SCALELINK_CALL*)(const char*, uint32_t, unsigned char*, uint32_t, const char*);
using StubToStr = int(SCALELINK_CALL*)(const unsigned char*, uint32_t, char*, uint32_t, const char*);
struct Stub {
    StubToBin toBin;
    StubToStr toStr;
};
const Stub kStubs[] = {
    {StrToBinAdv_ZEMA, BinToStrAdv_ZEMA}, {StrToBinDte_ZEMA, BinToStrDte_ZEMA}, {StrToBinEan_ZEMA, BinToStrEan_ZEMA},
    {StrToBinExt_ZEMA, BinToStrExt_ZEMA}, {StrToBinGnl_ZEMA, BinToStrGnl_ZEMA}, {StrToBinMsg_ZEMA, BinToStrMsg_ZEMA},
    {StrToBinPlu_ZEMA, BinToStrPlu_ZEMA}, {StrToBinPsk_ZEMA, BinToStrPsk_ZEMA}, {StrToBinTare_ZEMA, BinToStrTare_ZEMA},
};

// The general record prints settings 3 to 5 at other positions than it reads
// them from, so its printed line does not read back as the same record.
constexpr int kGeneralType = 243;
// The PLU (positions 7 and 8) and the label format (9 and 10) read two
// fields into the bytes that they print at each other's position, so a line
// comes back the same after two read-backs, not one.
constexpr int kReadBacks = 2;
constexpr size_t kTextRoom = 1 << 16;  // more than any record prints

// Master types print one line that reads back as the same record; report
// types print replies, not requests, and memory blocks print raw bytes.
bool RoundTrips(const Converter& c)
{
    return c.code != kGeneralType && (c.code < 282 || (c.code > 295 && c.code != kMemoryBlockType));
}

// True when text is well-formed UTF-8, the code page the fuzz runs in (the
// C locale). Ill-formed bytes are not text: how they are cut or replaced is
// not promised to be stable, so they take no part in the round trip.
bool WellFormedUtf8(const std::string& text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0, n = text.size(); i < n;) {
        const unsigned char c = s[i];
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > n) return false;
        uint32_t code = length == 1 ? c : c & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            code = (code << 6) | (s[i + k] & 0x3F);
        }
        const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// The line of a record without its line end ("\r\n", or "\n" for tax rates).
std::string Print(const Converter& c, const unsigned char* record, const char* delimiter, int flag)
{
    static std::vector<char> text(kTextRoom);
    const int n = c.info->binToStr(record, static_cast<uint32_t>(c.info->recordSize), text.data(),
                                   static_cast<uint32_t>(text.size()), delimiter, flag);
    FUZZ_CHECK(n > 0);
    std::string line(text.data(), static_cast<size_t>(n));
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void StubCase(const Stub& stub, Input& in)
{
    const std::string payload = in.Rest();
    const Exact source(payload, true);
    Guarded out(payload.size() % 512);
    FUZZ_CHECK(stub.toBin(source.text(), static_cast<uint32_t>(payload.size()), out.data(),
                          static_cast<uint32_t>(out.size()), ",") == 0);
    FUZZ_CHECK(stub.toStr(source.data(), static_cast<uint32_t>(payload.size()), out.text(),
                          static_cast<uint32_t>(out.size()), ",") == 0);
    FUZZ_CHECK(out.Intact() && out.Untouched());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<Converter> converters = Converters();
    Input in(data, size);
    const uint8_t selector = in.U8();
    const uint8_t mode = in.U8();
    if (selector >= converters.size()) {
        StubCase(kStubs[(selector - converters.size()) % std::size(kStubs)], in);
        return 0;
    }
    const Converter& c = converters[selector];
    const size_t recordSize = static_cast<size_t>(c.info->recordSize);
    const size_t replySize = static_cast<size_t>(c.info->replySize);
    const bool exactSizes = (mode & 2) != 0;
    const size_t binLen = exactSizes ? recordSize : in.U16() % (2 * replySize + 2);
    const size_t textLen = exactSizes ? kTextRoom : in.U16();
    const int flag = static_cast<int8_t>(in.U8());
    const std::string delimiter = in.ShortString(3);
    const Exact delim(delimiter, true);
    const std::string payload = in.Rest();

    if ((mode & 1) == 0) {
        // Text to record.
        const Exact text(payload, true);
        const uint32_t givenLength = (mode & 4) ? static_cast<uint32_t>(payload.size()) : static_cast<uint32_t>(textLen);
        Guarded bin(binLen);
        const int r = c.info->strToBin(text.text(), givenLength, bin.data(), static_cast<uint32_t>(bin.size()),
                                       delim.text());
        FUZZ_CHECK(bin.Intact());
        FUZZ_CHECK(r == -1 || r == static_cast<int>(recordSize));
        // A short bin is zeroed, or left untouched by a converter that refuses
        // the text before it builds anything (an extra text of one field).
        if (binLen < recordSize) FUZZ_CHECK(r == -1 && (bin.AllZero(binLen) || bin.Untouched()));

        // Round trip with a one-byte delimiter that no number prints (no
        // digit, sign, point or blank) and that starts no multi-byte
        // character: a printed line (without its line end), read back and
        // printed twice, gives the same line again. The first cycle of two
        // read-backs normalises the values (flags print as 0 or 1, texts are
        // cut to their capacity, a head-and-foot flag byte prints 1 only for
        // 11 and so reads back as 1), so the check starts from its result;
        // two read-backs undo the field exchanges of the PLU and the label
        // format. Only texts of well-formed UTF-8 take part, and none with a
        // negative number: unsigned fields print it as a large value that
        // reads back saturated.
        if (r > 0 && RoundTrips(c) && delimiter.size() == 1 && WellFormedUtf8(payload) &&
            payload.find('-') == std::string::npos &&
            std::strchr(",;|\t#~^!:/", delimiter[0]) != nullptr && delimiter[0] != 0) {
            std::string line = Print(c, bin.data(), delim.text(), flag);
            std::vector<unsigned char> again(recordSize);
            auto readBack = [&] {
                for (int i = 0; i < kReadBacks; ++i) {
                    FUZZ_CHECK(c.info->strToBin(line.data(), static_cast<uint32_t>(line.size()), again.data(),
                                                static_cast<uint32_t>(again.size()), delim.text()) == r);
                    line = Print(c, again.data(), delim.text(), flag);
                }
            };
            readBack();
            const std::string normalised = line;
            readBack();
            FUZZ_CHECK(line == normalised);
        }
    } else {
        // Record to text.
        // Report converters read a reply at their type's reply size whatever
        // binLen says (the caller supplies that much), so give them at least
        // that many bytes; master converters get exactly the payload.
        std::string record = payload;
        if (c.info->replySize > c.info->recordSize && record.size() < replySize) record.resize(replySize, '\0');
        const Exact bin(record.empty() ? payload : record);
        Guarded text(textLen);
        const uint32_t givenLength = (mode & 4) ? static_cast<uint32_t>(binLen) : static_cast<uint32_t>(payload.size());
        // A record given as longer than the bytes there would be the
        // caller's fault: never claim more than the payload holds.
        const uint32_t binLength = std::min<uint32_t>(givenLength, static_cast<uint32_t>(payload.size()));
        const int r = c.info->binToStr(bin.data(), binLength, text.text(), static_cast<uint32_t>(text.size()),
                                       delim.text(), flag);
        FUZZ_CHECK(text.Intact());
        FUZZ_CHECK(r >= -1);
        if (bin.data() == nullptr) {
            FUZZ_CHECK(r == -1 && text.Untouched());  // no record: nothing written
        } else if (r >= 0 && c.code == kMemoryBlockType) {
            // A memory block prints its 512 data bytes raw, with no terminator.
            FUZZ_CHECK(r == 512 && textLen >= 512 && binLength >= recordSize);
        } else if (r >= 0) {
            FUZZ_CHECK(static_cast<size_t>(r) < textLen);
            FUZZ_CHECK(text.text()[r] == '\0');
        } else {
            FUZZ_CHECK(text.AllZero(textLen));
        }
    }
    return 0;
}
