#include "records/converter.h"

#include <algorithm>
#include <string>

namespace scalelink {
namespace {

bool IsAscii(std::string_view text)
{
    size_t i = 0;
    for (uint64_t eight; i + 8 <= text.size(); i += 8) {
        std::memcpy(&eight, text.data() + i, 8);
        if ((eight & 0x8080808080808080ULL) != 0) return false;
    }
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    return true;
}

}  // namespace

void TextOut::PutWide(const unsigned char* field, size_t units, size_t partBytes)
{
    const size_t capacity = WideCapacity(units, partBytes);
    if (!overflow_ && len_ + capacity <= cap_) {
        len_ += WideToAnsi(buf_ + len_, capacity, field, units);
        return;
    }
    char scratch[1024];
    const size_t n = WideToAnsi(scratch, std::min(capacity, sizeof scratch), field, units);
    Put(std::string_view(scratch, n));
}

void TextOut::PutWideWithBreaks(const unsigned char* field, size_t units, size_t partBytes)
{
    char scratch[1024];
    const size_t n = WideToAnsi(scratch, std::min(WideCapacity(units, partBytes), sizeof scratch), field, units);
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        if (scratch[i] == '\n') {
            Put(std::string_view(scratch + start, i - start));
            Put(kLineBreakMarker);
            start = i + 1;
        }
    }
    Put(std::string_view(scratch + start, n - start));
}

size_t AnsiToWideWithBreaks(unsigned char* field, size_t capacityUnits, std::string_view text)
{
    const bool ascii = CurrentCodePage().asciiPrefix && IsAscii(text);
    if (ascii && text.size() <= 32) {
        // A short ASCII text, the usual advertisement line: one unit per byte
        // in these code pages, a line feed per marker, in one pass.
        size_t units = 0;
        for (size_t i = 0; i < text.size() && units < capacityUnits;) {
            if (text[i] == '<' && text.compare(i, kLineBreakMarker.size(), kLineBreakMarker) == 0) {
                StoreU16(field + 2 * units++, '\n');
                i += kLineBreakMarker.size();
            } else {
                StoreU16(field + 2 * units++, static_cast<unsigned char>(text[i++]));
            }
        }
        return units;
    }
    size_t at = text.find(kLineBreakMarker);
    if (at == std::string_view::npos) return AnsiToWide(field, capacityUnits, text);
    if (ascii) {
        // ASCII bytes are one unit each in these code pages: the pieces are
        // widened where they go, a line feed between them.
        size_t units = 0;
        size_t start = 0;
        for (; at != std::string_view::npos; at = text.find(kLineBreakMarker, start)) {
            units += AnsiToWide(field + 2 * units, capacityUnits - units, text.substr(start, at - start));
            if (units == capacityUnits) return units;
            StoreU16(field + 2 * units++, '\n');
            start = at + kLineBreakMarker.size();
        }
        return units + AnsiToWide(field + 2 * units, capacityUnits - units, text.substr(start));
    }
    char local[1024];
    std::string heap;
    char* out = local;
    if (text.size() > sizeof local) {
        heap.resize(text.size());
        out = heap.data();
    }
    // The pieces between markers are copied whole, each marker becomes a
    // line feed.
    size_t n = 0;
    size_t start = 0;
    for (; at != std::string_view::npos; at = text.find(kLineBreakMarker, start)) {
        std::memcpy(out + n, text.data() + start, at - start);
        n += at - start;
        out[n++] = '\n';
        start = at + kLineBreakMarker.size();
    }
    std::memcpy(out + n, text.data() + start, text.size() - start);
    n += text.size() - start;
    return AnsiToWide(field, capacityUnits, std::string_view(out, n));
}

}  // namespace scalelink
