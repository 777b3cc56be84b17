// Little-endian fixed-width loads and stores used by every record and packet.
// Each requires that the bytes it touches lie inside the caller's buffer.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace scalelink {

// On a little-endian host each is one unaligned load or store (memcpy);
// elsewhere byte by byte.
constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;

inline uint16_t LoadU16(const unsigned char* p)
{
    if constexpr (kLittleEndianHost) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t LoadU32(const unsigned char* p)
{
    if constexpr (kLittleEndianHost) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline int16_t LoadI16(const unsigned char* p) { return static_cast<int16_t>(LoadU16(p)); }
inline int32_t LoadI32(const unsigned char* p) { return static_cast<int32_t>(LoadU32(p)); }

inline void StoreU16(unsigned char* p, uint32_t v)
{
    if constexpr (kLittleEndianHost) {
        const uint16_t low = static_cast<uint16_t>(v);
        std::memcpy(p, &low, 2);
        return;
    }
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// A key of width bytes (0 to 4), little-endian.
inline uint32_t LoadKey(const unsigned char* p, int width)
{
    uint32_t key = 0;
    for (int i = 0; i < width; ++i) key |= static_cast<uint32_t>(p[i]) << (8 * i);
    return key;
}

inline void StoreKey(unsigned char* p, int width, uint32_t key)
{
    for (int i = 0; i < width; ++i) p[i] = static_cast<unsigned char>(key >> (8 * i));
}

inline void StoreU32(unsigned char* p, uint32_t v)
{
    if constexpr (kLittleEndianHost) {
        std::memcpy(p, &v, 4);
        return;
    }
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// Big-endian 16-bit store: the packet CRC alone travels high byte first.
inline void StoreU16BE(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

inline uint16_t LoadU16BE(const unsigned char* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

}  // namespace scalelink
