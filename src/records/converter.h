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

namespace scalelink {

// The caller's text, cut as the contract's working copy: up to its zero byte
// or textLen bytes, an incomplete trailing character dropped. Converters only
// read the copy, so it is a view into the caller's text, which must outlive it.
class WorkingText {
public:
    WorkingText(const char* text, uint32_t textLen)
    {
        const void* zero = std::memchr(text, '\0', textLen);
        const size_t n = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - text) : textLen;
        view_ = std::string_view(text, CompletePrefix(std::string_view(text, n)));
    }
    WorkingText(const WorkingText&) = delete;
    WorkingText& operator=(const WorkingText&) = delete;
    std::string_view View() const { return view_; }

private:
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
            if (!s.empty()) std::memcpy(buf_ + len_, s.data(), s.size());
        } else {
            overflow_ = true;
        }
        len_ += s.size();
    }
    void Put(char c) { Put(std::string_view(&c, 1)); }
    void PutUnsigned(uint64_t v)
    {
        char tmp[kNumberTextMax];
        Put(std::string_view(tmp, FormatUnsigned(tmp, v)));
    }
    void PutSigned(int64_t v)
    {
        char tmp[kNumberTextMax];
        Put(std::string_view(tmp, FormatSigned(tmp, v)));
    }
    void PutScaled(int64_t v, uint32_t divisor, int places)
    {
        char tmp[kNumberTextMax];
        Put(std::string_view(tmp, FormatScaled(tmp, v, divisor, places)));
    }
    // Decodes a UTF-16LE field of units units with WideToAnsi at the capacity
    // that holds the whole field (see WideCapacity), partBytes at least.
    void PutWide(const unsigned char* field, size_t units, size_t partBytes);
    // As PutWide, with every line feed written as the marker "<br>".
    void PutWideWithBreaks(const unsigned char* field, size_t units, size_t partBytes);
    // Appends again the bytes from to to of what was written before.
    void Repeat(size_t from, size_t to)
    {
        if (!overflow_ && len_ + (to - from) <= cap_) std::memmove(buf_ + len_, buf_ + from, to - from);
        else overflow_ = true;
        len_ += to - from;
    }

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

// Writes text into a UTF-16 field with every "<br>" as a line feed.
size_t AnsiToWideWithBreaks(unsigned char* field, size_t capacityUnits, std::string_view text);

// The byte code of the line-break marker.
inline constexpr std::string_view kLineBreakMarker = "<br>";

}  // namespace scalelink
