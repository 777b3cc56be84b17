// Helpers shared by the fuzz targets: an input reader that never runs past
// the fuzzer's bytes, output buffers with guard bytes on both sides, and a
// check that stops the run loudly (libFuzzer records the input).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace scalelink::fuzz {

// Stops the process with a message: a failed property is a finding.
[[noreturn]] inline void Fail(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, what);
    std::abort();
}

#define FUZZ_CHECK(condition)                                                       \
    do {                                                                            \
        if (!(condition)) ::scalelink::fuzz::Fail(#condition, __FILE__, __LINE__); \
    } while (0)

// Takes values off the front of the input; an exhausted input gives zeros.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t U8() { return position_ < size_ ? data_[position_++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
    uint32_t U32() { return U16() | (static_cast<uint32_t>(U16()) << 16); }
    bool Bool() { return (U8() & 1) != 0; }
    // n bytes (fewer when the input runs out).
    std::string Bytes(size_t n)
    {
        n = n < size_ - position_ ? n : size_ - position_;
        std::string s(reinterpret_cast<const char*>(data_ + position_), n);
        position_ += n;
        return s;
    }
    // A string of up to maxLength bytes, its length taken from the input.
    std::string ShortString(size_t maxLength) { return Bytes(U8() % (maxLength + 1)); }
    std::string Rest() { return Bytes(size_ - position_); }
    size_t Left() const { return size_ - position_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// An output buffer of exactly size bytes with guard bytes before and after.
// The buffer itself starts filled with a marker so that tests can see what
// was written.
class Guarded {
public:
    static constexpr size_t kGuard = 32;
    static constexpr unsigned char kGuardByte = 0xA5;
    static constexpr unsigned char kFill = 0x5A;

    explicit Guarded(size_t size) : size_(size), bytes_(size + 2 * kGuard, kGuardByte)
    {
        std::memset(bytes_.data() + kGuard, kFill, size);
    }
    unsigned char* data() { return bytes_.data() + kGuard; }
    char* text() { return reinterpret_cast<char*>(data()); }
    size_t size() const { return size_; }
    // True when nothing was written outside the buffer.
    bool Intact() const
    {
        for (size_t i = 0; i < kGuard; ++i)
            if (bytes_[i] != kGuardByte || bytes_[kGuard + size_ + i] != kGuardByte) return false;
        return true;
    }
    bool AllZero(size_t n) const
    {
        for (size_t i = 0; i < n && i < size_; ++i)
            if (bytes_[kGuard + i] != 0) return false;
        return true;
    }
    bool Untouched() const
    {
        for (size_t i = 0; i < size_; ++i)
            if (bytes_[kGuard + i] != kFill) return false;
        return true;
    }

private:
    size_t size_;
    std::vector<unsigned char> bytes_;
};

// Read-only input of exactly the given bytes in a heap block of its own, so
// that AddressSanitizer reports any read past its end.
class Exact {
public:
    explicit Exact(const std::string& bytes, bool terminate = false)
        : bytes_(bytes.size() + (terminate ? 1 : 0))
    {
        if (!bytes.empty()) std::memcpy(bytes_.data(), bytes.data(), bytes.size());
        if (terminate) bytes_.back() = 0;
    }
    const unsigned char* data() const { return bytes_.empty() ? nullptr : bytes_.data(); }
    const char* text() const { return reinterpret_cast<const char*>(data()); }
    size_t size() const { return bytes_.size(); }

private:
    std::vector<unsigned char> bytes_;
};

}  // namespace scalelink::fuzz
