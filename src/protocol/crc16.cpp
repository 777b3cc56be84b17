// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no final
// exclusive-or.
#include "protocol/crc16.h"

#include <array>

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define SCALELINK_CRC_CLMUL 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace scalelink {
namespace {

constexpr uint32_t kPoly = 0x11021;  // x^16 + x^12 + x^5 + 1

// Slicing by 16: table k holds the CRC of one byte followed by k zero bytes,
// so 16 bytes fold into the register with 16 independent lookups.
constexpr size_t kSlices = 16;
using Tables = std::array<std::array<uint16_t, 256>, kSlices>;

constexpr Tables MakeTables()
{
    Tables t{};
    for (unsigned b = 0; b < 256; ++b) {
        uint32_t crc = b << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ kPoly : crc << 1;
        t[0][b] = static_cast<uint16_t>(crc);
    }
    for (size_t k = 1; k < kSlices; ++k)
        for (unsigned b = 0; b < 256; ++b)
            t[k][b] = static_cast<uint16_t>((t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 8]);
    return t;
}

constexpr Tables kTables = MakeTables();

}  // namespace

uint16_t Crc16Tables(uint16_t initial, const unsigned char* p, size_t n)
{
    const auto& t = kTables;
    uint32_t crc = initial;
    for (; n >= kSlices; n -= kSlices, p += kSlices) {
        crc = t[15][p[0] ^ (crc >> 8)] ^ t[14][p[1] ^ (crc & 0xFF)] ^ t[13][p[2]] ^ t[12][p[3]] ^
              t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^ t[6][p[9]] ^
              t[5][p[10]] ^ t[4][p[11]] ^ t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]];
    }
    for (; n > 0; --n, ++p) crc = ((crc << 8) & 0xFFFF) ^ t[0][(crc >> 8) ^ *p];
    return static_cast<uint16_t>(crc);
}

#if SCALELINK_CRC_CLMUL

namespace {

// x^n mod P: folding a 64-bit half that stands n bits above the next block's
// low end multiplies it by this remainder (degree below 16).
constexpr uint64_t XPowModP(unsigned n)
{
    uint32_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x10000) r ^= kPoly;
    }
    return r;
}

// Blocks are loaded byte-reversed so that bit 127 is the first message bit,
// the highest power of x. A 128-bit accumulator A = H x^64 + L moves k bits
// ahead as H (x^(k+64) mod P) + L (x^k mod P): products below degree 80.
__attribute__((target("pclmul,ssse3"))) inline __m128i Fold(__m128i a, __m128i k)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x11), _mm_clmulepi64_si128(a, k, 0x00));
}

__attribute__((target("pclmul,ssse3"))) inline __m128i LoadBlock(const unsigned char* p, __m128i reverse)
{
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

}  // namespace

bool Crc16ClmulAvailable()
{
    static const bool available = [] {
        unsigned eax, ebx, ecx, edx;
        if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
        return (ecx & bit_PCLMUL) != 0 && (ecx & bit_SSSE3) != 0;
    }();
    return available;
}

__attribute__((target("pclmul,ssse3"))) uint16_t Crc16Clmul(const unsigned char* p, size_t n)
{
    if (n < 16) return Crc16Tables(0, p, n);
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i k128 = _mm_set_epi64x(static_cast<long long>(XPowModP(192)), static_cast<long long>(XPowModP(128)));
    __m128i a;
    if (n >= 64) {
        // Four accumulators, each 512 bits ahead per step, hide the multiply latency.
        const __m128i k512 =
            _mm_set_epi64x(static_cast<long long>(XPowModP(576)), static_cast<long long>(XPowModP(512)));
        __m128i a0 = LoadBlock(p, reverse), a1 = LoadBlock(p + 16, reverse);
        __m128i a2 = LoadBlock(p + 32, reverse), a3 = LoadBlock(p + 48, reverse);
        p += 64;
        n -= 64;
        for (; n >= 64; p += 64, n -= 64) {
            a0 = _mm_xor_si128(Fold(a0, k512), LoadBlock(p, reverse));
            a1 = _mm_xor_si128(Fold(a1, k512), LoadBlock(p + 16, reverse));
            a2 = _mm_xor_si128(Fold(a2, k512), LoadBlock(p + 32, reverse));
            a3 = _mm_xor_si128(Fold(a3, k512), LoadBlock(p + 48, reverse));
        }
        a = _mm_xor_si128(Fold(a0, k128), a1);
        a = _mm_xor_si128(Fold(a, k128), a2);
        a = _mm_xor_si128(Fold(a, k128), a3);
    } else {
        a = LoadBlock(p, reverse);
        p += 16;
        n -= 16;
    }
    for (; n >= 16; p += 16, n -= 16) a = _mm_xor_si128(Fold(a, k128), LoadBlock(p, reverse));
    // A is congruent to the message so far: its CRC as 16 message bytes is
    // the message's CRC, and the tail continues from there.
    alignas(16) unsigned char folded[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(folded), _mm_shuffle_epi8(a, reverse));
    return Crc16Tables(Crc16Tables(0, folded, 16), p, n);
}

#else

bool Crc16ClmulAvailable() { return false; }

uint16_t Crc16Clmul(const unsigned char* data, size_t length) { return Crc16Tables(0, data, length); }

#endif

uint16_t Crc16(std::span<const unsigned char> data) noexcept
{
    if (data.empty()) return 0;
    return Crc16ClmulAvailable() ? Crc16Clmul(data.data(), data.size()) : Crc16Tables(0, data.data(), data.size());
}

}  // namespace scalelink
