// The master-data record types that the scalelink program can convert and
// exchange, taken from the library's catalogue of record types.
#pragma once

#include "protocol/catalogue.h"

#include <scalelink/scalelink.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace scalelink::tool {

using StrToBinFunction = StrToBinFn;
using BinToStrFunction = BinToStrFn;

struct ConverterEntry {
    const char* name;  // as in the record type name table, e.g. "PLU"
    int typeCode;
    uint32_t recordSize;
    StrToBinFunction strToBin;
    BinToStrFunction binToStr;
    const RECTYPEINFO* info;  // key width and step
    bool memory;              // BRAM: memory blocks, not a table of records
    const catalogue::TypeInfo* type;
};

// The entry whose name equals name ignoring the case of ASCII letters, where
// "-" and "_" also stand for a blank ("extra-text"); null when there is none.
const ConverterEntry* FindConverter(std::string_view name);

// All entries in type code order; count receives their number.
const ConverterEntry* Converters(size_t& count);

}  // namespace scalelink::tool
