// A decimal value held in units of 10^-decimals, as text ("-12.05" for
// -1205 units with 2 decimals). Header only: the program and the catalogue
// generator both print field ranges with it.
#pragma once

#include <cstdint>
#include <string>

namespace scalelink::client {

inline std::string Scaled(int64_t units, int decimals)
{
    if (decimals == 0) return std::to_string(units);
    int64_t divisor = 1;
    for (int i = 0; i < decimals; ++i) divisor *= 10;
    const uint64_t magnitude = units < 0 ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
    std::string fraction = std::to_string(magnitude % static_cast<uint64_t>(divisor));
    fraction.insert(0, static_cast<size_t>(decimals) - fraction.size(), '0');
    return (units < 0 ? "-" : "") + std::to_string(magnitude / static_cast<uint64_t>(divisor)) + "." + fraction;
}

}  // namespace scalelink::client
