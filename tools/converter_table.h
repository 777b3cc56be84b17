// The record converters that the scalelink program can run, by the names of
// the record type name table.
#pragma once

#include <scalelink/scalelink.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace scalelink::tool {

using StrToBinFunction = int(SCALELINK_CALL*)(const char*, uint32_t, unsigned char*, uint32_t, const char*);
using BinToStrFunction = int(SCALELINK_CALL*)(const unsigned char*, uint32_t, char*, uint32_t, const char*, int);

struct ConverterEntry {
    const char* name;      // as in the record type name table, e.g. "PLU"
    int typeCode;
    uint32_t recordSize;
    StrToBinFunction strToBin;
    BinToStrFunction binToStr;
};

// The entry whose name equals name, ignoring the case of ASCII letters; null
// when there is none.
const ConverterEntry* FindConverter(std::string_view name);

// All entries, in table order; count receives their number.
const ConverterEntry* Converters(size_t& count);

}  // namespace scalelink::tool
