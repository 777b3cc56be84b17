// Small builders for report replies and helpers to run the converters.
#pragma once

#include "platform/codepage.h"
#include "records/byte_order.h"
#include "records/report_prefix.h"
#include "support/hex.h"

#include <scalelink/scalelink.h>

#include <gtest/gtest.h>
#ifdef _WIN32
// Without GDI: its TextOut macro would rename the library's TextOut.
#define WIN32_LEAN_AND_MEAN
#define NOGDI
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace scalelink::test {

// A reply image built field by field.
struct Reply {
    explicit Reply(size_t size) : bytes(size, 0) {}

    // Bytes off to off + n - 1, which must lie inside the reply.
    unsigned char* At(size_t off, size_t n)
    {
        if (off + n > bytes.size()) throw std::out_of_range("reply fixture offset");
        return bytes.data() + off;
    }
    Reply& U8(size_t off, unsigned v)
    {
        *At(off, 1) = static_cast<unsigned char>(v);
        return *this;
    }
    Reply& I32(size_t off, int32_t v)
    {
        StoreU32(At(off, 4), static_cast<uint32_t>(v));
        return *this;
    }
    Reply& Date(size_t off, unsigned y, unsigned m, unsigned d) { return U8(off, y).U8(off + 1, m).U8(off + 2, d); }
    // A UTF-16LE field of units units holding text (zero-filled).
    Reply& Wide(size_t off, std::u16string_view text, size_t units)
    {
        EXPECT_LE(text.size(), units);
        unsigned char* field = At(off, 2 * units);
        std::memset(field, 0, 2 * units);
        for (size_t i = 0; i < text.size() && i < units; ++i) StoreU16(field + 2 * i, text[i]);
        return *this;
    }
    Reply& Bytes(size_t off, std::string_view raw)
    {
        std::memcpy(At(off, raw.size()), raw.data(), raw.size());
        return *this;
    }
    // REPORTITEM at off.
    Reply& Item(size_t off, std::u16string_view name, int32_t unit, int32_t quantity, int32_t amount)
    {
        return Wide(off, name, 20).I32(off + 40, unit).I32(off + 44, quantity).I32(off + 48, amount);
    }
    // HOURITEM at off.
    Reply& Hour(size_t off, std::u16string_view name, int32_t amount) { return Wide(off, name, 12).I32(off + 24, amount); }
    // PERIODITEM at off.
    Reply& Period(size_t off, std::u16string_view name, int32_t first, int32_t second)
    {
        return Wide(off, name, 10).I32(off + 20, first).I32(off + 24, second);
    }

    std::vector<unsigned char> bytes;
};

using BinToStrFn = int(SCALELINK_CALL*)(const unsigned char*, uint32_t, char*, uint32_t, const char*, int);

// Runs a report BinToStr into a roomy buffer; checks that the result is the
// length of the zero-terminated text and returns the text.
inline std::string Convert(BinToStrFn f, const unsigned char* reply, int flag, const char* d = ",")
{
    std::vector<char> buf(64 * 1024, 'x');
    const int n = f(reply, 0, buf.data(), static_cast<uint32_t>(buf.size()), d, flag);
    EXPECT_GE(n, 0);
    if (n < 0) return "<failed>";
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(buf.data()));
    return std::string(buf.data(), static_cast<size_t>(n));
}
inline std::string Convert(BinToStrFn f, const Reply& r, int flag, const char* d = ",")
{
    return Convert(f, r.bytes.data(), flag, d);
}

// The lines of a converter's text, each without its "\r\n". A text that does
// not end in "\r\n" adds a final "<unterminated>" entry.
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back("<unterminated>" + text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// size bytes that end exactly at an inaccessible page: a read past them
// faults.
class GuardedBytes {
public:
    explicit GuardedBytes(const std::vector<unsigned char>& content)
    {
#ifdef _WIN32
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        page_ = info.dwPageSize;
#else
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
        pages_ = (content.size() + page_ - 1) / page_ + 1;
#ifdef _WIN32
        void* p = VirtualAlloc(nullptr, pages_ * page_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        if (p == nullptr) throw std::runtime_error("VirtualAlloc");
        base_ = static_cast<unsigned char*>(p);
        DWORD previous = 0;
        VirtualProtect(base_ + (pages_ - 1) * page_, page_, PAGE_NOACCESS, &previous);
#else
        void* p = mmap(nullptr, pages_ * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::runtime_error("mmap");
        base_ = static_cast<unsigned char*>(p);
        mprotect(base_ + (pages_ - 1) * page_, page_, PROT_NONE);
#endif
        data_ = base_ + (pages_ - 1) * page_ - content.size();
        std::memcpy(data_, content.data(), content.size());
    }
#ifdef _WIN32
    ~GuardedBytes() { VirtualFree(base_, 0, MEM_RELEASE); }
#else
    ~GuardedBytes() { munmap(base_, pages_ * page_); }
#endif
    const unsigned char* Data() const { return data_; }

private:
    size_t page_ = 0;
    size_t pages_ = 0;
    unsigned char* base_ = nullptr;
    unsigned char* data_ = nullptr;
};

// Selects a code page for one test and restores the previous one.
class CodePageScope {
public:
    explicit CodePageScope(const char* charset) : previous_(platform::AnsiCodePage().name)
    {
        selected_ = platform::SelectCodePage(charset);
    }
    ~CodePageScope() { platform::SelectCodePage(previous_.c_str()); }
    bool Selected() const { return selected_; }

private:
    std::string previous_;
    bool selected_ = false;
};

}  // namespace scalelink::test
