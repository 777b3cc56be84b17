// The converter contract shared by every StrToBin and BinToStr export.
//
// StrToBin: a working copy of at most textLen bytes of the text (stopping at
// its zero byte, an incomplete trailing character dropped) is split at the
// delimiter; the fields fill a zeroed local record, which is copied to bin when
// binLen holds it (result: the record size) and otherwise the first binLen
// bytes of bin are zeroed (result -1).
//
// BinToStr: a record shorter than its size, or a text that does not fit with
// its terminating zero, zeroes the first textLen bytes and gives -1; otherwise
// the result is the text length without the zero byte.
//
// An absent text, bin or delimiter gives -1 and writes nothing.
#pragma once

#include "records/byte_order.h"
#include "records/number_text.h"
#include "records/text_codec.h"
#include "records/token_list.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace scalelink {

// The caller's text, cut as the contract's working copy: up to its zero byte
// or textLen bytes, an incomplete trailing character dropped. Converters only
// read the copy, so it is a view into the caller's text, which must outlive it.
class WorkingText {
public:
    WorkingText(const char* text, uint32_t textLen)
        : view_(text, CompletePrefix(std::string_view(text, TextLength(text, textLen))))
    {
    }
    WorkingText(const WorkingText&) = delete;
    WorkingText& operator=(const WorkingText&) = delete;
    std::string_view View() const { return view_; }

private:
    // Bytes before the zero byte, at most textLen. textLen may be larger
    // than the caller's buffer when the text ends in a zero byte, so nothing
    // past that byte may be read: no wide loads here, and memchr stops at
    // the first match. Typical lines of the small records are scanned
    // without a call.
    static size_t TextLength(const char* text, uint32_t textLen)
    {
        if (textLen > 64) {
            const void* zero = std::memchr(text, '\0', textLen);
            return zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - text) : textLen;
        }
        size_t n = 0;
        while (n < textLen && text[n] != '\0') ++n;
        return n;
    }

    std::string_view view_;
};

// Text output written straight into the caller's buffer. Appends past the
// buffer only mark the output as too long; Finish then zeroes the buffer.
class TextOut {
public:
    TextOut(char* buffer, size_t capacity) : buf_(buffer), cap_(capacity) {}

    void Put(std::string_view s)
    {
        // An empty view may carry a null pointer, which memcpy must not get.
        if (!overflow_ && len_ + s.size() <= cap_) {
            // Delimiters and line ends are a byte or two: no call for those.
            if (s.size() <= 2) {
                if (s.size() > 0) buf_[len_] = s[0];
                if (s.size() > 1) buf_[len_ + 1] = s[1];
            } else {
                std::memcpy(buf_ + len_, s.data(), s.size());
            }
        } else {
            overflow_ = true;
        }
        len_ += s.size();
    }
    void Put(char c)
    {
        if (!overflow_ && len_ < cap_) buf_[len_] = c;
        else overflow_ = true;
        ++len_;
    }
    // Numbers are formatted in place when the buffer has room for the
    // longest form, else through a local copy.
    void PutUnsigned(uint64_t v)
    {
        if (Room()) return Advance(FormatUnsigned(buf_ + len_, v));
        char tmp[kNumberTextMax];
        Put(std::string_view(tmp, FormatUnsigned(tmp, v)));
    }
    void PutSigned(int64_t v)
    {
        if (Room()) return Advance(FormatSigned(buf_ + len_, v));
        char tmp[kNumberTextMax];
        Put(std::string_view(tmp, FormatSigned(tmp, v)));
    }
    void PutScaled(int64_t v, uint32_t divisor, int places)
    {
        if (Room()) return Advance(FormatScaled(buf_ + len_, v, divisor, places));
        char tmp[kNumberTextMax];
        Put(std::string_view(tmp, FormatScaled(tmp, v, divisor, places)));
    }
    // Decodes a UTF-16LE field of units units with WideToAnsi at the capacity
    // that holds the whole field (see WideCapacity), partBytes at least.
    void PutWide(const unsigned char* field, size_t units, size_t partBytes);
    // As PutWide, with every line feed written as the marker "<br>".
    void PutWideWithBreaks(const unsigned char* field, size_t units, size_t partBytes);

    size_t Length() const { return len_; }

    // Terminates the text when it fits with spare bytes (1: the zero byte) and
    // returns its length; otherwise zeroes the whole buffer and returns -1.
    int Finish(size_t spare = 1)
    {
        if (overflow_ || len_ + spare > cap_) {
            if (cap_ > 0) std::memset(buf_, 0, cap_);
            return -1;
        }
        buf_[len_] = '\0';
        return static_cast<int>(len_);
    }

private:
    bool Room() const { return !overflow_ && cap_ - len_ >= kNumberTextMax; }
    void Advance(size_t n) { len_ += n; }

    char* buf_;
    size_t cap_;
    size_t len_ = 0;
    bool overflow_ = false;
};

// Copies a finished local record to the caller's buffer (contract step 5).
inline int FinishRecord(const unsigned char* record, size_t size, unsigned char* bin, uint32_t binLen)
{
    if (binLen < size) {
        std::memset(bin, 0, binLen);
        return -1;
    }
    std::memcpy(bin, record, size);
    return static_cast<int>(size);
}

// StrToBin frame: fill(fields, record, workingCopy) stores the fields into the
// zeroed local record of Size bytes. A fill that returns bool may return false
// to fail the conversion with bin untouched.
template <size_t Size, class Fill>
int StrToBinFrame(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen, const char* delimiter,
                  Fill&& fill)
{
    if (text == nullptr || bin == nullptr || delimiter == nullptr) return -1;
    WorkingText copy(text, textLen);
    CTokenList fields(copy.View(), delimiter);
    unsigned char record[Size] = {};
    if constexpr (std::is_same_v<decltype(fill(fields, record, copy.View())), bool>) {
        if (!fill(fields, record, copy.View())) return -1;
    } else {
        fill(fields, record, copy.View());
    }
    return FinishRecord(record, Size, bin, binLen);
}

// Zeroes a record of Size bytes with sixteen-byte stores where SSE2 is
// there: in the 32-bit build GCC turns a memset of a few hundred bytes into
// "rep stos", whose start-up costs more than the stores. The empty asm
// statement keeps the loop from being recognised as a memset again.
template <size_t Size>
inline void ZeroRecord(unsigned char* record)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= Size; i += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(record + i), zero);
#if defined(__GNUC__)
        __asm__ volatile("" : : "r"(record) : "memory");
#endif
    }
    if constexpr (Size % 16 != 0) std::memset(record + i, 0, Size % 16);
#else
    std::memset(record, 0, Size);
#endif
}

// True when the record area [bin, bin + size) and the text do not overlap,
// so that a record may be filled in the caller's buffer while the text is
// still being read.
inline bool Apart(const unsigned char* bin, size_t size, std::string_view text)
{
    const auto b = reinterpret_cast<uintptr_t>(bin);
    const auto t = reinterpret_cast<uintptr_t>(text.data());
    return b + size <= t || t + text.size() <= b;
}

// The delimiter as a view; delimiters are mostly one byte, found without a
// strlen call.
inline std::string_view DelimiterView(const char* delimiter)
{
    return {delimiter, delimiter[0] == '\0' ? 0 : delimiter[1] == '\0' ? 1 : std::strlen(delimiter)};
}

// StrToBin frame for converters that read their fields in order:
// fill(cursor, record) reads each field once, from first to last, through
// cursor.Next() (the text) or cursor.NextInteger() (ParseInteger of it);
// cursor is a FieldCursor when the delimiter allows it, else a ListCursor
// over the CTokenList split. The record is filled in bin directly when bin
// holds it and does not overlap the text, else in a local copy; the result
// is the same either way.
template <size_t Size, class Fill>
int StrToBinInOrder(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen, const char* delimiter,
                    Fill&& fill)
{
    if (text == nullptr || bin == nullptr || delimiter == nullptr) return -1;
    WorkingText copy(text, textLen);
    const std::string_view view = copy.View();
    const std::string_view delim = DelimiterView(delimiter);
    unsigned char local[Size];
    const bool inPlace = binLen >= Size && Apart(bin, Size, view);
    unsigned char* record = inPlace ? bin : local;
    if (FieldCursor::Usable(delim)) {
        ZeroRecord<Size>(record);
        FieldCursor cursor(view, delim[0]);
        fill(cursor, record);
    } else {
        CTokenList fields(view, delim);
        ZeroRecord<Size>(record);
        ListCursor cursor(fields);
        fill(cursor, record);
    }
    return inPlace ? static_cast<int>(Size) : FinishRecord(record, Size, bin, binLen);
}

// BinToStr frame: print(record, out, delimiter) writes the line into out from
// a local copy of the Size record bytes. spare is the room Finish asks for.
template <size_t Size, class Print>
int BinToStrFrame(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen, const char* delimiter,
                  Print&& print, size_t spare = 1)
{
    if (bin == nullptr || text == nullptr || delimiter == nullptr) return -1;
    if (binLen < Size) {
        std::memset(text, 0, textLen);
        return -1;
    }
    TextOut out(text, textLen);
    const std::string_view delim = DelimiterView(delimiter);
    // The record is read where it is unless the text buffer overlaps it;
    // then it is read from a copy taken before any text is written.
    if (Apart(bin, Size, std::string_view(text, textLen))) {
        print(bin, out, delim);
        return out.Finish(spare);
    }
    unsigned char record[Size];
    std::memcpy(record, bin, Size);
    print(static_cast<const unsigned char*>(record), out, delim);
    return out.Finish(spare);
}

// Writes text into a UTF-16 field with every "<br>" as a line feed.
size_t AnsiToWideWithBreaks(unsigned char* field, size_t capacityUnits, std::string_view text);

// The byte code of the line-break marker.
inline constexpr std::string_view kLineBreakMarker = "<br>";

}  // namespace scalelink
