#include "records/converter.h"

#include <algorithm>

namespace scalelink {

void ZeroBytes(unsigned char* to, size_t size) { std::memset(to, 0, size); }

void CopyBytes(unsigned char* to, const unsigned char* from, size_t size) { std::memcpy(to, from, size); }

void TextOut::PutWide(const unsigned char* field, size_t units, size_t partBytes)
{
    ScratchText decoded(WideCapacity(units, partBytes));
    Put(std::string_view(decoded.Data(), WideToAnsi(decoded.Data(), decoded.Capacity(), field, units)));
}

// The pieces between markers are gathered with a line feed for each marker,
// then encoded at once.
size_t AnsiToWideWithBreaks(unsigned char* field, size_t capacityUnits, std::string_view text)
{
    const platform::CodePage& page = CurrentCodePage();
    const bool ascii =
        (page.utf8 || page.asciiPrefix) && std::all_of(text.begin(), text.end(), [](char c) { return c >= 0; });
    if (ascii) {
        // Each byte is one unit here: an ASCII text, as most are, is widened
        // in one pass, a line feed for each marker. Gathering it first took
        // half as long again in the advertisement and store name converters.
        size_t units = 0;
        for (size_t i = 0; i < text.size() && units < capacityUnits; ++units) {
            const bool marker = text[i] == '<' && text.substr(i, kLineBreakMarker.size()) == kLineBreakMarker;
            StoreU16(field + 2 * units, marker ? '\n' : static_cast<unsigned char>(text[i]));
            i += marker ? kLineBreakMarker.size() : 1;
        }
        return units;
    }
    size_t at = FindDelimiter(text, kLineBreakMarker, 0);
    if (at == std::string_view::npos) return AnsiToWide(field, capacityUnits, text);
    ScratchText joined(text.size());
    size_t n = 0;
    size_t start = 0;
    for (; at != std::string_view::npos; at = FindDelimiter(text, kLineBreakMarker, start)) {
        std::copy(text.begin() + static_cast<ptrdiff_t>(start), text.begin() + static_cast<ptrdiff_t>(at),
                  joined.Data() + n);
        n += at - start;
        joined.Data()[n++] = '\n';
        start = at + kLineBreakMarker.size();
    }
    std::copy(text.begin() + static_cast<ptrdiff_t>(start), text.end(), joined.Data() + n);
    n += text.size() - start;
    return AnsiToWide(field, capacityUnits, std::string_view(joined.Data(), n));
}

}  // namespace scalelink
