// The command header converters on random texts, headers, sizes and
// delimiters.
//
// Input: which converter, headerLen, textLen, delimiter, then the payload.
// Checked: nothing is written outside the buffers; StrToBinCmd and
// StrToBinCmd_ZEMA give 8 or -1 and never fill a header buffer below 8 bytes;
// BinToStrCmd gives -1 or a length below the room with the text
// zero-terminated; and a header printed by BinToStrCmd reads back through
// StrToBinCmd_ZEMA as the same eight bytes (control words below 256).
#include "fuzz_support.h"

#include <scalelink/scalelink.h>

using namespace scalelink::fuzz;

namespace {

// Delimiters for the round trip: none holds a digit, a sign or a blank.
const char* const kRoundTripDelimiters[] = {",", ";", "\t", "|", "<>", "::"};

// StrToBinCmd_ZEMA keeps the low 8 bits of the control word, so the round
// trip is of headers whose control word's high byte is 0.
void RoundTrip(const unsigned char given[8], const char* delimiter)
{
    unsigned char header[8];
    std::memcpy(header, given, 8);
    header[4] = 0;
    char text[96];
    const int n = BinToStrCmd(header, 8, text, sizeof text, delimiter);
    FUZZ_CHECK(n > 0 && static_cast<size_t>(n) < sizeof text && text[n] == '\0');
    CMDHEADER back{};
    FUZZ_CHECK(StrToBinCmd_ZEMA(text, static_cast<uint32_t>(n), &back, sizeof back, delimiter) == 8);
    FUZZ_CHECK(std::memcmp(&back, header, 8) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in(data, size);
    const uint8_t which = in.U8();
    const size_t headerLen = in.U8() % 24;
    const size_t textLen = in.U16() % 512;
    const Exact delimiter(in.ShortString(4), true);
    const std::string payload = in.Rest();

    switch (which % 3) {
    case 0:
    case 1: {
        const Exact text(payload, true);
        Guarded header(headerLen);
        const uint32_t given = (which & 0x80) ? static_cast<uint32_t>(textLen) : static_cast<uint32_t>(payload.size());
        const int r = which % 3 == 0
                          ? StrToBinCmd(text.text(), given, reinterpret_cast<CMDHEADER*>(header.data()),
                                        static_cast<uint32_t>(headerLen), delimiter.text())
                          : StrToBinCmd_ZEMA(text.text(), given, reinterpret_cast<CMDHEADER*>(header.data()),
                                             static_cast<uint32_t>(headerLen), delimiter.text());
        FUZZ_CHECK(header.Intact());
        FUZZ_CHECK(r == 8 || r == -1);
        // Below 8 bytes: -1, with the bytes zeroed, or untouched when the
        // names did not resolve (that check comes first).
        if (headerLen < 8) FUZZ_CHECK(r == -1 && (header.AllZero(headerLen) || header.Untouched()));
        if (r == 8) RoundTrip(header.data(), kRoundTripDelimiters[which % std::size(kRoundTripDelimiters)]);
        break;
    }
    default: {
        const Exact header(payload);
        Guarded text(textLen);
        const int r = BinToStrCmd(header.data(), static_cast<uint32_t>(std::min<size_t>(headerLen, payload.size())),
                                  text.text(), static_cast<uint32_t>(textLen), delimiter.text());
        FUZZ_CHECK(text.Intact());
        FUZZ_CHECK(r >= -1);
        if (std::min<size_t>(headerLen, payload.size()) != 8) FUZZ_CHECK(r == -1 && text.Untouched());
        if (r >= 0) FUZZ_CHECK(static_cast<size_t>(r) < textLen && text.text()[r] == '\0');
        if (payload.size() >= 8) RoundTrip(header.data(), kRoundTripDelimiters[which % std::size(kRoundTripDelimiters)]);
        break;
    }
    }
    return 0;
}
