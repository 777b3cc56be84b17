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

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace scalelink {

// The text up to its zero byte, at most limit bytes; nothing is read beyond
// either. An absent text is empty.
inline std::string_view TextWithin(const char* text, size_t limit)
{
    if (text == nullptr) return {};
    const void* zero = std::memchr(text, '\0', limit);
    return {text, zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - text) : limit};
}

// The caller's text, cut as the contract's working copy: up to its zero byte
// or textLen bytes, an incomplete trailing character dropped. Converters only
// read the copy, so it is a view into the caller's text, which must outlive it.
class WorkingText {
public:
    WorkingText(const char* text, uint32_t textLen)
    {
        // Nothing past the zero byte may be read (textLen may be larger than
        // the caller's buffer when the text ends in one).
        view_ = std::string_view(text, CompletePrefix(TextWithin(text, textLen)));
    }
    WorkingText(const WorkingText&) = delete;
    WorkingText& operator=(const WorkingText&) = delete;
    std::string_view View() const { return view_; }

private:
    std::string_view view_;
};

// The text form of a line break inside a text field.
inline constexpr std::string_view kLineBreakMarker = "<br>";

// Text output written straight into the caller's buffer. Appends past the
// buffer only count: a length beyond the capacity marks the output as too
// long, and Finish then zeroes the buffer.
class TextOut {
public:
    TextOut(char* buffer, size_t capacity) : buf_(buffer), cap_(capacity) {}

    void Put(std::string_view s)
    {
        // Most pieces are a one-byte delimiter: stored without a call.
        if (len_ + s.size() <= cap_) {
            if (s.size() == 1) buf_[len_] = s[0];
            else if (!s.empty()) std::memcpy(buf_ + len_, s.data(), s.size());
        }
        len_ += s.size();
    }
    void Put(char c)
    {
        if (len_ < cap_) buf_[len_] = c;
        ++len_;
    }
    // Numbers are formatted where they go when the longest form fits there;
    // a digit (flags, most settings) is one byte.
    void PutUnsigned(uint64_t v)
    {
        if (v < 10) return Put(static_cast<char>('0' + v));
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
    void PutWideWithBreaks(const unsigned char* field, size_t units, size_t partBytes)
    {
        PutWideWithMarks<'\n'>(field, units, partBytes, kLineBreakMarker);
    }
    // As PutWideWithBreaks, and every byte Separator written as separatorText.
    template <char Separator>
    void PutWideWithMarks(const unsigned char* field, size_t units, size_t partBytes,
                          std::string_view separatorText);
    // Appends again the bytes from to to of what was written before.
    void Repeat(size_t from, size_t to)
    {
        if (len_ + (to - from) <= cap_) std::memmove(buf_ + len_, buf_ + from, to - from);
        len_ += to - from;
    }

    size_t Length() const { return len_; }

    // Terminates the text when it fits with spare bytes (1: the zero byte) and
    // returns its length; otherwise zeroes the whole buffer and returns -1.
    int Finish(size_t spare = 1)
    {
        if (len_ + spare > cap_) {
            if (cap_ > 0) std::memset(buf_, 0, cap_);
            return -1;
        }
        buf_[len_] = '\0';
        return static_cast<int>(len_);
    }

private:
    bool Room() const { return len_ + kNumberTextMax <= cap_; }
    void Advance(size_t n) { len_ += n; }

    char* buf_;
    size_t cap_;
    size_t len_ = 0;
};

// The delimiter as a view; delimiters are mostly one byte, measured without
// a strlen call.
inline std::string_view DelimiterView(const char* delimiter)
{
    return {delimiter, delimiter[0] == '\0' ? 0 : delimiter[1] == '\0' ? 1 : std::strlen(delimiter)};
}

// Records of more than 64 bytes are zeroed and copied by memset and memcpy
// calls: inlined, GCC makes them a "rep stos" and a "rep movs", whose
// start-up costs more than the rest of a conversion. Smaller ones are
// zeroed and copied inline.
void ZeroBytes(unsigned char* to, size_t size);
void CopyBytes(unsigned char* to, const unsigned char* from, size_t size);

template <size_t Size>
inline void ZeroRecord(unsigned char* record)
{
    if constexpr (Size > 64) ZeroBytes(record, Size);
    else std::memset(record, 0, Size);
}

template <size_t Size>
inline void CopyRecord(unsigned char* to, const unsigned char* from)
{
    if constexpr (Size > 64) CopyBytes(to, from, Size);
    else std::memcpy(to, from, Size);
}

// Copies a finished local record of Size bytes to the caller's buffer
// (contract step 5).
template <size_t Size>
inline int FinishRecord(const unsigned char* record, unsigned char* bin, uint32_t binLen)
{
    if (binLen < Size) {
        std::memset(bin, 0, binLen);
        return -1;
    }
    CopyRecord<Size>(bin, record);
    return static_cast<int>(Size);
}

// A scratch text of a known upper size for one conversion: inline up to
// kInline bytes, one heap block beyond.
class ScratchText {
public:
    explicit ScratchText(size_t capacity) : cap_(capacity)
    {
        if (capacity > kInline) {
            heap_.reset(new char[capacity]);
            data_ = heap_.get();
        }
    }
    ScratchText(const ScratchText&) = delete;
    ScratchText& operator=(const ScratchText&) = delete;
    char* Data() { return data_; }
    size_t Capacity() const { return cap_; }

private:
    static constexpr size_t kInline = 1024;
    char inline_[kInline];
    std::unique_ptr<char[]> heap_;
    char* data_ = inline_;
    size_t cap_;
};

template <char Separator>
void TextOut::PutWideWithMarks(const unsigned char* field, size_t units, size_t partBytes,
                               std::string_view separatorText)
{
    ScratchText decoded(WideCapacity(units, partBytes));
    const std::string_view text(decoded.Data(), WideToAnsi(decoded.Data(), decoded.Capacity(), field, units));
    const auto isMark = [](char c) { return c == '\n' || c == Separator; };
    const char* start = text.data();
    const char* const end = start + text.size();
    for (const char* at; (at = std::find_if(start, end, isMark)) != end; start = at + 1) {
        Put(std::string_view(start, static_cast<size_t>(at - start)));
        Put(*at == '\n' ? kLineBreakMarker : separatorText);
    }
    Put(std::string_view(start, static_cast<size_t>(end - start)));
}

// Writes text into a UTF-16 field with every "<br>" as a line feed.
size_t AnsiToWideWithBreaks(unsigned char* field, size_t capacityUnits, std::string_view text);

}  // namespace scalelink
